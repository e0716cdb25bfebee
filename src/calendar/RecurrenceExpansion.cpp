// Turns the VEVENTs of one calendar object into the occurrences inside a range. Recurring
// events are expanded by walking the days of the range and asking the rule about each; the
// rule is read once per event and each day costs a few integer operations.
#include <date/date.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/ICalendarText.hpp"

namespace corvane::CalDAVCalendarParser {
namespace {

using std::chrono::seconds;
constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    return value / divisor - ((value % divisor != 0) && ((value < 0) != (divisor < 0)));
}

std::int64_t localDayNumber(Seconds instant, const ICSTimeZone& zone) {
    return floorDiv(zone.localFromSys(instant).count(), kSecondsPerDay);
}

// 0 for Sunday … 6 for Saturday.
unsigned weekdayIndex(std::int64_t dayNumber) {
    return date::weekday(date::sys_days(date::days(dayNumber))).c_encoding();
}

constexpr std::string_view kWeekdayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// Weeks begin on Monday, the iCalendar default week start, for the count of WEEKLY intervals.
std::int64_t weekStart(std::int64_t dayNumber) {
    return dayNumber - (weekdayIndex(dayNumber) + 6) % 7;
}

// A signed decimal with an optional sign; none on anything else or when it does not fit.
std::optional<std::int64_t> signedInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One RRULE read once for one event.
struct Rule {
    enum class Frequency { none, daily, weekly, monthly };
    Frequency frequency = Frequency::none;
    std::int64_t interval = 1;
    std::optional<std::int64_t> lastDay;
    bool byDay = false;
    unsigned weekdayMask = 0;
    std::int64_t startDay = 0;
    date::year_month_day startDate;
};

// The last day an UNTIL allows, in the event's zone. A UTC time is moved into that zone; a
// date or a time without zone names its day directly (reading it in the system zone first
// would shift the day for events in other zones).
std::optional<std::int64_t> untilDay(std::string_view value, const ICSTimeZone& zone) {
    if (value.size() == 8) return text::parseDate(value);
    if (!value.empty() && value.back() == 'Z') {
        const auto utc = text::parseDateTime(value.substr(0, value.size() - 1));
        if (!utc) return std::nullopt;
        return localDayNumber(Seconds(*utc), zone);
    }
    const auto local = text::parseDateTime(value);
    if (!local) return std::nullopt;
    return floorDiv(local->count(), kSecondsPerDay);
}

Rule compileRule(std::string_view ruleText, Seconds eventStart, const ICSTimeZone& zone) {
    Rule rule;
    const auto frequency = recurrenceValue("FREQ", ruleText).value_or("");
    if (frequency == "DAILY") rule.frequency = Rule::Frequency::daily;
    if (frequency == "WEEKLY") rule.frequency = Rule::Frequency::weekly;
    if (frequency == "MONTHLY") rule.frequency = Rule::Frequency::monthly;
    // An INTERVAL of 0 reads as 1, like a missing one: there is no "every 0th day".
    if (const auto interval = recurrenceValue("INTERVAL", ruleText)) {
        rule.interval = signedInteger(*interval).value_or(1);
        if (rule.interval == 0) rule.interval = 1;
    }
    if (const auto until = recurrenceValue("UNTIL", ruleText)) rule.lastDay = untilDay(*until, zone);
    if (const auto byDay = recurrenceValue("BYDAY", ruleText)) {
        rule.byDay = true;
        text::forEachPiece(*byDay, ',', [&](std::string_view piece) {
            for (unsigned i = 0; i < 7; ++i) {
                if (piece == kWeekdayCodes[i]) rule.weekdayMask |= 1U << i;
            }
        });
    }
    rule.startDay = localDayNumber(eventStart, zone);
    rule.startDate = date::year_month_day(date::sys_days(date::days(rule.startDay)));
    return rule;
}

bool matches(const Rule& rule, std::int64_t day) {
    if (day < rule.startDay) return false;
    if (rule.lastDay && day > *rule.lastDay) return false;
    std::int64_t steps = 0;
    switch (rule.frequency) {
        case Rule::Frequency::daily:
            steps = day - rule.startDay;
            break;
        case Rule::Frequency::weekly: {
            const auto weekday = weekdayIndex(day);
            if (rule.byDay ? (rule.weekdayMask & (1U << weekday)) == 0
                           : weekday != weekdayIndex(rule.startDay))
                return false;
            steps = (weekStart(day) - weekStart(rule.startDay)) / 7;
            break;
        }
        case Rule::Frequency::monthly: {
            const date::year_month_day date{date::sys_days(date::days(day))};
            if (date.day() != rule.startDate.day()) return false;
            steps = (static_cast<int>(date.year()) - static_cast<int>(rule.startDate.year())) * 12 +
                    (static_cast<int>(static_cast<unsigned>(date.month())) -
                     static_cast<int>(static_cast<unsigned>(rule.startDate.month())));
            break;
        }
        case Rule::Frequency::none:
            return false;
    }
    return steps % rule.interval == 0;
}

// Instants beyond what the clock can hold end at its limits.
CalendarEvent::Instant toInstant(Seconds instant) {
    using Instant = CalendarEvent::Instant;
    const auto earliest = std::chrono::ceil<seconds>(Instant::min());
    const auto latest = std::chrono::floor<seconds>(Instant::max());
    const auto clamped =
        std::clamp(instant.time_since_epoch(), earliest.time_since_epoch(), latest.time_since_epoch());
    return Instant(std::chrono::duration_cast<Instant::duration>(clamped));
}

bool contains(const std::vector<std::int64_t>& sortedDays, std::int64_t day) {
    return std::binary_search(sortedDays.begin(), sortedDays.end(), day);
}

}  // namespace

