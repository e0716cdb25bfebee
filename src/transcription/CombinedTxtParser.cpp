#include "transcription/CombinedTxtParser.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/Unicode.hpp"
#include "core/common/UnicodeText.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr double kDefaultSegmentSeconds = 30.0;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct RawSegment {
    double startTime = 0;
    std::optional<double> endTime;
    std::string speaker;
    std::string text;
};

struct OpenBlock {
    double startTime = 0;
    std::optional<double> endTime;
    std::string speaker;
    std::string text;  // its lines joined with line feeds so far
    bool hasLines = false;

    void append(std::string_view line) {
        if (hasLines) text += '\n';
        text += line;
        hasLines = true;
    }
};

std::string readUTF8File(const fs::path& path) {
    auto content = readFileIfExists(path);
    if (!content) {
        throw fs::filesystem_error("cannot read file", path,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (!Unicode::isValidUTF8(*content)) {
        throw fs::filesystem_error("file is not valid UTF-8 text", path,
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    }
    // A byte-order mark is not part of the first line.
    if (content->starts_with(kByteOrderMark)) content->erase(0, kByteOrderMark.size());
    return std::move(*content);
}

std::optional<Regex::Match> matchLine(const Regex& regex, std::string_view line) {
    try {
        return regex.firstMatch(line);
    } catch (const RegexError&) {
        return std::nullopt;  // a pattern that cannot be evaluated counts as no match
    }
}

// An ASCII decimal number; other scripts' digits pass the patterns but not this.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::pair<std::string_view, std::string_view> splitAtFirst(std::string_view text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

void closeBlock(std::optional<OpenBlock>& block, std::vector<RawSegment>& out) {
    if (!block) return;
    const auto trimmed = trimmingWhitespaceAtEnds(block->text);
    if (trimmed.size() != block->text.size()) block->text = std::string(trimmed);
    out.push_back(
        RawSegment{block->startTime, block->endTime, std::move(block->speaker), std::move(block->text)});
    block.reset();
}

}  // namespace

CombinedTxtParser::ParseError CombinedTxtParser::ParseError::invalidHeader(int line, std::string text) {
    const std::string description =
        "Invalid combined.txt header at line " + std::to_string(line) + ": " + text;
    return ParseError(Kind::invalidHeader, line, std::move(text), description);
}

CombinedTxtParser::ParseError CombinedTxtParser::ParseError::invalidTimestamp(std::string timestamp) {
    const std::string description = "Invalid combined.txt timestamp: " + timestamp;
    return ParseError(Kind::invalidTimestamp, 0, std::move(timestamp), description);
}

CombinedTxtParser::CombinedTxtParser()
    : headerRegexA_(std::make_shared<const Regex>(headerPatternA)),
      headerRegexB_(std::make_shared<const Regex>(headerPatternB)) {}

double CombinedTxtParser::parseTimestampShort(std::string_view text) {
    const auto [minutesText, secondsText] = splitAtFirst(text, ':');
    const auto minutes = decimal(minutesText);
    const auto seconds = decimal(secondsText);
    if (!minutes || !seconds) throw ParseError::invalidTimestamp(std::string(text));
    return static_cast<double>(*minutes) * 60.0 + static_cast<double>(*seconds);
}

double CombinedTxtParser::parseTimestampFull(std::string_view text) {
    const auto [minutesText, rest] = splitAtFirst(text, ':');
    const auto [secondsText, millisText] = splitAtFirst(rest, '.');
    const auto minutes = decimal(minutesText);
    const auto seconds = decimal(secondsText);
    const auto millis = decimal(millisText);
    if (!minutes || !seconds || !millis) throw ParseError::invalidTimestamp(std::string(text));
    return static_cast<double>(*minutes) * 60.0 + static_cast<double>(*seconds) +
           static_cast<double>(*millis) / 1000.0;
}

std::vector<TranscriptSegment> CombinedTxtParser::parse(const fs::path& fileURL,
                                                        SourceTrack sourceTrack) const {
    const std::string content = readUTF8File(fileURL);
    return parseText(content, sourceTrack);
}

std::vector<TranscriptSegment> CombinedTxtParser::parseText(std::string_view content,
                                                            SourceTrack sourceTrack) const {
    std::vector<RawSegment> raw;
    std::optional<OpenBlock> block;
    int lineNumber = 0;
    UnicodeLineReader lines(content);
    std::string_view line;
    while (lines.next(line)) {
        ++lineNumber;
        // Only a line starting with "[" can be a header; the rest skip both patterns.
        if (line.starts_with('[')) {
            if (auto a = matchLine(*headerRegexA_, line)) {
                closeBlock(block, raw);
                block =
                    OpenBlock{parseTimestampShort(a->group(1)), std::nullopt, std::string(a->group(2)), {}};
                block->append(a->group(3));
                continue;
            }
            if (auto b = matchLine(*headerRegexB_, line)) {
                closeBlock(block, raw);
                const double start = parseTimestampFull(b->group(1));
                const double end = parseTimestampFull(b->group(2));
                block = OpenBlock{start, end, std::string(b->group(3)), {}};
                continue;
            }
        }
        if (block) {
            block->append(line);
        } else if (!trimmingWhitespaceAtEnds(line).empty()) {
            throw ParseError::invalidHeader(lineNumber, std::string(line));
        }
    }
    closeBlock(block, raw);

    // End times: as written, else the next segment's start, else thirty seconds on.
    std::vector<TranscriptSegment> segments;
    segments.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto& r = raw[i];
        double end = r.startTime + kDefaultSegmentSeconds;
        if (r.endTime) {
            end = *r.endTime;
        } else if (i + 1 < raw.size()) {
            end = raw[i + 1].startTime;
        }
        std::string speaker = sourceTrack == SourceTrack::mic ? std::string("Mic") : std::move(r.speaker);
        segments.push_back(
            TranscriptSegment{r.startTime, end, std::move(speaker), std::move(r.text), sourceTrack});
    }
    return segments;
}

}  // namespace corvane
