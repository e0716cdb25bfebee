/*
 * Trims and lower-cases UTF-8 text with ICU. Trimming decodes one character at a time inwards from
 * each end and returns a copy of what lies between; lower-casing goes through ICU's UTF-16 string
 * and back.
 */
#include "core/common/PlainText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace corvane {
namespace {

// Ill-formed bytes count as text, never as white space, so nothing unexpected is cut off.
bool isWhitespaceAt(std::string_view text, std::size_t offset, std::size_t& next) {
    // ICU's macros take 32-bit offsets, so the text's length has to fit in int32_t.
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    next = static_cast<std::size_t>(i);
    return c >= 0 && u_isUWhiteSpace(c);
}

// Mirror of isWhitespaceAt: decodes the character that ends just before `end` and reports where it
// starts.
bool isWhitespaceBefore(std::string_view text, std::size_t end, std::size_t& previous) {
    int32_t i = static_cast<int32_t>(end);
    UChar32 c = 0;
    U8_PREV(text.data(), 0, i, c);
    previous = static_cast<std::size_t>(i);
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    std::size_t next = 0;
    while (begin < text.size() && isWhitespaceAt(text, begin, next)) begin = next;
    // For text that is all white space begin is already at the end, so the second loop does not
    // run and the result is empty.
    std::size_t end = text.size();
    std::size_t previous = 0;
    while (end > begin && isWhitespaceBefore(text, end, previous)) end = previous;
    return std::string(text.substr(begin, end - begin));
}

std::string unicodeLowercased(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps "I" mapping to "i" even where the user's language is Turkish.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace corvane