bool overlaps(Seconds start, Seconds end, Seconds rangeStart, Seconds rangeEnd) {
    return end > rangeStart && start < rangeEnd;
}

std::vector<DateOnly> days(DateOnly first, DateOnly last) {
    std::vector<DateOnly> result;
    const auto from = text::daysFromDateOnly(first);
    const auto through = text::daysFromDateOnly(last);
    for (auto day = from; day <= through; ++day) result.push_back(text::dateOnlyFromDays(day));
    return result;
}

std::optional<std::string> recurrenceValue(std::string_view name, std::string_view rule) {
    std::optional<std::string> found;
    text::forEachPiece(rule, ';', [&](std::string_view piece) {
        if (found) return;
        const auto begin = std::min(piece.find_first_not_of('='), piece.size());
        const auto cut = piece.find('=', begin);
        if (cut == std::string_view::npos || cut + 1 == piece.size()) return;
        if (!text::equalsCaseless(piece.substr(begin, cut - begin), name)) return;
        found = text::asciiUppercased(piece.substr(cut + 1));
    });
    return found;
}

std::string_view weekdayCode(DateOnly day) {
    return kWeekdayCodes[weekdayIndex(text::daysFromDateOnly(day))];
}

Seconds replacingDate(Seconds start, DateOnly day, const ICSTimeZone& zone) {
    const auto timeOfDay = zone.localFromSys(start).count();
    const auto secondsIntoDay = timeOfDay - floorDiv(timeOfDay, kSecondsPerDay) * kSecondsPerDay;
    return zone.sysFromLocal(seconds(text::daysFromDateOnly(day) * kSecondsPerDay + secondsIntoDay));
}

bool matchesRecurrence(std::string_view rule, Seconds eventStart, DateOnly occurrenceDay,
                       const ICSTimeZone& zone) {
    return matches(compileRule(rule, eventStart, zone), text::daysFromDateOnly(occurrenceDay));
}

CalendarEvent calendarEvent(const ParsedICSEvent& record, Seconds startAt, Seconds endAt) {
    const auto start = toInstant(startAt);
    return CalendarEvent{
        .uid = occurrenceUID(record.uid, start),
        .originalUID = record.uid,
        .calendarName = record.calendarName,
        .title = record.title,
        .startAt = start,
        .endAt = toInstant(std::max(endAt, startAt + seconds(60))),
        .timeZone = record.timeZone.identifier(),
        .location = record.location,
        .notes = record.notes,
        .organizer = record.organizer,
        .attendees = record.attendees,
        .meetingURLs = record.meetingURLs,
        .participantCount = record.participantCount,
        .hasMeetingURL = record.hasMeetingURL,
        .recurrenceRule = record.recurrenceRule,
        .recurrenceID = record.recurrenceID ? std::optional(toInstant(*record.recurrenceID)) : std::nullopt,
    };
}

