#include "transcription/CombinedTxtParser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "core/common/UnicodeText.hpp"
#include "core/common/UniqueFd.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CORVANE_AVX2_STEPS 1
#endif

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr double kDefaultSegmentSeconds = 30.0;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Eighteen decimal digits always fit an int64; longer numbers take the checked conversion.
constexpr std::size_t kSafeDigits = std::numeric_limits<std::int64_t>::digits10;

// The one formula for a time, so that every conversion gives the same double.
double secondsOf(std::int64_t minutes, std::int64_t seconds) {
    return static_cast<double>(minutes) * 60.0 + static_cast<double>(seconds);
}
double secondsOf(std::int64_t minutes, std::int64_t seconds, std::int64_t millis) {
    return static_cast<double>(minutes) * 60.0 + static_cast<double>(seconds) +
           static_cast<double>(millis) / 1000.0;
}
// The same for three-digit milliseconds, whose quotients are looked up rather than divided
// anew; the division rounds the same at compile time as at run time.
constexpr auto kMillisAsSeconds = [] {
    std::array<double, 1000> table{};
    for (int millis = 0; millis < 1000; ++millis) table[millis] = static_cast<double>(millis) / 1000.0;
    return table;
}();
double secondsOfMillis(std::int64_t minutes, std::int64_t seconds, std::int64_t millis) {
    return static_cast<double>(minutes) * 60.0 + static_cast<double>(seconds) + kMillisAsSeconds[millis];
}

#if defined(CORVANE_AVX2_STEPS)
__attribute__((target("avx2"))) inline std::uint64_t wideMaskOf(__m256i bytes) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)));
}
// The bytes that may start a line end (see Lines::mayStartLineEnd): 0x0A to 0x0D land on
// -128 to -125 when 0x76 is added, and only C2 and E2 become E2 with bit 5 set.
__attribute__((target("avx2"))) inline __m256i mayStartLineEndWide(__m256i bytes) {
    const __m256i shifted = _mm256_add_epi8(bytes, _mm256_set1_epi8(0x76));
    const __m256i control = _mm256_cmpgt_epi8(_mm256_set1_epi8(-124), shifted);
    const __m256i lead = _mm256_cmpeq_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(0x20)),
                                           _mm256_set1_epi8(static_cast<char>(0xE2)));
    return _mm256_or_si256(control, lead);
}
#endif

// A file's bytes read straight into one buffer sized from the file, with no copy through a
// smaller one and no clearing of memory that the read fills anyway.
class FileBytes {
  public:
    // None when the file does not exist; other failures throw filesystem_error.
    static std::optional<FileBytes> read(const fs::path& path) {
        const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        const auto fail = [&](const char* what) {
            throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
        };
        if (!file) {
            if (errno == ENOENT) return std::nullopt;
            fail("open");
        }
        // A byte more than the file holds, so that finding its end needs no larger buffer.
        struct stat info {};
        std::size_t capacity = 65536;
        if (::fstat(file.get(), &info) == 0 && info.st_size > 0)
            capacity = static_cast<std::size_t>(info.st_size) + 1;
        FileBytes bytes;
        bytes.data_ = std::make_unique_for_overwrite<char[]>(capacity);
        for (;;) {
            if (bytes.size_ == capacity) {
                capacity *= 2;
                auto larger = std::make_unique_for_overwrite<char[]>(capacity);
                std::copy_n(bytes.data_.get(), bytes.size_, larger.get());
                bytes.data_ = std::move(larger);
            }
            const ssize_t n = ::read(file.get(), bytes.data_.get() + bytes.size_, capacity - bytes.size_);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("read");
            }
            if (n == 0) return bytes;
            bytes.size_ += static_cast<std::size_t>(n);
        }
    }

    std::string_view view() const { return {data_.get(), size_}; }

  private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

const std::uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// A header time's fields as the scanner read them, all ASCII digits.
struct ClockFields {
    std::uint64_t minutes = 0;  // wraps past twenty digits; then `minuteDigits` says so
    std::size_t minuteDigits = 0;
    std::int64_t seconds = 0;
    std::int64_t millis = 0;
};

using Header = CombinedTxtParser::Header;

