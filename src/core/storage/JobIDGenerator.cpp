/*
 * Draws random ids and shortens long ones for display, measuring in UTF-8 characters so that a cut
 * does not split one.
 */
#include "core/storage/JobIDGenerator.hpp"

#include "core/common/SecureRandom.hpp"

namespace corvane::JobIDGenerator {
namespace {

// Counts and cuts by characters, not bytes: ids from older data may hold any UTF-8.
bool isContinuationByte(char c) {
    // In UTF-8 "é" is C3 A9; A9 matches this pattern, so only C3 is counted.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if (!isContinuationByte(c)) ++count;
    return count;
}

}  // namespace

std::string make(std::size_t length) {
    std::string id;
    id.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        id.push_back(alphabet[secureRandomBelow(static_cast<std::uint32_t>(alphabet.size()))]);
    return id;
}

std::string compactDisplay(std::string_view identifier, std::size_t length) {
    // Dashes count here, so an id that fits keeps them.
    if (characterCount(identifier) <= length) return std::string(identifier);
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < identifier.size(); ++i) {
        const char c = identifier[i];
        if (c == '-') continue;
        if (!isContinuationByte(c)) {
            // Stops only at the start of the next character, so the last one keeps its trailing
            // bytes. "ab-cd-ef" cut to 4 gives "abcd".
            if (characters == length) break;
            ++characters;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace corvane::JobIDGenerator
