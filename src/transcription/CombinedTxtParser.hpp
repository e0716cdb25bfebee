#pragma once
// Reads the "<name>_combined.txt" that the stt tool writes for one WAV file into the
// segments of one track. The file's grammar lives here: whatever writes it must follow it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Error.hpp"
#include "core/common/Regex.hpp"
#include "transcription/TranscriptSegment.hpp"

namespace corvane {

class CombinedTxtParser {
  public:
    // One-line segment "[mm:ss] Speaker X: text" and block header
    // "[mm:ss.mmm - mm:ss.mmm] Speaker X:". Minutes take two or more digits, so meetings
    // longer than 99 minutes keep their own segments.
    static constexpr std::string_view headerPatternA = R"(^\[(\d{2,}:\d{2})\] (Speaker \w+): (.+)$)";
    static constexpr std::string_view headerPatternB =
        R"(^\[(\d{2,}:\d{2}\.\d{3}) - (\d{2,}:\d{2}\.\d{3})\] (Speaker \w+):$)";

    class ParseError : public CorvaneError {
      public:
        enum class Kind { invalidHeader, invalidTimestamp };

        static ParseError invalidHeader(int line, std::string text);
        static ParseError invalidTimestamp(std::string timestamp);

        Kind kind() const { return kind_; }
        int line() const { return line_; }
        const std::string& text() const { return text_; }
        friend bool operator==(const ParseError& a, const ParseError& b) {
            return a.kind_ == b.kind_ && a.line_ == b.line_ && a.text_ == b.text_;
        }

      private:
        ParseError(Kind kind, int line, std::string text, const std::string& description)
            : CorvaneError(description), kind_(kind), line_(line), text_(std::move(text)) {}
        Kind kind_;
        int line_;
        std::string text_;
    };

    // The pieces of a header line: both times of a block header, or the start and the first
    // text of a one-line segment.
    struct Header {
        std::string_view start;
        std::optional<std::string_view> end;
        std::string_view speaker;
        std::string_view text;
    };

    CombinedTxtParser();

    // The segments in file order. Throws std::filesystem::filesystem_error when the file
    // cannot be read or is not UTF-8, ParseError for a malformed file.
    std::vector<TranscriptSegment> parse(const std::filesystem::path& fileURL, SourceTrack sourceTrack) const;
    // The same for text already in memory (valid UTF-8).
    std::vector<TranscriptSegment> parseText(std::string_view content, SourceTrack sourceTrack) const;

    // The line's pieces when it matches one of the two header patterns (a line of valid UTF-8
    // without its terminator), none otherwise.
    std::optional<Header> matchHeader(std::string_view line) const;

    // "mm:ss" and "mm:ss.mmm" as seconds; ParseError::invalidTimestamp for any other shape.
    static double parseTimestampShort(std::string_view text);
    static double parseTimestampFull(std::string_view text);

  private:
    class Lines;
    std::vector<TranscriptSegment> parseLines(Lines& lines, SourceTrack sourceTrack) const;
    std::optional<Header> matchHeaderByPatterns(std::string_view line) const;

    // Shared, so copies of a parser reuse the compiled patterns.
    std::shared_ptr<const Regex> headerRegexA_;
    std::shared_ptr<const Regex> headerRegexB_;
};

}  // namespace corvane