namespace {

// The one occurrence of a record that has no other: its texts and lists are moved, not
// copied. The uid stays, as the overridden days are keyed on it.
CalendarEvent onlyCalendarEvent(ParsedICSEvent& record) {
    const auto start = toInstant(record.startAt);
    return CalendarEvent{
        .uid = occurrenceUID(record.uid, start),
        .originalUID = record.uid,
        .calendarName = std::move(record.calendarName),
        .title = std::move(record.title),
        .startAt = start,
        .endAt = toInstant(std::max(record.endAt, record.startAt + seconds(60))),
        .timeZone = record.timeZone.identifier(),
        .location = std::move(record.location),
        .notes = std::move(record.notes),
        .organizer = std::move(record.organizer),
        .attendees = std::move(record.attendees),
        .meetingURLs = std::move(record.meetingURLs),
        .participantCount = record.participantCount,
        .hasMeetingURL = record.hasMeetingURL,
        .recurrenceRule = std::move(record.recurrenceRule),
        .recurrenceID = record.recurrenceID ? std::optional(toInstant(*record.recurrenceID)) : std::nullopt,
    };
}

}  // namespace

std::vector<CalendarEvent> events(std::string_view content, std::string_view fallbackCalendarName,
                                  CalendarEvent::Instant rangeStart, CalendarEvent::Instant rangeEnd,
                                  const date::time_zone* systemZone) {
    const auto bodies = eventBodies(content);
    std::vector<ParsedICSEvent> records;
    records.reserve(bodies.size());
    for (const auto body : bodies) {
        if (auto record = parseEvent(body, fallbackCalendarName, systemZone))
            records.push_back(std::move(*record));
    }
    std::vector<CalendarEvent> result;
    if (records.empty()) return result;

    // Whole seconds that keep the strict comparisons of `overlaps` exact.
    const auto from = std::chrono::floor<seconds>(rangeStart);
    const auto until = std::min(std::chrono::ceil<seconds>(rangeEnd), from + kLongestExpandedRange);

    // Each record is read once below, so a one-off event gives its fields to its occurrence.
    result.reserve(records.size());
    std::unordered_map<std::string_view, std::vector<std::int64_t>> overriddenDays;
    for (auto& record : records) {
        if (!record.recurrenceID) continue;
        overriddenDays[record.uid].push_back(localDayNumber(*record.recurrenceID, record.timeZone));
        if (overlaps(record.startAt, record.endAt, from, until)) result.push_back(onlyCalendarEvent(record));
    }
    for (auto& [uid, list] : overriddenDays) std::sort(list.begin(), list.end());

    for (auto& record : records) {
        if (record.recurrenceID) continue;
        if (!record.recurrenceRule) {
            if (overlaps(record.startAt, record.endAt, from, until))
                result.push_back(onlyCalendarEvent(record));
            continue;
        }
        const auto& zone = record.timeZone;
        const Rule rule = compileRule(*record.recurrenceRule, record.startAt, zone);
        if (rule.frequency == Rule::Frequency::none) continue;
        const auto duration = record.endAt - record.startAt;
        std::vector<std::int64_t> excluded;
        excluded.reserve(record.excludedDates.size());
        for (const auto& day : record.excludedDates) excluded.push_back(text::daysFromDateOnly(day));
        const auto overridden = overriddenDays.find(record.uid);
        const auto timeOfDay = zone.localFromSys(record.startAt).count() - rule.startDay * kSecondsPerDay;
        const auto lastDay = localDayNumber(until, zone);
        for (auto day = std::max(localDayNumber(from, zone), rule.startDay); day <= lastDay; ++day) {
            if (contains(excluded, day)) continue;
            if (overridden != overriddenDays.end() && contains(overridden->second, day)) continue;
            if (!matches(rule, day)) continue;
            const auto start = zone.sysFromLocal(seconds(day * kSecondsPerDay + timeOfDay));
            if (overlaps(start, start + duration, from, until))
                result.push_back(calendarEvent(record, start, start + duration));
        }
    }
    return result;
}

}  // namespace corvane::CalDAVCalendarParser