// Recognises the two header patterns on their ASCII part by hand: they are one long run of
// literals around runs of \d and \w that no literal can continue, so a single forward pass
// decides. A character outside ASCII where a digit or a word character may stand is left to
// the patterns themselves, so other scripts' digits and letters match exactly as they do.
class HeaderScanner {
  public:
    enum class Result { header, none, undecided };

    explicit HeaderScanner(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

    Result scan(Header& header, ClockFields& start, ClockFields& end) {
        if (!literal('[')) return Result::none;
        const char* const startBegin = at_;
        if (!clock(start)) return outcome();
        if (literal("] ")) {
            header.start = viewOf(startBegin, at_ - 2);
            const char* const speakerBegin = at_;
            if (!label()) return outcome();
            header.speaker = viewOf(speakerBegin, at_);
            if (!literal(": ") || at_ == end_) return outcome();
            header.text = viewOf(at_, end_);
            return Result::header;
        }
        if (!literal('.') || !millis(start)) return outcome();
        header.start = viewOf(startBegin, at_);
        if (!literal(" - ")) return outcome();
        const char* const endBegin = at_;
        if (!clock(end) || !literal('.') || !millis(end)) return outcome();
        header.end = viewOf(endBegin, at_);
        if (!literal("] ")) return outcome();
        const char* const speakerBegin = at_;
        if (!label()) return outcome();
        header.speaker = viewOf(speakerBegin, at_);
        if (!literal(':') || at_ != end_) return outcome();
        return Result::header;
    }

  private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isWordCharacter(char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    static std::string_view viewOf(const char* from, const char* to) {
        return {from, static_cast<std::size_t>(to - from)};
    }
    bool nonASCIIHere() const { return at_ != end_ && static_cast<unsigned char>(*at_) >= 0x80; }
    Result outcome() const { return undecided_ ? Result::undecided : Result::none; }

    bool literal(char c) {
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }
    template <std::size_t N>
    bool literal(const char (&text)[N]) {
        constexpr std::size_t length = N - 1;
        if (static_cast<std::size_t>(end_ - at_) < length || std::memcmp(at_, text, length) != 0)
            return false;
        at_ += length;
        return true;
    }
    // Exactly `count` digits; a run cut short by a character outside ASCII cannot be decided here.
    bool fixedDigits(std::size_t count, std::int64_t& value) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < count; ++i, ++at_) {
            if (at_ == end_ || !isDigit(*at_)) {
                if (nonASCIIHere()) undecided_ = true;
                return false;
            }
            sum = sum * 10 + (*at_ - '0');
        }
        value = sum;
        return true;
    }
    // "mm:ss" with two or more minute digits.
    bool clock(ClockFields& fields) {
        const char* const first = at_;
        std::uint64_t minutes = 0;
        while (at_ != end_ && isDigit(*at_))
            minutes = minutes * 10 + static_cast<std::uint64_t>(*at_++ - '0');
        if (nonASCIIHere()) undecided_ = true;
        fields.minutes = minutes;
        fields.minuteDigits = static_cast<std::size_t>(at_ - first);
        return fields.minuteDigits >= 2 && literal(':') && fixedDigits(2, fields.seconds);
    }
    bool millis(ClockFields& fields) { return fixedDigits(3, fields.millis); }
    // "Speaker " and one or more word characters.
    bool label() {
        if (!literal("Speaker ")) return false;
        const char* const first = at_;
        while (at_ != end_ && isWordCharacter(*at_)) ++at_;
        if (nonASCIIHere()) undecided_ = true;
        return at_ != first;
    }

    const char* at_;
    const char* end_;
    bool undecided_ = false;
};

// Eight bytes of a header against a pattern of literal bytes and digits ('d'), checked as one
// word: the common headers are read at fixed offsets, without a branch per byte.
class WordShape {
  public:
    explicit constexpr WordShape(const char (&pattern)[9]) {
        for (int i = 0; i < 8; ++i) {
            const std::uint64_t byte = static_cast<unsigned char>(pattern[i]);
            if (pattern[i] == 'd') {
                digitBits_ |= std::uint64_t{0x80} << (8 * i);
            } else {
                literalMask_ |= std::uint64_t{0xFF} << (8 * i);
                literalBits_ |= byte << (8 * i);
            }
        }
    }
    bool fits(std::uint64_t word) const {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        // A byte is an ASCII digit when, less '0', it is below ten: its high bit stays clear
        // after adding 0x76, with the high bits cleared first so no carry crosses bytes.
        const std::uint64_t offset = word ^ (kOnes * '0');
        const std::uint64_t notDigit = (((offset & (kOnes * 0x7F)) + kOnes * 0x76) | offset) & (kOnes * 0x80);
        return (word & literalMask_) == literalBits_ && (notDigit & digitBits_) == 0;
    }

