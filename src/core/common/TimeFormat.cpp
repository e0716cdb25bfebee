#include "core/common/TimeFormat.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <cstdlib>
#include <locale>
#include <sstream>

namespace corvane {
namespace {

std::string offsetText(std::chrono::seconds offset) {
    if (offset.count() == 0) return "Z";
    const char sign = offset.count() < 0 ? '-' : '+';
    const auto total = std::abs(offset.count());
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld", sign, static_cast<long long>(total / 3600),
                  static_cast<long long>((total % 3600) / 60));
    return buffer;
}

}  // namespace

const date::time_zone* currentTimeZone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view name(tz);
        if (name.front() == ':') name.remove_prefix(1);
        try {
            return date::locate_zone(name);
        } catch (const std::exception&) {
        }
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return date::locate_zone("UTC");
    }
}

std::string formatISO8601(TimePoint time, const date::time_zone* zone) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto info = zone->get_info(seconds);
    const auto local = seconds + info.offset;
    return date::format("%Y-%m-%dT%H:%M:%S", local) + offsetText(info.offset);
}

std::string formatISO8601UTC(TimePoint time) {
    return date::format("%Y-%m-%dT%H:%M:%SZ", std::chrono::floor<std::chrono::seconds>(time));
}

std::string formatISO8601UTCMilliseconds(TimePoint time) {
    return date::format(std::locale::classic(), "%Y-%m-%dT%H:%M:%SZ",
                        std::chrono::floor<std::chrono::milliseconds>(time));
}

std::string formatTime(TimePoint time, const date::time_zone* zone, const char* pattern) {
    const auto zoned = date::make_zoned(zone, std::chrono::floor<std::chrono::seconds>(time));
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << date::format(std::locale::classic(), pattern, zoned);
    return out.str();
}

std::string formatTimeUTC(TimePoint time, const char* pattern) {
    return date::format(std::locale::classic(), pattern, std::chrono::floor<std::chrono::seconds>(time));
}

std::optional<TimePoint> parseISO8601(std::string_view text) {
    // Date and time first, then an optional fraction, then the zone.
    if (text.size() < 19) return std::nullopt;
    std::istringstream in{std::string(text.substr(0, 19))};
    in.imbue(std::locale::classic());
    date::sys_seconds base;
    in >> date::parse("%Y-%m-%dT%H:%M:%S", base);
    if (in.fail()) return std::nullopt;
    std::string_view rest = text.substr(19);
    std::chrono::nanoseconds fraction{0};
    if (!rest.empty() && (rest.front() == '.' || rest.front() == ',')) {
        rest.remove_prefix(1);
        long long scale = 100'000'000;
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            fraction += std::chrono::nanoseconds((rest[digits] - '0') * scale);
            scale /= 10;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        rest.remove_prefix(digits);
    }
    std::chrono::seconds offset{0};
    if (rest == "Z" || rest == "z") {
    } else if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
        std::string digits;
        for (char c : rest.substr(1))
            if (c != ':') digits.push_back(c);
        if (digits.size() != 4 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const int hours = std::stoi(digits.substr(0, 2)), minutes = std::stoi(digits.substr(2, 2));
        offset = std::chrono::hours(hours) + std::chrono::minutes(minutes);
        if (rest[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // A date the time type cannot hold (about 1678 to 2262) is refused, not wrapped into another.
    const std::chrono::seconds seconds = base.time_since_epoch() - offset;
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()) -
                           std::chrono::seconds(1);
    if (seconds > limit || seconds < -limit) return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(seconds) +
                     std::chrono::duration_cast<TimePoint::duration>(fraction));
}

}  // namespace corvane
