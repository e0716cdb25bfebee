#include "recording/RecordingFormatters.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace corvane {
namespace {

// snprintf follows LC_NUMERIC; the texts must not, so the decimal separator is fixed after
// formatting instead of switching the process locale.
std::string formatted(const char* pattern, double value) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, pattern, value);
    std::string text(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    for (auto& c : text) {
        if (c == ',') c = '.';
    }
    return text;
}

}  // namespace

std::string formatPercent(double fraction) {
    return formatted("%.1f%%", fraction * 100);
}

std::string formatLevel(double level) {
    return formatted("%.3f", level);
}

std::string formatSeconds(double seconds) {
    return formatted("%.1fs", seconds);
}

std::string formatWholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return "0";
    return std::to_string(static_cast<std::int64_t>(std::round(seconds)));
}

}  // namespace corvane
