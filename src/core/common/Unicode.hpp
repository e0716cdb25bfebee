#pragma once
// Text rules that bytes cannot answer (what a reader sees as one character, which code
// points are controls), taken from ICU so that every script and emoji is treated alike.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class Unicode {
  public:
    Unicode() = delete;

    // True when the bytes are well-formed UTF-8 (no stray, overlong or surrogate sequences).
    static bool isValidUTF8(std::string_view utf8);

    // Byte offsets at which the extended grapheme clusters of `utf8` begin, followed by the
    // text's size; empty text gives {0}.
    static std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);
    static std::size_t graphemeCount(std::string_view utf8);
    // The first `count` user-perceived characters (all of the text when it has fewer).
    static std::string_view prefixGraphemes(std::string_view utf8, std::size_t count);
    // The longest run of whole grapheme clusters from the start that fits in `maxBytes`.
    static std::string_view prefixGraphemesWithinBytes(std::string_view utf8, std::size_t maxBytes);

    // The code point at `offset` and the offset after it; none at the end. A malformed
    // sequence reads as U+FFFD and is stepped over whole.
    struct Decoded {
        char32_t codePoint;
        std::size_t next;
    };
    static std::optional<Decoded> decodeAt(std::string_view utf8, std::size_t offset);

    // The White_Space property: spaces of every script, tabs and line breaks.
    static bool isWhitespace(char32_t codePoint);
    // The text without leading and trailing white space (by the property above).
    static std::string_view trimWhitespace(std::string_view utf8);

    // Full Unicode lower-casing, independent of the user's locale.
    static std::string lowercased(std::string_view utf8);
    // Whether `text` holds `piece` when both are case-folded (full folding, so "STRASSE"
    // holds "straße"); the empty piece is held by every text.
    static bool containsIgnoringCase(std::string_view text, std::string_view piece);
    // The bytes as well-formed UTF-8, each ill-formed sequence replaced by U+FFFD.
    static std::string validUTF8(std::string_view bytes);

    // General category Cc (C0 and C1 controls, DEL).
    static bool isControl(char32_t codePoint);
    // General category Cf: invisible characters that steer how text is shown, such as the
    // bidirectional overrides and isolates, soft hyphen, zero-width joiners, tags.
    static bool isFormat(char32_t codePoint);
    // Whether the character belongs to the one before it in a user-perceived character
    // (grapheme break property Extend or ZWJ): combining marks, the emoji joiner, tags.
    static bool extendsPreviousCharacter(char32_t codePoint);
    // The line and paragraph separators of Unicode, beside the controls that break lines.
    static bool isLineSeparator(char32_t codePoint);
    // Every character that ends a line for some reader: LF, VT, FF, CR, NEL, LS and PS.
    static bool isLineBreak(char32_t codePoint) {
        return (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
               codePoint == 0x2029;
    }
};

}  // namespace corvane