  private:
    std::uint64_t literalMask_ = 0;
    std::uint64_t literalBits_ = 0;
    std::uint64_t digitBits_ = 0;
};

// Little-endian order, so that the first byte in memory is the lowest.
std::uint64_t wordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

constexpr auto kWordCharacters = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return table;
}();

int digitAt(const char* at) {
    return *at - '0';
}

// The headers the tool writes: ASCII digits, at most eighteen minute digits and an ASCII label,
// read at fixed offsets past the minutes. Whatever else this meets (false) is left to
// HeaderScanner, so this accepts a subset of what it does, with the same pieces.
bool scanCommonHeader(std::string_view line, Header& header, ClockFields& start, ClockFields& end) {
    static constexpr WordShape kShortTail(":dd] Spe");
    static constexpr WordShape kFullTail(":dd.ddd ");
    static constexpr WordShape kEndTail(":dd.ddd]");
    static constexpr std::uint64_t kAker = 0x207265'6B61ULL;  // "aker " read little-endian
    static constexpr std::uint64_t kAkerMask = 0xFF'FFFF'FFFFULL;
    const char* const lineEnd = line.data() + line.size();
    // Minutes from just past "["; `at` ends on the first byte that is not an ASCII digit.
    const auto minutes = [&](const char* at, ClockFields& fields) {
        const char* const first = at;
        std::uint64_t value = 0;
        while (at != lineEnd && *at >= '0' && *at <= '9')
            value = value * 10 + static_cast<std::uint64_t>(*at++ - '0');
        fields.minutes = value;
        fields.minuteDigits = static_cast<std::size_t>(at - first);
        return fields.minuteDigits >= 2 && fields.minuteDigits <= kSafeDigits ? at : nullptr;
    };
    // One or more ASCII word characters, stopping at an ASCII byte that is none.
    const auto label = [&](const char* at) -> const char* {
        const char* const first = at;
        while (at != lineEnd && kWordCharacters[static_cast<unsigned char>(*at)]) ++at;
        if (at == first || (at != lineEnd && static_cast<unsigned char>(*at) >= 0x80)) return nullptr;
        return at;
    };
    const char* const startBegin = line.data() + 1;
    const char* at = minutes(startBegin, start);
    if (!at || lineEnd - at < 17) return false;
    const std::uint64_t tail = wordAt(at);
    if (kShortTail.fits(tail)) {
        if ((wordAt(at + 8) & kAkerMask) != kAker) return false;
        start.seconds = digitAt(at + 1) * 10 + digitAt(at + 2);
        header.start = {startBegin, static_cast<std::size_t>(at + 3 - startBegin)};
        const char* const speakerBegin = at + 5;
        const char* const speakerEnd = label(at + 13);
        if (!speakerEnd || lineEnd - speakerEnd < 3 || speakerEnd[0] != ':' || speakerEnd[1] != ' ')
            return false;
        header.speaker = {speakerBegin, static_cast<std::size_t>(speakerEnd - speakerBegin)};
        header.text = {speakerEnd + 2, static_cast<std::size_t>(lineEnd - speakerEnd - 2)};
        return true;
    }
    if (!kFullTail.fits(tail) || at[8] != '-' || at[9] != ' ') return false;
    start.seconds = digitAt(at + 1) * 10 + digitAt(at + 2);
    start.millis = digitAt(at + 4) * 100 + digitAt(at + 5) * 10 + digitAt(at + 6);
    header.start = {startBegin, static_cast<std::size_t>(at + 7 - startBegin)};
    const char* const endBegin = at + 10;
    at = minutes(endBegin, end);
    if (!at || lineEnd - at < 19 || !kEndTail.fits(wordAt(at)) || std::memcmp(at + 8, " Speaker ", 9) != 0)
        return false;
    end.seconds = digitAt(at + 1) * 10 + digitAt(at + 2);
    end.millis = digitAt(at + 4) * 100 + digitAt(at + 5) * 10 + digitAt(at + 6);
    header.end = std::string_view(endBegin, static_cast<std::size_t>(at + 7 - endBegin));
    const char* const speakerBegin = at + 9;
    const char* const speakerEnd = label(at + 17);
    if (!speakerEnd || lineEnd - speakerEnd != 1 || *speakerEnd != ':') return false;
    header.speaker = {speakerBegin, static_cast<std::size_t>(speakerEnd - speakerBegin)};
    return true;
}

