#pragma once
#include <charconv>
#include <string>

namespace corvane {

// `value` with exactly `digits` decimals ("%.1f"), always with a point: to_chars ignores the
// locale that the interface sets.
inline std::string fixedDecimal(double value, int digits) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    return std::string(buffer, result.ptr);
}

}  // namespace corvane
