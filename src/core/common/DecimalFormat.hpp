#pragma once
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// `value` with exactly `digits` decimals ("%.1f"), always with a point: to_chars ignores the
// locale that the interface sets.
inline std::string fixedDecimal(double value, int digits) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    return std::string(buffer, result.ptr);
}

// A whole decimal number and nothing else: an optional sign, ASCII digits, within 64 bits. No
// space, fraction, unit or second sign is read past, so "42 min" and "4.5" are not numbers.
inline std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace corvane
