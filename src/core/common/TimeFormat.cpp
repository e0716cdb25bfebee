#include "core/common/TimeFormat.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <optional>
#include <sstream>

namespace corvane {
namespace {

std::string offsetText(std::chrono::seconds offset) {
    if (offset.count() == 0) return "Z";
    const auto total = std::abs(offset.count());
    const auto hours = static_cast<unsigned>(total / 3600);
    const auto minutes = static_cast<unsigned>((total % 3600) / 60);
    if (hours > 99) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%c%02u:%02u", offset.count() < 0 ? '-' : '+', hours, minutes);
        return buffer;
    }
    return {offset.count() < 0 ? '-' : '+',        static_cast<char>('0' + hours / 10),
            static_cast<char>('0' + hours % 10),   ':',
            static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10)};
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

namespace {

// "YYYY-MM-DDTHH:MM:SS" of a count of seconds since the epoch of a clock whose days start at
// midnight (the system clock, or local time); none outside years 0 to 9999, which the stream
// writes instead. Plain arithmetic: every date of every job goes through it on each save and
// on each page of the local API.
// Writes the 19 characters into `out`; false outside years 0 to 9999.
bool writeDateTimeDigits(std::chrono::sys_seconds seconds, char* out) {
    const auto days = std::chrono::floor<date::days>(seconds);
    const date::year_month_day ymd{days};
    const date::hh_mm_ss<std::chrono::seconds> clock{seconds - days};
    const int year = static_cast<int>(ymd.year());
    if (year < 0 || year > 9999) return false;
    const auto two = [&](std::size_t at, unsigned value) {
        out[at] = static_cast<char>('0' + value / 10);
        out[at + 1] = static_cast<char>('0' + value % 10);
    };
    two(0, static_cast<unsigned>(year / 100));
    two(2, static_cast<unsigned>(year % 100));
    out[4] = '-';
    two(5, static_cast<unsigned>(ymd.month()));
    out[7] = '-';
    two(8, static_cast<unsigned>(ymd.day()));
    out[10] = 'T';
    two(11, static_cast<unsigned>(clock.hours().count()));
    out[13] = ':';
    two(14, static_cast<unsigned>(clock.minutes().count()));
    out[16] = ':';
    two(17, static_cast<unsigned>(clock.seconds().count()));
    return true;
}

std::optional<std::string> dateTimeDigits(std::chrono::sys_seconds seconds) {
    std::string out(19, '\0');
    if (!writeDateTimeDigits(seconds, out.data())) return std::nullopt;
    return out;
}

}  // namespace

std::string formatISO8601(TimePoint time, const date::time_zone* zone) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto info = zone->get_info(seconds);
    const auto local = seconds + info.offset;
    auto digits = dateTimeDigits(local);
    if (!digits) return date::format("%Y-%m-%dT%H:%M:%S", local) + offsetText(info.offset);
    return *digits + offsetText(info.offset);
}

std::string formatISO8601UTC(TimePoint time) {
    std::string out;
    appendISO8601UTC(out, time);
    return out;
}

void appendISO8601UTC(std::string& out, TimePoint time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    char digits[20];
    if (!writeDateTimeDigits(seconds, digits)) {
        out += date::format("%Y-%m-%dT%H:%M:%SZ", seconds);
        return;
    }
    digits[19] = 'Z';
    out.append(digits, sizeof digits);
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

namespace {

// The form every stored date has ("2026-12-14T13:15:38", each field its full width and in
// range), read without a stream; anything else is left to the general reader.
std::optional<date::sys_seconds> parseCanonicalDateTime(std::string_view text) {
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t width) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + width; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return value;
    };
    const date::year_month_day ymd{date::year{static_cast<int>(number(0, 4))}, date::month{number(5, 2)},
                                   date::day{number(8, 2)}};
    const unsigned hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
    if (!ymd.ok() || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    return date::sys_days{ymd} + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
           std::chrono::seconds(seconds);
}

// Each field of "%Y-%m-%dT%H:%M:%S" starts with a digit and runs to its separator. date's parser
// rounds the seconds it read before it looks at its failure, so seconds that start with a sign,
// a space or a bracket would have it convert an unset value; a signed year is no stored form.
bool hasDigitFields(std::string_view text) {
    static constexpr std::string_view separators = "--T::";
    std::size_t at = 0;
    for (std::size_t field = 0; field <= separators.size(); ++field) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (field == separators.size()) break;
        if (at >= text.size() || text[at] != separators[field]) return false;
        ++at;
    }
    return true;
}

// date's parser leaves a local unset on paths where it also sets failbit; GCC cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<date::sys_seconds> parseDateTimeLeniently(std::string_view text) {
    if (!hasDigitFields(text)) return std::nullopt;
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    date::sys_seconds base;
    in >> date::parse("%Y-%m-%dT%H:%M:%S", base);
    if (in.fail()) return std::nullopt;
    return base;
}
#pragma GCC diagnostic pop

}  // namespace

std::optional<TimePoint> parseISO8601(std::string_view text) {
    // Date and time first, then an optional fraction, then the zone.
    if (text.size() < 19) return std::nullopt;
    auto parsedBase = parseCanonicalDateTime(text.substr(0, 19));
    if (!parsedBase) parsedBase = parseDateTimeLeniently(text.substr(0, 19));
    if (!parsedBase) return std::nullopt;
    const date::sys_seconds base = *parsedBase;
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
