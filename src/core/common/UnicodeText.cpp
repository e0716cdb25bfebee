/*
 * Walks UTF-8 text one code point at a time with ICU's macros and hands back views into the
 * caller's buffer, so nothing is copied and that buffer must outlive the results. The list
 * splitter is a plain loop over the reader, whose position is the only state kept between lines.
 * Both trimmers share one template and differ just in the predicate.
 */
#include "core/common/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "core/common/Unicode.hpp"

namespace corvane {
namespace {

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
        // An ill-formed sequence decodes to a negative c and ends the trim, so damaged bytes stay
        // in the result.
        if (c < 0 || !keepOut(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    // The bound is begin, not 0, so text made only of matching characters comes out empty.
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
        const int64_t here = i;
        UChar32 c = 0;
        if (s[i] < 0x80) {
            c = s[i++];
            // An ASCII byte is a whole code point, so ordinary letters skip both the decoding and
            // the terminator test.
            if (c > 0x0D || c < 0x0A) continue;
        } else {
            U8_NEXT(s, i, length, c);
        }
        if (isLineTerminator(c)) {
            // The line stops at here, before the terminator, while i is already past it: "a\r\nb"
            // gives "a", "" and "b".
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
    return trimming(text, [](char32_t c) { return Unicode::isWhitespace(c); });
}

std::string_view trimmingHorizontalWhitespace(std::string_view text) {
    return trimming(text, isHorizontalWhitespace);
}

}  // namespace corvane