// The header's pieces and its times' fields, by the fixed offsets where they fit.
HeaderScanner::Result scanHeader(std::string_view line, Header& header, ClockFields& start,
                                 ClockFields& end) {
    if (line.starts_with('[') && scanCommonHeader(line, header, start, end))
        return HeaderScanner::Result::header;
    header = {};
    start = {};
    end = {};
    return HeaderScanner(line).scan(header, start, end);
}

// A time the scanner read, converted by the checked path only when it may not fit.
double shortTime(const ClockFields& fields, std::string_view text) {
    if (fields.minuteDigits > kSafeDigits) return CombinedTxtParser::parseTimestampShort(text);
    return secondsOf(static_cast<std::int64_t>(fields.minutes), fields.seconds);
}
double fullTime(const ClockFields& fields, std::string_view text) {
    if (fields.minuteDigits > kSafeDigits) return CombinedTxtParser::parseTimestampFull(text);
    return secondsOfMillis(static_cast<std::int64_t>(fields.minutes), fields.seconds, fields.millis);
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

std::pair<std::string_view, std::string_view> splitAtFirst(std::string_view text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

// The open segment: while its lines follow each other in the input separated by single line
// feeds its text stays a view of the input, copied once when it closes.
class OpenBlock {
  public:
    bool isOpen() const { return open_; }

    void open(double startTime, std::optional<double> endTime, std::string_view speaker) {
        open_ = true;
        startTime_ = startTime;
        endTime_ = endTime;
        speaker_ = speaker;
        view_ = {};
        hasLines_ = false;
        copied_ = false;
    }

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

    // Without a written end, the next segment's start or the default fills it in later.
    void closeInto(std::vector<TranscriptSegment>& segments, SourceTrack track) {
        open_ = false;
        const std::string_view text = trimmingWhitespaceAtEnds(copied_ ? std::string_view(copy_) : view_);
        segments.push_back(TranscriptSegment{startTime_, endTime_.value_or(startTime_),
                                             std::string(track == SourceTrack::mic ? "Mic" : speaker_),
                                             std::string(text), track});
    }

    bool hasEndTime() const { return endTime_.has_value(); }

  private:
    bool open_ = false;
    double startTime_ = 0;
    std::optional<double> endTime_;
    std::string_view speaker_;
    std::string_view view_;
    std::string copy_;  // kept from block to block, so its buffer is allocated once
    bool hasLines_ = false;
    bool copied_ = false;
};

}  // namespace

// One pass over the text finds whether it is UTF-8 (decoding only where bytes outside ASCII
// are), how many "[" it holds (every header starts with one, so no more segments than that)
// and every place a line may end; the lines then come from that list, so no byte is searched
// twice. Sixty-four bytes a step where the processor has 32-byte vectors, eight bytes a step
// in one word otherwise and for what is left, the last few one by one.
class CombinedTxtParser::Lines {
  public:
    Lines(std::string_view text, bool checkEncoding)
        : text_(text),
          capacity_(text.size() / 32 + kStep),
          ends_(std::make_unique_for_overwrite<std::size_t[]>(capacity_)) {
        std::size_t i = 0;
#if defined(CORVANE_AVX2_STEPS)
        static const bool hasAVX2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        if (hasAVX2) i = indexWithAVX2(checkEncoding);
#endif
        if (validUTF8_) i = indexWords(i, checkEncoding);
        if (validUTF8_) indexBytes(i, checkEncoding);
    }

    bool validUTF8() const {
        return validUTF8_;
    }
    std::size_t brackets() const {
        return brackets_;
    }

    // The next line without its terminator, false after the last; the lines are the ones
    // UnicodeLineReader gives.
    bool nextLine(std::string_view& line) {
        const std::size_t n = text_.size();
        if (lineStart_ >= n) return false;
        while (nextEnd_ < count_) {
            // The index pass went over the whole text, which has left the cache by now: ask
            // for the lines a little ahead before they are read.
            if (nextEnd_ + kPrefetchLines < count_)
                __builtin_prefetch(text_.data() + ends_[nextEnd_ + kPrefetchLines]);
            const std::size_t at = ends_[nextEnd_++];
            const std::size_t length = lineEndLength(at);
            if (length == 0) continue;
            line = text_.substr(lineStart_, at - lineStart_);
            lineStart_ = at + length;
            return true;
        }
        line = text_.substr(lineStart_);
        lineStart_ = n;
        return true;
    }

  private:
    static constexpr std::size_t kStep = 64;
    static constexpr std::size_t kPrefetchLines = 8;
    static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    static constexpr std::uint64_t kLow7 = kOnes * 0x7F;
    static constexpr std::uint64_t kHigh = kOnes * 0x80;

    // U+000A to U+000D, and the first bytes of U+0085 (C2 85) and of U+2028 and U+2029
    // (E2 80 A8/A9). Neither C2 nor E2 can stand inside another character, so finding these
    // bytes splits exactly where decoding would.
    static bool mayStartLineEnd(std::uint8_t byte) {
        return static_cast<std::uint8_t>(byte - 0x0A) <= 0x03 || byte == 0xC2 || byte == 0xE2;
    }
    // The terminator's length in bytes at a recorded position, 0 where there is none.
    std::size_t lineEndLength(std::size_t at) const {
        const std::uint8_t* s = bytesOf(text_);
        const std::size_t n = text_.size();
        if (s[at] < 0x80) return 1;
        if (s[at] == 0xC2) return at + 1 < n && s[at + 1] == 0x85 ? 2 : 0;
        return at + 2 < n && s[at + 1] == 0x80 && (s[at + 2] == 0xA8 || s[at + 2] == 0xA9) ? 3 : 0;
    }

    // Decodes every sequence that starts in [from, to); the last may run past `to`.
    bool decodes(std::size_t from, std::size_t to) {
        const std::uint8_t* s = bytesOf(text_);
        std::size_t at = std::max(decodedTo_, from);
        while (at < to) {
            UChar32 c = 0;
            U8_NEXT(s, at, text_.size(), c);
            if (c < 0) return false;
        }
        decodedTo_ = at;
        return true;
    }

#if defined(CORVANE_AVX2_STEPS)
    // Returns where the steps stopped.
    __attribute__((target("avx2,popcnt"))) std::size_t indexWithAVX2(bool checkEncoding) {
        const std::uint8_t* s = bytesOf(text_);
        const std::size_t n = text_.size();
        Sink positions = sink();
        std::size_t brackets = 0;
        std::size_t i = 0;
        for (; i + kStep <= n; i += kStep) {
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
            const std::uint64_t ends =
                wideMaskOf(mayStartLineEndWide(low)) | wideMaskOf(mayStartLineEndWide(high)) << 32;
            const __m256i bracket = _mm256_set1_epi8('[');
            brackets += static_cast<std::size_t>(
                __builtin_popcountll(wideMaskOf(_mm256_cmpeq_epi8(low, bracket)) |
                                     wideMaskOf(_mm256_cmpeq_epi8(high, bracket)) << 32));
            if (!takeStep(positions, i, i + kStep, ends,
                          checkEncoding && _mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0))
                break;
        }
        brackets_ += brackets;
        finish(positions);
        return i;
    }
#endif

    // High bit of each byte of `word` that is zero. No carry crosses bytes: the low seven bits
    // plus 0x7F stay below 0x100.
    static std::uint64_t zeroBytes(std::uint64_t word) {
        return ~(((word & kLow7) + kLow7) | word) & kHigh;
    }
    // The high bits of the eight bytes as eight bits, the first byte lowest: each lands in
    // the top byte at its own place, and no two partial products meet.
    static std::uint64_t bitPerByte(std::uint64_t highBits) {
        return ((highBits >> 7) * 0x0102040810204080ULL) >> 56;
    }

    // The same marks eight bytes at a time in one word, gathered into sixty-four-byte steps;
    // the last step may be shorter.
    std::size_t indexWords(std::size_t i, bool checkEncoding) {
        const std::uint8_t* s = bytesOf(text_);
        const std::size_t n = text_.size();
        Sink positions = sink();
        std::size_t brackets = 0;
        while (i + 8 <= n) {
            const std::size_t base = i;
            std::uint64_t ends = 0;
            std::uint64_t nonASCII = 0;
            for (int k = 0; k < 8 && i + 8 <= n; ++k, i += 8) {
                std::uint64_t word;
                std::memcpy(&word, s + i, sizeof word);
                if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
                // 0x0A to 0x0D: at least 0x0A and below 0x0E on the low seven bits, high bit clear.
                const std::uint64_t low = word & kLow7;
                const std::uint64_t control = (low + kOnes * 0x76) & ~(low + kOnes * 0x72) & ~word & kHigh;
                ends |= bitPerByte(control | zeroBytes((word | kOnes * 0x20) ^ (kOnes * 0xE2))) << (8 * k);
                // Marks of 0 or 1 a byte, multiplied by ones, add up in the top byte.
                brackets += static_cast<std::size_t>(((zeroBytes(word ^ (kOnes * '[')) >> 7) * kOnes) >> 56);
                nonASCII |= word & kHigh;
            }
            if (!takeStep(positions, base, i, ends, checkEncoding && nonASCII != 0)) {
                i = base;
                break;
            }
        }
        brackets_ += brackets;
        finish(positions);
        return i;
    }

    void indexBytes(std::size_t i, bool checkEncoding) {
        const std::uint8_t* s = bytesOf(text_);
        const std::size_t n = text_.size();
        if (checkEncoding && !decodes(i, n)) {
            validUTF8_ = false;
            return;
        }
        Sink positions = sink();
        for (; i < n; ++i) {
            brackets_ += s[i] == '[';
            if (mayStartLineEnd(s[i])) record(positions, i, 1);
        }
        finish(positions);
    }

    // Where the steps write positions: held in locals, so the compiler need not assume that
    // each position written may change a member.
    struct Sink {
        std::size_t* out;
        std::size_t* last;  // the last place a whole step fits
    };
    Sink sink() {
        return {ends_.get() + count_, ends_.get() + capacity_ - kStep};
    }
    void finish(const Sink& sink) {
        count_ = static_cast<std::size_t>(sink.out - ends_.get());
    }

    // Appends `base` plus the offsets of the set bits of `mask`. Most steps hold no line end,
    // one or two: two slots are written whether they are used or not, which costs less than a
    // branch per position.
    void record(Sink& sink, std::size_t base, std::uint64_t mask) {
        if (sink.out > sink.last) {
            finish(sink);
            grow();
            sink = this->sink();
        }
        const auto offset = [&](std::uint64_t bits) {
            return base + static_cast<std::size_t>(std::countr_zero(bits));
        };
        std::size_t* out = sink.out;
        const std::uint64_t rest = mask & (mask - 1);
        out[0] = offset(mask);
        out[1] = offset(rest);
        std::size_t used = static_cast<std::size_t>(mask != 0) + static_cast<std::size_t>(rest != 0);
        for (std::uint64_t more = rest & (rest - 1); more != 0; more &= more - 1) out[used++] = offset(more);
        sink.out = out + used;
    }
    // Records a step's line ends once the bytes from `base` to `end` have decoded, where
    // `decode` says they must; false when they are not UTF-8.
    bool takeStep(Sink& sink, std::size_t base, std::size_t end, std::uint64_t ends, bool decode) {
        if (decode && !decodes(base, end)) {
            validUTF8_ = false;
            return false;
        }
        record(sink, base, ends);
        return true;
    }

    void grow() {
        const std::size_t capacity = capacity_ * 2;
        auto ends = std::make_unique_for_overwrite<std::size_t[]>(capacity);
        std::copy_n(ends_.get(), count_, ends.get());
        ends_ = std::move(ends);
        capacity_ = capacity;
    }

    std::string_view text_;
    std::size_t capacity_;
    std::unique_ptr<std::size_t[]> ends_;  // positions that may start a line terminator
    std::size_t count_ = 0;
    std::size_t nextEnd_ = 0;
    std::size_t lineStart_ = 0;
    std::size_t decodedTo_ = 0;
    std::size_t brackets_ = 0;
    bool validUTF8_ = true;
};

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
    return secondsOf(*minutes, *seconds);
}

