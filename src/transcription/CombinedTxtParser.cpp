#include "transcription/CombinedTxtParser.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/Unicode.hpp"
#include "core/common/UnicodeText.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr double kDefaultSegmentSeconds = 30.0;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The open segment's text: while its lines follow each other in the input separated by single
// line feeds it stays a view of the input, and is copied once when it closes.
class OpenBlock {
  public:
    OpenBlock(double startTime, std::optional<double> endTime, std::string_view speaker)
        : startTime_(startTime), endTime_(endTime), speaker_(speaker) {}

    void append(std::string_view line) {
        if (!hasLines_) {
            view_ = line;
            hasLines_ = true;
            return;
        }
        const char* end = view_.data() + view_.size();
        if (!copied_ && line.data() == end + 1 && *end == '\n') {
            view_ = std::string_view(view_.data(), view_.size() + 1 + line.size());
            return;
        }
        if (!copied_) {
            copy_.assign(view_);
            copied_ = true;
        }
        copy_ += '\n';
        copy_ += line;
    }

    TranscriptSegment close(SourceTrack track) {
        const std::string_view text = trimmingWhitespaceAtEnds(copied_ ? std::string_view(copy_) : view_);
        std::string speaker = track == SourceTrack::mic ? std::string("Mic") : std::string(speaker_);
        // Without a written end, the next segment's start or the default fills it in later.
        return TranscriptSegment{startTime_, endTime_.value_or(startTime_), std::move(speaker),
                                 std::string(text), track};
    }

    bool hasEndTime() const { return endTime_.has_value(); }

  private:
    double startTime_;
    std::optional<double> endTime_;
    std::string_view speaker_;
    std::string_view view_;
    std::string copy_;
    bool hasLines_ = false;
    bool copied_ = false;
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

using Header = CombinedTxtParser::Header;

// Recognises the two header patterns on their ASCII part by hand: they are one long run of
// literals around runs of \d and \w that no literal can continue, so a single forward pass
// decides. A character outside ASCII where a digit or a word character may stand is left to
// the patterns themselves, so other scripts' digits and letters match exactly as they do.
class HeaderScanner {
  public:
    enum class Result { header, none, undecided };

    explicit HeaderScanner(std::string_view line) : line_(line) {}

    Result scan(Header& header) {
        if (!literal("[")) return Result::none;
        const std::size_t startBegin = at_;
        if (!clock()) return outcome();
        if (literal("] ")) {
            header.start = line_.substr(startBegin, at_ - 2 - startBegin);
            const std::size_t speakerBegin = at_;
            if (!label()) return outcome();
            header.speaker = line_.substr(speakerBegin, at_ - speakerBegin);
            if (!literal(": ") || at_ == line_.size()) return outcome();
            header.text = line_.substr(at_);
            return Result::header;
        }
        if (!literal(".") || !digits(3, 3)) return outcome();
        header.start = line_.substr(startBegin, at_ - startBegin);
        if (!literal(" - ")) return outcome();
        const std::size_t endBegin = at_;
        if (!clock() || !literal(".") || !digits(3, 3)) return outcome();
        header.end = line_.substr(endBegin, at_ - endBegin);
        if (!literal("] ")) return outcome();
        const std::size_t speakerBegin = at_;
        if (!label()) return outcome();
        header.speaker = line_.substr(speakerBegin, at_ - speakerBegin);
        if (!literal(":") || at_ != line_.size()) return outcome();
        return Result::header;
    }

