#pragma once
// Line splitting and horizontal-space trimming on Unicode code points (ICU), beside the
// general rules of Unicode.hpp: the transcript formats split and flatten text this way.
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Splits valid UTF-8 at every line terminator: U+000A, U+000B, U+000C, U+000D, U+0085, U+2028
// and U+2029, each ending a line by itself (so CR LF yields an empty line between them). A
// final terminator does not open an empty last line; the empty text gives no lines.
std::vector<std::string_view> splitUnicodeLines(std::string_view text);

// The same lines one at a time, without building a list: for texts of many megabytes.
class UnicodeLineReader {
  public:
    explicit UnicodeLineReader(std::string_view text) : text_(text) {}
    // The next line, false after the last.
    bool next(std::string_view& line);

  private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// True for horizontal white space: tab and the space separators (Zs).
bool isHorizontalWhitespace(char32_t c);

// The text without horizontal white space at either end.
std::string_view trimmingHorizontalWhitespace(std::string_view text);

// Unicode::trimWhitespace for valid UTF-8, looking at the two ends only: long texts with
// little space around them cost next to nothing.
std::string_view trimmingWhitespaceAtEnds(std::string_view text);

}  // namespace corvane