double CombinedTxtParser::parseTimestampFull(std::string_view text) {
    const auto [minutesText, rest] = splitAtFirst(text, ':');
    const auto [secondsText, millisText] = splitAtFirst(rest, '.');
    const auto minutes = decimal(minutesText);
    const auto seconds = decimal(secondsText);
    const auto millis = decimal(millisText);
    if (!minutes || !seconds || !millis) throw ParseError::invalidTimestamp(std::string(text));
    return secondsOf(*minutes, *seconds, *millis);
}

std::vector<TranscriptSegment> CombinedTxtParser::parse(const fs::path& fileURL,
                                                        SourceTrack sourceTrack) const {
    const auto content = FileBytes::read(fileURL);
    if (!content) {
        throw fs::filesystem_error("cannot read file", fileURL,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    std::string_view text = content->view();
    // A byte-order mark is not part of the first line.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    Lines lines(text, true);
    if (!lines.validUTF8()) {
        throw fs::filesystem_error("file is not valid UTF-8 text", fileURL,
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return parseLines(lines, sourceTrack);
}

std::optional<Header> CombinedTxtParser::matchHeader(std::string_view line) const {
    Header header;
    ClockFields start;
    ClockFields end;
    switch (scanHeader(line, header, start, end)) {
        case HeaderScanner::Result::header:
            return header;
        case HeaderScanner::Result::none:
            return std::nullopt;
        case HeaderScanner::Result::undecided:
            break;
    }
    return matchHeaderByPatterns(line);
}

std::optional<Header> CombinedTxtParser::matchHeaderByPatterns(std::string_view line) const {
    if (auto a = matchLine(*headerRegexA_, line))
        return Header{a->group(1), std::nullopt, a->group(2), a->group(3)};
    if (auto b = matchLine(*headerRegexB_, line)) return Header{b->group(1), b->group(2), b->group(3), {}};
    return std::nullopt;
}

std::vector<TranscriptSegment> CombinedTxtParser::parseText(std::string_view content,
                                                            SourceTrack sourceTrack) const {
    Lines lines(content, false);
    return parseLines(lines, sourceTrack);
}

std::vector<TranscriptSegment> CombinedTxtParser::parseLines(Lines& lines, SourceTrack sourceTrack) const {
    std::vector<TranscriptSegment> segments;
    // Room for every possible segment, so the list is never moved as it grows.
    segments.reserve(lines.brackets());
    // A segment without a written end ends where the next one starts, else thirty seconds on.
    std::size_t waitingForEnd = 0;
    bool waiting = false;
    OpenBlock block;
    const auto closeBlock = [&] {
        if (!block.isOpen()) return;
        block.closeInto(segments, sourceTrack);
        if (waiting) segments[waitingForEnd].endTime = segments.back().startTime;
        waiting = !block.hasEndTime();
        waitingForEnd = segments.size() - 1;
    };

    int lineNumber = 0;
    std::string_view line;
    while (lines.nextLine(line)) {
        ++lineNumber;
        // Only a line starting with "[" can be a header.
        if (line.starts_with('[')) {
            Header header;
            ClockFields startFields;
            ClockFields endFields;
            const auto scanned = scanHeader(line, header, startFields, endFields);
            std::optional<Header> matched;
            if (scanned == HeaderScanner::Result::undecided) matched = matchHeaderByPatterns(line);
            if (scanned == HeaderScanner::Result::header || matched) {
                // Times the scanner read are ASCII digits already; the patterns' are checked.
                const bool scannedTimes = !matched;
                if (matched) header = *matched;
                double start = 0;
                std::optional<double> end;
                if (header.end) {
                    start =
                        scannedTimes ? fullTime(startFields, header.start) : parseTimestampFull(header.start);
                    end = scannedTimes ? fullTime(endFields, *header.end) : parseTimestampFull(*header.end);
                } else {
                    start = scannedTimes ? shortTime(startFields, header.start)
                                         : parseTimestampShort(header.start);
                }
                closeBlock();
                block.open(start, end, header.speaker);
                if (!header.end) block.append(header.text);
                continue;
            }
        }
        if (block.isOpen()) {
            block.append(line);
        } else if (!trimmingWhitespaceAtEnds(line).empty()) {
            throw ParseError::invalidHeader(lineNumber, std::string(line));
        }
    }
    closeBlock();
    if (waiting) segments[waitingForEnd].endTime = segments[waitingForEnd].startTime + kDefaultSegmentSeconds;
    return segments;
}

}  // namespace corvane