  private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isWordCharacter(char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    bool nonASCIIHere() const { return at_ < line_.size() && static_cast<unsigned char>(line_[at_]) >= 0x80; }
    Result outcome() const { return undecided_ ? Result::undecided : Result::none; }

    bool literal(std::string_view text) {
        if (line_.substr(at_, text.size()) != text) return false;
        at_ += text.size();
        return true;
    }
    // At least `least` digits, at most `most`; a run that stops at a character outside ASCII
    // cannot be decided here.
    bool digits(std::size_t least, std::size_t most) {
        std::size_t count = 0;
        while (count < most && at_ < line_.size() && isDigit(line_[at_])) ++at_, ++count;
        if (count < most && nonASCIIHere()) undecided_ = true;
        return count >= least;
    }
    // "mm:ss" with two or more minute digits.
    bool clock() { return digits(2, std::string_view::npos) && literal(":") && digits(2, 2); }
    // "Speaker " and one or more word characters.
    bool label() {
        if (!literal("Speaker ")) return false;
        const std::size_t begin = at_;
        while (at_ < line_.size() && isWordCharacter(line_[at_])) ++at_;
        if (nonASCIIHere()) undecided_ = true;
        return at_ > begin;
    }

    std::string_view line_;
    std::size_t at_ = 0;
    bool undecided_ = false;
};

// An ASCII decimal number; other scripts' digits pass the patterns but not this.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Eighteen digits cannot overflow, so only longer numbers pay for the check.
    constexpr std::size_t kSafeDigits = std::numeric_limits<std::int64_t>::digits10;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (i >= kSafeDigits && value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// memchr runs many bytes a step, where a counting loop goes byte by byte.
std::size_t countOf(char c, std::string_view text) {
    std::size_t count = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        const void* found = std::memchr(at, c, static_cast<std::size_t>(end - at));
        if (!found) break;
        ++count;
        at = static_cast<const char*>(found) + 1;
    }
    return count;
}

std::pair<std::string_view, std::string_view> splitAtFirst(std::string_view text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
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

std::optional<Header> CombinedTxtParser::matchHeader(std::string_view line) const {
    Header header;
    switch (HeaderScanner(line).scan(header)) {
        case HeaderScanner::Result::header:
            return header;
        case HeaderScanner::Result::none:
            return std::nullopt;
        case HeaderScanner::Result::undecided:
            break;
    }
    if (auto a = matchLine(*headerRegexA_, line))
        return Header{a->group(1), std::nullopt, a->group(2), a->group(3)};
    if (auto b = matchLine(*headerRegexB_, line)) return Header{b->group(1), b->group(2), b->group(3), {}};
    return std::nullopt;
}

std::vector<TranscriptSegment> CombinedTxtParser::parseText(std::string_view content,
                                                            SourceTrack sourceTrack) const {
    std::vector<TranscriptSegment> segments;
    // Every header starts with "[": room for that many segments at most, so the list is not
    // moved as it grows.
    segments.reserve(countOf('[', content));
    // A segment without a written end ends where the next one starts, else thirty seconds on.
    std::optional<std::size_t> waitingForEnd;
    std::optional<OpenBlock> block;
    const auto closeBlock = [&] {
        if (!block) return;
        segments.push_back(block->close(sourceTrack));
        if (waitingForEnd) segments[*waitingForEnd].endTime = segments.back().startTime;
        waitingForEnd.reset();
        if (!block->hasEndTime()) waitingForEnd = segments.size() - 1;
        block.reset();
    };

    int lineNumber = 0;
    UnicodeLineReader lines(content);
    std::string_view line;
    while (lines.next(line)) {
        ++lineNumber;
        // Only a line starting with "[" can be a header.
        if (line.starts_with('[')) {
            if (const auto header = matchHeader(line)) {
                if (header->end) {
                    const double start = parseTimestampFull(header->start);
                    const double end = parseTimestampFull(*header->end);
                    closeBlock();
                    block.emplace(start, end, header->speaker);
                } else {
                    const double start = parseTimestampShort(header->start);
                    closeBlock();
                    block.emplace(start, std::nullopt, header->speaker);
                    block->append(header->text);
                }
                continue;
            }
        }
        if (block) {
            block->append(line);
        } else if (!trimmingWhitespaceAtEnds(line).empty()) {
            throw ParseError::invalidHeader(lineNumber, std::string(line));
        }
    }
    closeBlock();
    if (waitingForEnd)
        segments[*waitingForEnd].endTime = segments[*waitingForEnd].startTime + kDefaultSegmentSeconds;
    return segments;
}

}  // namespace corvane
