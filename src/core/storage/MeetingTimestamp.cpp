/*
 * Turns times into minute stamps and stamps back into times, with both localMinute overloads
 * counting wall-clock minutes on one scale so that names and times compare as plain integers.
 * Parsing goes through the name overload first, and only then does the zone turn that local minute
 * into a moment.
 */
#include "core/storage/MeetingTimestamp.hpp"

#include <date/tz.h>

#include "core/common/TimeFormat.hpp"

namespace corvane::MeetingTimestamp {

std::string format(std::chrono::system_clock::time_point time, const date::time_zone* zone) {
    return formatTime(time, zone, "%Y-%m-%d_%H-%M");
}

std::optional<std::int64_t> localMinute(std::string_view name) {
    // Read by hand: every refresh reads a hundred names and matches hundreds of jobs.
    static constexpr std::string_view shape = "dddd-dd-dd_dd-dd";
    // Keeps every index below in range; text after the stamp is ignored.
    if (name.size() < length) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = name[i];
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t width) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + width; ++i)
            value = value * 10 + static_cast<unsigned>(name[i] - '0');
        return value;
    };
    const date::year_month_day day{date::year{static_cast<int>(number(0, 4))}, date::month{number(5, 2)},
                                   date::day{number(8, 2)}};
    const unsigned hours = number(11, 2), minutes = number(14, 2);
    // Digits alone let 2023-02-29 or month 13 through, so ok() must pass before the conversion to
    // days.
    if (!day.ok() || hours > 23 || minutes > 59) return std::nullopt;
    const auto days = date::sys_days{day}.time_since_epoch();
    // "1970-01-02_01-30" gives 1440 + 60 + 30 = 1530.
    return std::chrono::duration_cast<std::chrono::minutes>(days).count() + hours * 60 + minutes;
}

std::int64_t localMinute(std::chrono::system_clock::time_point time, const date::time_zone* zone) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    // The offset is the one in force at that very second, daylight saving included.
    const auto local = seconds + zone->get_info(seconds).offset;
    // Floor, not truncation: 90 seconds before the epoch is minute -2, as its stamp reads 23:58.
    return std::chrono::floor<std::chrono::minutes>(local.time_since_epoch()).count();
}

std::optional<std::chrono::system_clock::time_point> parse(std::string_view name,
                                                           const date::time_zone* zone) {
    const auto minute = localMinute(name);
    if (!minute) return std::nullopt;
    const date::local_time<std::chrono::minutes> local{std::chrono::minutes(*minute)};
    try {
        return zone->to_sys(local, date::choose::earliest);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace corvane::MeetingTimestamp
