// RFC 5545 §3.3.10 for the rule parts calendars write: each period of the frequency yields a
// set of days (expanded by BYYEARDAY, BYWEEKNO, BYMONTHDAY and BYDAY, limited by BYMONTH), each day the times
// of BYHOUR, BYMINUTE and BYSECOND, BYSETPOS picks from that set, and COUNT counts what remains from DTSTART
// on. RSCALE=GREGORIAN (RFC 7529) is the same rule, with SKIP for the month days a month lacks.
// Anything else is refused by name, so the caller never lists a wrong series.
#include "calendar/RecurrenceRule.hpp"

#include <date/date.h>

#include <algorithm>
#include <charconv>

#include "calendar/ICalendarText.hpp"
#include "core/logging/LoggingService.hpp"

namespace corvane::CalDAVCalendarParser {
namespace {

// Beyond this many periods a walk stops: a daily rule with COUNT from three centuries back.
constexpr std::int64_t kMostPeriods = 120'000;
// An interval this large leaves only the first period inside the years a clock can hold.
constexpr std::int64_t kLargestInterval = 1'000'000;
constexpr int kLatestYear = 9'999;
// More times a day than any meeting series has (every quarter of an hour): a rule asking for
// more would multiply the occurrences of a year beyond what a poll should build.
constexpr std::size_t kMostTimesADay = 96;
constexpr std::int64_t kSecondsPerDay = 86'400;

constexpr std::string_view kWeekdayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    return value / divisor - ((value % divisor != 0) && ((value < 0) != (divisor < 0)));
}

unsigned weekdayOf(std::int64_t day) {
    return static_cast<unsigned>(((day + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
}

std::int64_t dayNumber(int year, unsigned month, unsigned day) {
    return date::sys_days(date::year{year} / date::month{month} / date::day{day}).time_since_epoch().count();
}

unsigned daysInMonth(int year, unsigned month) {
    return static_cast<unsigned>((date::year{year} / date::month{month} / date::last).day());
}

std::optional<std::int64_t> integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<unsigned> weekdayFromCode(std::string_view code) {
    for (unsigned i = 0; i < 7; ++i) {
        if (code == kWeekdayCodes[i]) return i;
    }
    return std::nullopt;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// `text` without the spaces and tabs around it; `spaced` is set when there were any.
std::string_view unspaced(std::string_view text, bool& spaced) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    const auto inner =
        first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
    if (inner.size() != text.size()) spaced = true;
    return inner;
}

// Every comma-separated piece read by `read`, without the spaces some writers put after the
// commas; false when one is not valid or none is there.
template <typename Read>
bool readList(std::string_view value, bool& spaced, Read read) {
    bool valid = true;
    bool any = false;
    text::forEachPiece(value, ',', [&](std::string_view piece) {
        any = true;
        if (!read(unspaced(piece, spaced))) valid = false;
    });
    return valid && any;
}

// Numbers from 1 to `largest`, or counted from the end down to -`largest`; never 0.
bool readSignedList(std::string_view value, std::int64_t largest, bool& spaced, std::vector<int>& out) {
    return readList(value, spaced, [&](std::string_view item) {
        const auto number = integer(item);
        if (!number || *number == 0 || *number > largest || *number < -largest) return false;
        out.push_back(static_cast<int>(*number));
        return true;
    });
}

// Numbers from 0 to `largest`: the hours, minutes or seconds of a time of day.
bool readTimeList(std::string_view value, std::int64_t largest, bool& spaced, std::vector<int>& out) {
    return readList(value, spaced, [&](std::string_view item) {
        const auto number = integer(item);
        if (!number || *number < 0 || *number > largest) return false;
        out.push_back(static_cast<int>(*number));
        return true;
    });
}

// The seconds into a day of every time the rule gives a day, sorted.
std::vector<std::int64_t> timesOfDay(const RecurrenceRule& rule, std::int64_t startTimeOfDay) {
    const auto orStart = [](const std::vector<int>& list, std::int64_t fallback) {
        return list.empty() ? std::vector<std::int64_t>{fallback}
                            : std::vector<std::int64_t>(list.begin(), list.end());
    };
    std::vector<std::int64_t> times;
    for (const auto hour : orStart(rule.byHour, startTimeOfDay / 3'600)) {
        for (const auto minute : orStart(rule.byMinute, startTimeOfDay / 60 % 60)) {
            for (const auto second : orStart(rule.bySecond, startTimeOfDay % 60))
                times.push_back(hour * 3'600 + minute * 60 + second);
        }
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

std::optional<RecurrenceRule::Until> readUntil(std::string_view value) {
    using Kind = RecurrenceRule::Until::Kind;
    if (value.size() == 8) {
        if (const auto day = text::parseDate(value)) return RecurrenceRule::Until{Kind::date, *day};
        return std::nullopt;
    }
    if (value.size() == 16 && value.back() == 'Z') {
        if (const auto utc = text::parseDateTime(value.substr(0, 15)))
            return RecurrenceRule::Until{Kind::instant, utc->count()};
        return std::nullopt;
    }
    if (const auto local = text::parseDateTime(value))
        return RecurrenceRule::Until{Kind::local, local->count()};
    return std::nullopt;
}

// The days of [first, last] that BYDAY names; an ordinal counts within that span.
void addWeekdays(const std::vector<RecurrenceRule::WeekdayNumber>& byDay, std::int64_t first,
                 std::int64_t last, std::vector<std::int64_t>& out) {
    for (const auto& entry : byDay) {
        const auto firstSuch = first + (entry.weekday + 7 - weekdayOf(first)) % 7;
        const auto lastSuch = last - (weekdayOf(last) + 7 - entry.weekday) % 7;
        if (entry.ordinal == 0) {
            for (auto day = firstSuch; day <= last; day += 7) out.push_back(day);
        } else if (entry.ordinal > 0) {
            const auto day = firstSuch + 7 * static_cast<std::int64_t>(entry.ordinal - 1);
            if (day <= last) out.push_back(day);
        } else {
            const auto day = lastSuch + 7 * static_cast<std::int64_t>(entry.ordinal + 1);
            if (day >= first) out.push_back(day);
        }
    }
}

bool weekdayListed(const RecurrenceRule& rule, std::int64_t day) {
    const auto weekday = weekdayOf(day);
    return std::any_of(rule.byDay.begin(), rule.byDay.end(),
                       [&](const auto& entry) { return entry.weekday == weekday; });
}

bool monthListed(const RecurrenceRule& rule, unsigned month) {
    return rule.byMonthMask == 0 || (rule.byMonthMask & (1U << month)) != 0;
}

// The day that month day `written` (negative: counted from the end) names in a month. A day
// the month lacks is left out, or, where the rule expands month days and SKIP says so, moved to
// the nearest day that exists: the month's last or the next month's first for a day past the
// end, the previous month's last or the month's first for one before its start. With BYDAY the
// day stays out, as a day that does not exist has no weekday to match.
std::optional<std::int64_t> monthDay(const RecurrenceRule& rule, int year, unsigned month, int written,
                                     bool expanding) {
    const auto length = static_cast<int>(daysInMonth(year, month));
    const auto first = dayNumber(year, month, 1);
    const int day = written > 0 ? written : length + written + 1;
    if (day >= 1 && day <= length) return first + day - 1;
    using Skip = RecurrenceRule::Skip;
    if (!expanding || rule.skip == Skip::omit || !rule.byDay.empty()) return std::nullopt;
    const bool backward = rule.skip == Skip::backward;
    if (day > length) return backward ? first + length - 1 : first + length;
    return backward ? first - 1 : first;
}

// BYMONTHDAY's days of one month, those on a BYDAY weekday when BYDAY is there too; only a
// rule that expands them (`expanding`) moves a missing day.
void addMonthDays(const RecurrenceRule& rule, int year, unsigned month, bool expanding,
                  std::vector<std::int64_t>& out) {
    for (const int written : rule.byMonthDay) {
        const auto day = monthDay(rule, year, month, written, expanding);
        if (day && (rule.byDay.empty() || weekdayListed(rule, *day))) out.push_back(*day);
    }
}

void addMonth(const RecurrenceRule& rule, int year, unsigned month, unsigned startMonthDay,
              std::vector<std::int64_t>& out) {
    if (!rule.byMonthDay.empty()) {
        addMonthDays(rule, year, month, true, out);
    } else if (!rule.byDay.empty()) {
        addWeekdays(rule.byDay, dayNumber(year, month, 1), dayNumber(year, month, daysInMonth(year, month)),
                    out);
    } else if (const auto day = monthDay(rule, year, month, static_cast<int>(startMonthDay), true)) {
        out.push_back(*day);
    }
}

// The first day of week 1 of `year`: the week, begun on `weekStart`, that holds at least four
// days of the year (RFC 5545 §3.3.10, BYWEEKNO).
std::int64_t firstWeekStart(int year, unsigned weekStart) {
    const auto januaryFirst = dayNumber(year, 1, 1);
    const auto weekOfJanuaryFirst = januaryFirst - (weekdayOf(januaryFirst) + 7 - weekStart) % 7;
    return januaryFirst - weekOfJanuaryFirst <= 3 ? weekOfJanuaryFirst : weekOfJanuaryFirst + 7;
}

// The days of a yearly period that BYYEARDAY or BYWEEKNO name, limited by BYMONTH, BYMONTHDAY
// and BYDAY's weekdays. The weeks are those the year numbers, so week 1 may begin in the
// December before and the last week end in the January after (29 December 2025 is in week 1 of
// 2026). A week gives DTSTART's weekday unless BYDAY or BYMONTHDAY names its days: what a rule
// leaves out comes from DTSTART.
void addYearAndWeekDays(const RecurrenceRule& rule, int year, unsigned startWeekday,
                        std::vector<std::int64_t>& out) {
    const auto first = dayNumber(year, 1, 1);
    const auto last = dayNumber(year, 12, 31);
    const auto week1 = firstWeekStart(year, rule.weekStart);
    const auto weeks = (firstWeekStart(year + 1, rule.weekStart) - week1) / 7;
    // Week 53 or -53 of a year of 52 weeks is no week.
    const auto weekNumber = [&](int written) { return written > 0 ? written : weeks + written + 1; };
    std::vector<std::int64_t> days;
    if (!rule.byYearDay.empty()) {
        for (const int yearDay : rule.byYearDay) {
            const auto day = yearDay > 0 ? first + yearDay - 1 : last + yearDay + 1;
            if (day < first || day > last) continue;
            const auto week = floorDiv(day - week1, 7) + 1;
            const bool numbered = week >= 1 && week <= weeks;  // not a week of a year beside it
            if (rule.byWeekNo.empty() ||
                (numbered && std::any_of(rule.byWeekNo.begin(), rule.byWeekNo.end(),
                                         [&](int written) { return weekNumber(written) == week; })))
                days.push_back(day);
        }
    } else {
        for (const int written : rule.byWeekNo) {
            const auto week = weekNumber(written);
            if (week < 1 || week > weeks) continue;
            const auto weekFirst = week1 + (week - 1) * 7;
            for (auto day = weekFirst; day < weekFirst + 7; ++day) days.push_back(day);
        }
    }
    const bool startWeekdayOnly = rule.byYearDay.empty() && rule.byDay.empty() && rule.byMonthDay.empty();
    for (const auto day : days) {
        const date::year_month_day date{date::sys_days(date::days(day))};
        const auto month = static_cast<unsigned>(date.month());
        if (!monthListed(rule, month)) continue;
        if (!rule.byDay.empty() && !weekdayListed(rule, day)) continue;
        if (startWeekdayOnly && weekdayOf(day) != startWeekday) continue;
        if (!rule.byMonthDay.empty()) {
            std::vector<std::int64_t> monthDays;
            addMonthDays(rule, static_cast<int>(date.year()), month, false, monthDays);
            if (std::find(monthDays.begin(), monthDays.end(), day) == monthDays.end()) continue;
        }
        out.push_back(day);
    }
}

template <typename Value>
void applySetPositions(const std::vector<int>& positions, std::vector<Value>& set) {
    std::vector<Value> chosen;
    const auto size = static_cast<int>(set.size());
    for (const int position : positions) {
        const int index = position > 0 ? position - 1 : size + position;
        if (index >= 0 && index < size) chosen.push_back(set[static_cast<std::size_t>(index)]);
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    set = std::move(chosen);
}

// What reading one rule's parts gathers besides the rule: the first reason to refuse it, the
// parts seen (each may stand once) and the parts written with spaces.
struct PartsRead {
    RecurrenceRule rule;
    std::vector<std::string> seen;
    std::string refusal;
    std::vector<std::string> spacedParts;
    bool hasFrequency = false;
    bool hasScale = false;
    std::optional<std::string> skip;

    void refuse(std::string reason) {
        if (refusal.empty()) refusal = std::move(reason);
    }
};

std::optional<RecurrenceRule::Frequency> frequency(std::string_view value) {
    using Frequency = RecurrenceRule::Frequency;
    if (value == "DAILY") return Frequency::daily;
    if (value == "WEEKLY") return Frequency::weekly;
    if (value == "MONTHLY") return Frequency::monthly;
    if (value == "YEARLY") return Frequency::yearly;
    return std::nullopt;
}

bool readWeekdays(std::string_view value, bool& spaced, std::vector<RecurrenceRule::WeekdayNumber>& out) {
    return readList(value, spaced, [&](std::string_view written) {
        // Outlook writes "2 TH" for "2TH".
        std::string item(written);
        if (std::erase_if(item, isSpace) > 0) spaced = true;
        const auto code =
            weekdayFromCode(item.size() >= 2 ? std::string_view(item).substr(item.size() - 2) : item);
        if (!code) return false;
        RecurrenceRule::WeekdayNumber entry{0, *code};
        if (item.size() > 2) {
            const auto ordinal = integer(std::string_view(item).substr(0, item.size() - 2));
            if (!ordinal || *ordinal == 0 || *ordinal > 53 || *ordinal < -53) return false;
            entry.ordinal = static_cast<int>(*ordinal);
        }
        out.push_back(entry);
        return true;
    });
}

bool readMonths(std::string_view value, bool& spaced, unsigned& mask) {
    // A leap month ("5L") exists in no Gregorian year, so it is refused with the part.
    return readList(value, spaced, [&](std::string_view item) {
        const auto month = integer(item);
        if (!month || *month < 1 || *month > 12) return false;
        mask |= 1U << *month;
        return true;
    });
}

// Reads one part into `read`; false when the part is not valid or not supported.
bool readPart(PartsRead& read, const std::string& name, const std::string& value, bool& spaced) {
    auto& rule = read.rule;
    if (name == "FREQ") {
        read.hasFrequency = true;
        const auto parsed = frequency(value);
        if (parsed) rule.frequency = *parsed;
        return parsed.has_value();
    }
    if (name == "INTERVAL") {
        // An unreadable or zero interval reads as 1, a negative one as its size.
        auto interval = integer(value).value_or(1);
        if (interval == 0) interval = 1;
        interval = interval < -kLargestInterval ? kLargestInterval : std::abs(interval);
        rule.interval = std::min(interval, kLargestInterval);
        return true;
    }
    if (name == "COUNT") {
        rule.count = integer(value);
        return rule.count && *rule.count >= 1;
    }
    if (name == "UNTIL") {
        // An end that cannot be read must not become a series without end.
        rule.until = readUntil(value);
        return rule.until.has_value();
    }
    if (name == "BYDAY") return readWeekdays(value, spaced, rule.byDay);
    if (name == "BYMONTHDAY") return readSignedList(value, 31, spaced, rule.byMonthDay);
    if (name == "BYYEARDAY") return readSignedList(value, 366, spaced, rule.byYearDay);
    if (name == "BYWEEKNO") return readSignedList(value, 53, spaced, rule.byWeekNo);
    if (name == "BYMONTH") return readMonths(value, spaced, rule.byMonthMask);
    if (name == "BYSETPOS") return readSignedList(value, 366, spaced, rule.bySetPos);
    if (name == "BYHOUR") return readTimeList(value, 23, spaced, rule.byHour);
    if (name == "BYMINUTE") return readTimeList(value, 59, spaced, rule.byMinute);
    // 60, a leap second, names a time the clock never shows.
    if (name == "BYSECOND") return readTimeList(value, 59, spaced, rule.bySecond);
    if (name == "WKST") {
        const auto weekday = weekdayFromCode(value);
        if (weekday) rule.weekStart = *weekday;
        return weekday.has_value();
    }
    // The Gregorian scale is RFC 5545's own calendar (RFC 7529); other scales need a calendar
    // the expansion does not have.
    if (name == "RSCALE") {
        read.hasScale = true;
        return value == "GREGORIAN";
    }
    if (name == "SKIP") {
        read.skip = value;
        using Skip = RecurrenceRule::Skip;
        if (value == "BACKWARD") rule.skip = Skip::backward;
        if (value == "FORWARD") rule.skip = Skip::forward;
        return value == "OMIT" || value == "BACKWARD" || value == "FORWARD";
    }
    return false;  // BYEASTER, …
}

// Refuses the combinations of parts that RFC 5545 does not allow or that the expansion would
// have to guess at.
void checkCombination(PartsRead& read) {
    const auto& rule = read.rule;
    if (!read.hasFrequency) read.refuse("no FREQ");
    // SKIP is defined only together with RSCALE (RFC 7529 §3.1).
    if (read.skip && !read.hasScale) read.refuse("SKIP=" + *read.skip + " without RSCALE");
    const bool ordinals = std::any_of(rule.byDay.begin(), rule.byDay.end(),
                                      [](const auto& entry) { return entry.ordinal != 0; });
    using Frequency = RecurrenceRule::Frequency;
    if (ordinals && (rule.frequency == Frequency::daily || rule.frequency == Frequency::weekly))
        read.refuse("BYDAY with a number in a daily or weekly rule");
    if (ordinals && !rule.byMonthDay.empty()) read.refuse("BYDAY with a number together with BYMONTHDAY");
    if (!rule.byMonthDay.empty() && rule.frequency == Frequency::weekly)
        read.refuse("BYMONTHDAY in a weekly rule");
    if ((!rule.byYearDay.empty() || !rule.byWeekNo.empty()) && rule.frequency != Frequency::yearly)
        read.refuse(!rule.byYearDay.empty() ? "BYYEARDAY in a rule that is not yearly"
                                            : "BYWEEKNO in a rule that is not yearly");
    if (ordinals && (!rule.byYearDay.empty() || !rule.byWeekNo.empty()))
        read.refuse("BYDAY with a number together with BYYEARDAY or BYWEEKNO");
    if (!rule.bySetPos.empty() && rule.byDay.empty() && rule.byMonthDay.empty() && rule.byMonthMask == 0 &&
        rule.byYearDay.empty() && rule.byWeekNo.empty() && rule.byHour.empty() && rule.byMinute.empty() &&
        rule.bySecond.empty())
        read.refuse("BYSETPOS without another BY part");
    const auto times = std::max<std::size_t>(rule.byHour.size(), 1) *
                       std::max<std::size_t>(rule.byMinute.size(), 1) *
                       std::max<std::size_t>(rule.bySecond.size(), 1);
    if (times > kMostTimesADay) read.refuse("more than " + std::to_string(kMostTimesADay) + " times a day");
}

// What every period of a walk takes from DTSTART.
struct WalkStart {
    std::int64_t day;
    int year;
    unsigned month;
    unsigned monthDay;
    unsigned weekday;
    std::int64_t week;        // the first day of DTSTART's week, begun on WKST
    std::int64_t monthIndex;  // months since the year 0
};

WalkStart walkStart(const RecurrenceRule& rule, std::int64_t startDay) {
    const date::year_month_day start{date::sys_days(date::days(startDay))};
    const int year = static_cast<int>(start.year());
    const auto month = static_cast<unsigned>(start.month());
    const auto weekday = weekdayOf(startDay);
    return WalkStart{startDay,
                     year,
                     month,
                     static_cast<unsigned>(start.day()),
                     weekday,
                     startDay - (weekday + 7 - rule.weekStart) % 7,
                     static_cast<std::int64_t>(year) * 12 + month - 1};
}

// Without COUNT nothing before the wanted days needs counting: the walk begins a period before
// them.
std::int64_t firstPeriod(const RecurrenceRule& rule, const WalkStart& start, std::int64_t fromDay) {
    if (rule.count || fromDay <= start.day) return 0;
    const date::year_month_day from{date::sys_days(date::days(fromDay))};
    std::int64_t period = 0;
    switch (rule.frequency) {
        case RecurrenceRule::Frequency::daily:
            period = floorDiv(fromDay - start.day, rule.interval);
            break;
        case RecurrenceRule::Frequency::weekly:
            period = floorDiv(fromDay - start.week, 7 * rule.interval);
            break;
        case RecurrenceRule::Frequency::monthly:
            period = floorDiv(static_cast<int>(from.year()) * 12LL + static_cast<unsigned>(from.month()) - 1 -
                                  start.monthIndex,
                              rule.interval);
            break;
        case RecurrenceRule::Frequency::yearly:
            period = floorDiv(static_cast<int>(from.year()) - start.year, rule.interval);
            break;
    }
    return std::max<std::int64_t>(0, period - 1);
}

// The first day of the period `step` frequencies after DTSTART's; none past the latest year.
std::optional<std::int64_t> periodStart(const RecurrenceRule& rule, const WalkStart& start,
                                        std::int64_t step) {
    switch (rule.frequency) {
        case RecurrenceRule::Frequency::daily:
            return start.day + step;
        case RecurrenceRule::Frequency::weekly:
            return start.week + 7 * step;
        case RecurrenceRule::Frequency::monthly: {
            const auto monthIndex = start.monthIndex + step;
            const auto year = floorDiv(monthIndex, 12);
            if (year > kLatestYear) return std::nullopt;
            return dayNumber(static_cast<int>(year), static_cast<unsigned>(monthIndex - year * 12 + 1), 1);
        }
        case RecurrenceRule::Frequency::yearly: {
            const auto year = start.year + step;
            if (year > kLatestYear) return std::nullopt;
            return dayNumber(static_cast<int>(year), 1, 1);
        }
    }
    return std::nullopt;
}

// How many days before its first a period may give: a yearly period's week 1 begins up to three
// days before 1 January.
std::int64_t earliestBeforePeriod(const RecurrenceRule& rule) {
    const bool weeksOfYear = rule.frequency == RecurrenceRule::Frequency::yearly && !rule.byWeekNo.empty() &&
                             rule.byYearDay.empty();
    return weeksOfYear ? 3 : 0;
}

// The days of the period that begins on `first`, unsorted, possibly repeated.
void addPeriodDays(const RecurrenceRule& rule, const WalkStart& start, std::int64_t first,
                   std::vector<std::int64_t>& set) {
    const date::year_month_day firstDate{date::sys_days(date::days(first))};
    const int year = static_cast<int>(firstDate.year());
    const auto month = static_cast<unsigned>(firstDate.month());
    switch (rule.frequency) {
        case RecurrenceRule::Frequency::daily: {
            bool keep = monthListed(rule, month) && (rule.byDay.empty() || weekdayListed(rule, first));
            if (keep && !rule.byMonthDay.empty()) {
                std::vector<std::int64_t> monthDays;
                addMonthDays(rule, year, month, false, monthDays);
                keep = std::find(monthDays.begin(), monthDays.end(), first) != monthDays.end();
            }
            if (keep) set.push_back(first);
            return;
        }
        case RecurrenceRule::Frequency::weekly:
            for (std::int64_t day = first; day < first + 7; ++day) {
                const bool listed =
                    rule.byDay.empty() ? weekdayOf(day) == start.weekday : weekdayListed(rule, day);
                const date::year_month_day date{date::sys_days(date::days(day))};
                if (listed && monthListed(rule, static_cast<unsigned>(date.month()))) set.push_back(day);
            }
            return;
        case RecurrenceRule::Frequency::monthly:
            if (monthListed(rule, month)) addMonth(rule, year, month, start.monthDay, set);
            return;
        case RecurrenceRule::Frequency::yearly:
            if (!rule.byYearDay.empty() || !rule.byWeekNo.empty()) {
                addYearAndWeekDays(rule, year, start.weekday, set);
            } else if (rule.byMonthDay.empty() && !rule.byDay.empty() && rule.byMonthMask == 0) {
                addWeekdays(rule.byDay, first, dayNumber(year, 12, 31), set);
            } else {
                // BYMONTHDAY alone spans every month; otherwise the months are BYMONTH's or DTSTART's.
                const bool everyMonth = rule.byMonthMask == 0 && !rule.byMonthDay.empty();
                for (unsigned m = 1; m <= 12; ++m) {
                    const bool wanted = rule.byMonthMask != 0 ? (rule.byMonthMask & (1U << m)) != 0
                                                              : everyMonth || m == start.month;
                    if (wanted) addMonth(rule, year, m, start.monthDay, set);
                }
            }
            return;
    }
}

}  // namespace

RuleReading readRecurrenceRule(std::string_view ruleText) {
    PartsRead read;
    text::forEachPiece(ruleText, ';', [&](std::string_view rawPiece) {
        bool spaced = false;
        const auto piece = unspaced(rawPiece, spaced);
        if (piece.empty()) return;
        const auto begin = std::min(piece.find_first_not_of('='), piece.size());
        const auto cut = piece.find('=', begin);
        if (cut == std::string_view::npos || cut + 1 == piece.size()) {
            read.refuse("a part without a value: " + std::string(piece));
            return;
        }
        const auto name = text::asciiUppercased(unspaced(piece.substr(begin, cut - begin), spaced));
        // "COUNT=3;COUNT=5" says two things: neither is more likely meant than the other.
        if (std::find(read.seen.begin(), read.seen.end(), name) != read.seen.end()) {
            read.refuse(name + " given twice");
            return;
        }
        read.seen.push_back(name);
        const auto value = text::asciiUppercased(unspaced(piece.substr(cut + 1), spaced));
        if (!readPart(read, name, value, spaced)) read.refuse(name + "=" + value);
        if (spaced) read.spacedParts.push_back(name);
    });
    checkCombination(read);
    if (!read.refusal.empty()) return RuleReading{std::nullopt, std::move(read.refusal), {}};
    std::string leniency;
    for (const auto& part : read.spacedParts) leniency += (leniency.empty() ? "spaces in " : ", ") + part;
    return RuleReading{std::move(read.rule), {}, std::move(leniency)};
}

void logRuleReading(const RuleReading& reading, std::string_view ruleText, std::string_view kind,
                    const std::string& owner, std::string_view whenRefused) {
    if (reading.rule && reading.leniency.empty()) return;
    const auto described = std::string(ruleText) + " of " + owner;
    const auto message = reading.rule
                             ? std::string(kind) + " read leniently (" + reading.leniency + "): " + described
                             : std::string(kind) + " not supported (" + reading.refusal + "): " + described +
                                   "; " + std::string(whenRefused);
    LoggingService::shared()->logOnce(message, LoggingService::LogLevel::warn, "Calendar",
                                      owner + "\n" + std::string(ruleText));
}

void forEachRecurrenceStart(const RecurrenceRule& rule, std::int64_t startLocal, std::int64_t fromDay,
                            std::int64_t throughDay, const std::function<bool(std::int64_t)>& each) {
    const auto start = walkStart(rule, floorDiv(startLocal, kSecondsPerDay));
    const auto times = timesOfDay(rule, startLocal - start.day * kSecondsPerDay);
    std::vector<std::int64_t> set;
    std::vector<std::int64_t> starts;
    std::int64_t emitted = 0;
    // A day SKIP moves into the next period may be one that period gives too: one start, counted once.
    std::optional<std::int64_t> previous;
    auto period = firstPeriod(rule, start, fromDay);
    for (std::int64_t walked = 0; walked < kMostPeriods; ++walked, ++period) {
        const auto first = periodStart(rule, start, period * rule.interval);
        if (!first || *first - earliestBeforePeriod(rule) > throughDay) return;
        set.clear();
        addPeriodDays(rule, start, *first, set);
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        starts.clear();
        for (const auto day : set) {
            for (const auto time : times) starts.push_back(day * kSecondsPerDay + time);
        }
        if (!rule.bySetPos.empty()) applySetPositions(rule.bySetPos, starts);
        for (const auto local : starts) {
            if (local < startLocal || (previous && local <= *previous)) continue;
            if (rule.count && emitted >= *rule.count) return;
            ++emitted;
            previous = local;
            if (floorDiv(local, kSecondsPerDay) > throughDay || !each(local)) return;
        }
    }
}

}  // namespace corvane::CalDAVCalendarParser
