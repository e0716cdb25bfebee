#pragma once
// An RRULE read into its parts, and the calendar days it yields. The days are wall-clock dates
// (days since 1970-01-01), free of any zone: the caller places them in the event's zone and
// applies UNTIL there, since UNTIL may be an instant, a local time or a date.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::CalDAVCalendarParser {

struct RecurrenceRule {
    enum class Frequency { daily, weekly, monthly, yearly };
    struct WeekdayNumber {
        int ordinal = 0;       // 0: every such weekday of the period; 2: the second; -1: the last
        unsigned weekday = 0;  // 0 for Sunday … 6 for Saturday
    };
    // UNTIL as written: an instant (a UTC time), a wall-clock time in the event's zone, or a day.
    struct Until {
        enum class Kind { instant, local, date };
        Kind kind = Kind::instant;
        std::int64_t value = 0;  // seconds since 1970, or days since 1970 for a date
    };

    Frequency frequency = Frequency::daily;
    std::int64_t interval = 1;
    std::optional<std::int64_t> count;
    std::optional<Until> until;
    std::vector<WeekdayNumber> byDay;
    std::vector<int> byMonthDay;
    unsigned byMonthMask = 0;  // bit m for month m (1…12)
    std::vector<int> bySetPos;
    unsigned weekStart = 1;  // Monday
};

// A rule read, or the reason it cannot be expanded (the part it uses that is not supported or
// not valid), for the log.
struct RuleReading {
    std::optional<RecurrenceRule> rule;
    std::string refusal;
};
RuleReading readRecurrenceRule(std::string_view text);

// Calls `each` with the days of the rule's occurrences, in order, from `startDay` (the day of
// DTSTART, which counts only when the rule yields it) until `each` returns false or the days
// pass `throughDay`. COUNT is applied here; without it the walk starts near `fromDay`.
void forEachRecurrenceDay(const RecurrenceRule& rule, std::int64_t startDay, std::int64_t fromDay,
                          std::int64_t throughDay, const std::function<bool(std::int64_t)>& each);

}  // namespace corvane::CalDAVCalendarParser
