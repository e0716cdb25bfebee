#pragma once
// Reading a summary.md back: its frontmatter block, the status line in it, its body and the
// body's first line. Marker lines are exactly "---" (no spaces, no carriage return), so a
// horizontal rule of four dashes or an unclosed block is no frontmatter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class SummaryFrontmatter {
  public:
    SummaryFrontmatter() = delete;

    // The lines between the opening and the closing "---", joined with line feeds (possibly
    // empty); none without a closed block at the very start.
    static std::optional<std::string> frontmatter(std::string_view text);
    // The lines after the closing "---"; every line, the opening one included, without one.
    static std::vector<std::string_view> bodyLines(std::string_view text);
    // The body trimmed at both ends; the text unchanged (untrimmed) without a closed block.
    static std::string withoutFrontmatter(std::string_view text);

    // The value of the first unindented "status:" line of the block, trimmed; "partial_success"
    // reads as "partial". None without a block, such a line, or anything after its colon.
    static std::optional<std::string> status(std::string_view text);
    // The first non-blank body line, trimmed, without a heading's leading '#' marks and the
    // space after them (so "###" gives ""); none when every body line is blank.
    static std::optional<std::string> firstBodyLine(std::string_view text);

    // The value of the first line of a frontmatter that is `key:` once blanks are trimmed, read
    // as a whole decimal number; none for any other value ("", "42 min", "4.5"), and later
    // lines of the same key are never consulted.
    static std::optional<std::int64_t> integer(std::string_view key,
                                               const std::optional<std::string>& frontmatter);

    // The text split at every line feed, empty lines kept.
    static std::vector<std::string_view> lines(std::string_view text);
};

}  // namespace corvane
