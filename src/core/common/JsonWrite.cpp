/*
 * Writes one JSON string literal straight into a caller's buffer. Text is scanned once: a word
 * test skips eight harmless bytes at a time, a decoder checks each non-ASCII character, and runs
 * of unchanged bytes are copied in bulk between escapes. On ill-formed UTF-8 the buffer is cut
 * back to its earlier length.
 */
#include "core/common/JsonWrite.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

// Eight bytes that a JSON string holds as they are: no control character, quote, backslash
// or byte outside ASCII.
bool isPlainJSONWord(std::uint64_t word) {
    // Both tests subtract from every byte at once; a borrow can wrongly mark a neighbour only
    // after a byte that really matched, so zero or non-zero is still exact. 0x1F - 0x20 wraps to
    // 0xFF and sets the high bit, 0x20 - 0x20 gives 0 and does not.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const auto hasByteBelow = [&](std::uint64_t w, std::uint64_t n) {
        return (w - kOnes * n) & ~w & kHighBits;
    };
    // XOR with a repeated character turns a matching byte into zero, which this then finds.
    const auto hasZeroByte = [&](std::uint64_t w) { return (w - kOnes) & ~w & kHighBits; };
    return ((word & kHighBits) | hasByteBelow(word, 0x20) | hasZeroByte(word ^ (kOnes * '"')) |
            hasZeroByte(word ^ (kOnes * '\\'))) == 0;
}

}  // namespace

// Checked and escaped in one pass, eight plain bytes at a time.
bool appendJSONString(std::string& out, std::string_view text) {
    const std::size_t restoreTo = out.size();
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    out += '"';
    // Bytes from runStart up to i are checked but not yet copied.
    std::int64_t runStart = 0;
    std::int64_t i = 0;
    while (i < length) {
        std::uint64_t word = 0;
        // memcpy because bytes + i may not be aligned for a 64-bit read.
        if (length - i >= 8 && (std::memcpy(&word, bytes + i, 8), isPlainJSONWord(word))) {
            i += 8;
            continue;
        }
        const std::uint8_t c = bytes[i];
        if (c >= 0x80) {
            UChar32 codePoint = 0;
            // Moves i past the whole sequence and leaves codePoint negative when it is ill-formed.
            U8_NEXT(bytes, i, length, codePoint);
            if (codePoint < 0) {
                out.resize(restoreTo);
                return false;
            }
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // The pending run goes out first, then runStart skips the byte that is replaced by its
        // escape.
        out.append(text.data() + runStart, static_cast<std::size_t>(i - runStart));
        runStart = ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
        }
    }
    out.append(text.data() + runStart, static_cast<std::size_t>(length - runStart));
    out += '"';
    return true;
}

}  // namespace corvane
