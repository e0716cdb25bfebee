#include "core/common/Unicode.hpp"

#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane {
namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

[[noreturn]] void icuFailure(const char* step, UErrorCode status) {
    throw std::runtime_error(std::string("ICU ") + step + " failed: " + u_errorName(status));
}

int32_t icuLength(std::string_view utf8) {
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long for ICU");
    return static_cast<int32_t>(utf8.size());
}

// Byte offsets of every boundary of one kind (characters now; words and sentences use the
// same iterator), ending with the text's size.
std::vector<std::size_t> boundariesOf(UBreakIteratorType type, std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextCloser> text(utext_openUTF8(nullptr, utf8.data(), icuLength(utf8), &status));
    if (U_FAILURE(status)) icuFailure("utext_openUTF8", status);
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> it(ubrk_open(type, "", nullptr, 0, &status));
    if (U_FAILURE(status)) icuFailure("ubrk_open", status);
    ubrk_setUText(it.get(), text.get(), &status);
    if (U_FAILURE(status)) icuFailure("ubrk_setUText", status);

    // Over UTF-8 text the iterator's native indexes are byte offsets.
    std::vector<std::size_t> boundaries;
    for (int32_t pos = ubrk_first(it.get()); pos != UBRK_DONE; pos = ubrk_next(it.get()))
        boundaries.push_back(static_cast<std::size_t>(pos));
    if (boundaries.empty() || boundaries.back() != utf8.size()) boundaries.push_back(utf8.size());
    return boundaries;
}

}  // namespace

bool Unicode::isValidUTF8(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = icuLength(utf8);
    for (int32_t i = 0; i < length;) {
        // Runs of ASCII, the bulk of most texts, go eight bytes at a time.
        std::uint64_t word = 0;
        if (length - i >= 8 && (std::memcpy(&word, bytes + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::vector<std::size_t> Unicode::graphemeBoundaries(std::string_view utf8) {
    return boundariesOf(UBRK_CHARACTER, utf8);
}

std::size_t Unicode::graphemeCount(std::string_view utf8) {
    return graphemeBoundaries(utf8).size() - 1;
}

std::string_view Unicode::prefixGraphemes(std::string_view utf8, std::size_t count) {
    const auto boundaries = graphemeBoundaries(utf8);
    return utf8.substr(0, boundaries[std::min(count, boundaries.size() - 1)]);
}

std::string_view Unicode::prefixGraphemesWithinBytes(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) return utf8;
    const auto boundaries = graphemeBoundaries(utf8);
    const auto past = std::upper_bound(boundaries.begin(), boundaries.end(), maxBytes);
    return utf8.substr(0, *std::prev(past));
}

std::optional<Unicode::Decoded> Unicode::decodeAt(std::string_view utf8, std::size_t offset) {
    if (offset >= utf8.size()) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    auto i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(bytes, i, icuLength(utf8), c);
    if (c < 0) c = 0xFFFD;
    return Decoded{static_cast<char32_t>(c), static_cast<std::size_t>(i)};
}

bool Unicode::isWhitespace(char32_t codePoint) {
    return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

std::string_view Unicode::trimWhitespace(std::string_view utf8) {
    std::size_t begin = 0;
    while (const auto decoded = decodeAt(utf8, begin)) {
        if (!isWhitespace(decoded->codePoint)) break;
        begin = decoded->next;
    }
    // Walk forward and remember where the last non-space ended: UTF-8 is not safe to step
    // backwards through when it may be malformed.
    std::size_t end = begin;
    std::size_t offset = begin;
    while (const auto decoded = decodeAt(utf8, offset)) {
        if (!isWhitespace(decoded->codePoint)) end = decoded->next;
        offset = decoded->next;
    }
    return utf8.substr(begin, end - begin);
}

bool Unicode::isControl(char32_t codePoint) {
    return u_charType(static_cast<UChar32>(codePoint)) == U_CONTROL_CHAR;
}

bool Unicode::isFormat(char32_t codePoint) {
    return u_charType(static_cast<UChar32>(codePoint)) == U_FORMAT_CHAR;
}

bool Unicode::extendsPreviousCharacter(char32_t codePoint) {
    const auto property =
        u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return property == U_GCB_EXTEND || property == U_GCB_ZWJ;
}

bool Unicode::isLineSeparator(char32_t codePoint) {
    const auto type = u_charType(static_cast<UChar32>(codePoint));
    return type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string Unicode::lowercased(std::string_view utf8) {
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool Unicode::containsIgnoringCase(std::string_view text, std::string_view piece) {
    auto folded = [](std::string_view utf8) {
        auto out = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), icuLength(utf8)));
        out.foldCase(U_FOLD_CASE_DEFAULT);
        return out;
    };
    const auto foldedPiece = folded(piece);
    return foldedPiece.isEmpty() || folded(text).indexOf(foldedPiece) >= 0;
}

std::string Unicode::validUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), icuLength(bytes))).toUTF8String(out);
    return out;
}

}  // namespace corvane
