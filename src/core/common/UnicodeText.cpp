#include "core/common/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "core/common/Unicode.hpp"

namespace corvane {
namespace {

// Visible ASCII at both ends, the common case, leaves nothing to trim.
bool isVisibleASCII(char c) {
    return c > 0x20 && c < 0x7F;
}

bool mayHoldLineTerminator(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const std::uint64_t below0E = (word - kOnes * 0x0E) & ~word & kHighBits;
    return ((word & kHighBits) | below0E) != 0;
}

bool isLineTerminator(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <typename Predicate>
std::string_view trimming(std::string_view text, Predicate keepOut) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !keepOut(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !keepOut(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

bool UnicodeLineReader::next(std::string_view& line) {
    if (position_ >= text_.size()) return false;
    const auto* s = reinterpret_cast<const uint8_t*>(text_.data());
    const int64_t length = static_cast<int64_t>(text_.size());
    const int64_t lineStart = static_cast<int64_t>(position_);
    int64_t i = lineStart;
    while (i < length) {
        // Eight bytes at a time past printable ASCII: only a byte below 0x0E or above 0x7F can
        // be, or begin, a line terminator.
        std::uint64_t word = 0;
        if (length - i >= 8 && (std::memcpy(&word, s + i, 8), !mayHoldLineTerminator(word))) {
            i += 8;
            continue;
        }
        const int64_t here = i;
        UChar32 c = 0;
        if (s[i] < 0x80) {
            c = s[i++];
            if (c > 0x0D || c < 0x0A) continue;
        } else {
            U8_NEXT(s, i, length, c);
        }
        if (isLineTerminator(c)) {
            line =
                text_.substr(static_cast<std::size_t>(lineStart), static_cast<std::size_t>(here - lineStart));
            position_ = static_cast<std::size_t>(i);
            return true;
        }
    }
    line = text_.substr(static_cast<std::size_t>(lineStart));
    position_ = text_.size();
    return true;
}

std::vector<std::string_view> splitUnicodeLines(std::string_view text) {
    std::vector<std::string_view> lines;
    UnicodeLineReader reader(text);
    std::string_view line;
    while (reader.next(line)) lines.push_back(line);
    return lines;
}

bool isHorizontalWhitespace(char32_t c) {
    return c == 0x09 || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimmingWhitespaceAtEnds(std::string_view text) {
    if (!text.empty() && isVisibleASCII(text.front()) && isVisibleASCII(text.back())) return text;
    return trimming(text, [](char32_t c) { return Unicode::isWhitespace(c); });
}

std::string_view trimmingHorizontalWhitespace(std::string_view text) {
    if (!text.empty() && isVisibleASCII(text.front()) && isVisibleASCII(text.back())) return text;
    return trimming(text, isHorizontalWhitespace);
}

}  // namespace corvane
