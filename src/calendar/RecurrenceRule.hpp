#pragma once
// An RRULE read into its parts, and the wall-clock times it yields (seconds since 1970-01-01
// of local time), free of any zone: the caller places them in the event's zone and applies
// UNTIL there, since UNTIL may be an instant, a local time or a date.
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
    // Yearly rules only: days of the year (1…366, or -1 for the last) and weeks of the year
    // (1…53, or -1 for the last; week 1 is the first with four days of the year).
    std::vector<int> byYearDay;
    std::vector<int> byWeekNo;
    unsigned byMonthMask = 0;  // bit m for month m (1…12)
    std::vector<int> bySetPos;
    // Times of day; an empty list takes DTSTART's hour, minute or second.
    std::vector<int> byHour;
    std::vector<int> byMinute;
    std::vector<int> bySecond;
    unsigned weekStart = 1;  // Monday
    // SKIP (RSCALE=GREGORIAN only): what becomes of a month day that a month lacks, such as the
    // 31st of a short month or 29 February: left out, or moved to the day before or after.
    enum class Skip { omit, backward, forward };
    Skip skip = Skip::omit;
};

// A rule read, or the reason it cannot be expanded (the part it uses that is not supported or
// not valid), for the log; `leniency` names what was read although RFC 5545 does not allow it
// (spaces in a list), also for the log.
struct RuleReading {
    std::optional<RecurrenceRule> rule;
    std::string refusal;
    std::string leniency;
};
RuleReading readRecurrenceRule(std::string_view text);
// A rule refused or read leniently is named in the log once per process, not on every poll:
// "<kind> not supported (<refusal>): <rule> of <owner>; <whenRefused>".
void logRuleReading(const RuleReading& reading, std::string_view ruleText, std::string_view kind,
                    const std::string& owner, std::string_view whenRefused);

// Calls `each` with the local times of the rule's occurrences, in order, from `startLocal`
// (DTSTART, which counts only when the rule yields it) until `each` returns false or the days
// pass `throughDay`. COUNT is applied here; without it the walk starts near `fromDay`.
void forEachRecurrenceStart(const RecurrenceRule& rule, std::int64_t startLocal, std::int64_t fromDay,
                            std::int64_t throughDay, const std::function<bool(std::int64_t)>& each);

}  // namespace corvane::CalDAVCalendarParser
