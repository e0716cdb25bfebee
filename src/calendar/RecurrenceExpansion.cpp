// Turns the VEVENTs of one calendar object into the occurrences inside a range. A recurring
// event's rules are read once and expanded period by period (RecurrenceRule.cpp); its RDATEs
// are added, and its EXDATEs and the instances its modified instances replace are left out.
#include <date/date.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/ICalendarText.hpp"
#include "calendar/RecurrenceRule.hpp"
#include "core/logging/LoggingService.hpp"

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

// The starts of the rule's occurrences, from DTSTART on, whose days lie in [fromDay, throughDay].
// UNTIL is compared as what it is: an instant, a wall-clock time in the event's zone, or a day.
std::vector<Seconds> ruleStarts(const RecurrenceRule& rule, Seconds eventStart, const ICSTimeZone& zone,
                                std::int64_t fromDay, std::int64_t throughDay) {
    std::vector<Seconds> starts;
    using Kind = RecurrenceRule::Until::Kind;
    forEachRecurrenceStart(
        rule, zone.localFromSys(eventStart).count(), fromDay, throughDay, [&](std::int64_t local) {
            const auto day = floorDiv(local, kSecondsPerDay);
            if (day < fromDay) return true;  // counted, not wanted: a later day meets UNTIL as well
            const auto start = zone.sysFromLocal(seconds(local));
            if (rule.until) {
                const auto& until = *rule.until;
                if (until.kind == Kind::instant && start.time_since_epoch().count() > until.value)
                    return false;
                if (until.kind == Kind::local && local > until.value) return false;
                if (until.kind == Kind::date && day > until.value) return false;
            }
            starts.push_back(start);
            return true;
        });
    return starts;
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

template <typename Value>
bool contains(const std::vector<Value>& sorted, const Value& value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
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

bool matchesRecurrence(std::string_view ruleText, Seconds eventStart, DateOnly occurrenceDay,
                       const ICSTimeZone& zone) {
    const auto reading = readRecurrenceRule(ruleText);
    if (!reading.rule) return false;
    const auto day = text::daysFromDateOnly(occurrenceDay);
    return !ruleStarts(*reading.rule, eventStart, zone, day, day).empty();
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
// copied. The uid stays, as the overridden starts are keyed on it.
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

namespace {

// An occurrence's end: as long after its start as the event's, or, for an all-day event, as
// many days later, so that it ends at midnight on days the clocks change too.
Seconds occurrenceEnd(const ParsedICSEvent& record, Seconds start) {
    if (!record.allDay) return start + (record.endAt - record.startAt);
    const auto& zone = record.timeZone;
    const auto length = zone.localFromSys(record.endAt) - zone.localFromSys(record.startAt);
    // A length of minutes written across a change of clocks is no whole day and may come out
    // negative on the wall clock.
    return std::max(zone.sysFromLocal(zone.localFromSys(start) + length), start + seconds(60));
}

// A file whose lines end in a carriage return alone (RFC 5545 wants CR LF) reads as one line,
// and so as no event at all: read as the text with line feeds for those returns. Only a text
// without any line feed is read so, as elsewhere a lone return is no line break.
std::optional<std::string> withLineFeeds(std::string_view content) {
    if (content.find('\n') != std::string_view::npos || content.find('\r') == std::string_view::npos)
        return std::nullopt;
    std::string text(content);
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

// A calendar object that holds VEVENT lines and yet gives no event (none with a readable start,
// or component lines the reader cannot place) is named in the log, so that no calendar is
// dropped without a word; once per object, not on every poll.
void logNoEventRead(std::string_view content, std::string_view calendarName) {
    bool holdsEvent = false;
    std::string uid;
    for (const auto& line : unfoldICSLines(content)) {
        const auto name = propertyName(line);
        if (name == "BEGIN" || name == "END") {
            const auto value = propertyValue(line);
            if (value && text::equalsCaseless(text::trimmed(*value), "VEVENT")) holdsEvent = true;
        } else if (name == "UID" && uid.empty()) {
            uid = text::trimmed(propertyValue(line).value_or(""));
        }
    }
    if (!holdsEvent) return;
    const auto object = uid.empty() ? std::string("without UID") : uid;
    LoggingService::shared()->logOnce("Calendar object " + object + " of " + std::string(calendarName) +
                                          " holds VEVENT lines but no event that can be read; it is left out",
                                      LoggingService::LogLevel::warn, "Calendar",
                                      std::string(calendarName) + "\n" + object + "\nno event");
}

std::vector<ParsedICSEvent> readRecords(std::string_view content, std::string_view fallbackCalendarName,
                                        const date::time_zone* systemZone) {
    const auto lineFeeds = withLineFeeds(content);
    if (lineFeeds) content = *lineFeeds;
    const auto bodies = eventBodies(content);
    std::vector<ParsedICSEvent> records;
    records.reserve(bodies.size());
    const FileTimeZones fileZones(content);
    for (const auto body : bodies) {
        if (auto record = parseEvent(body, fallbackCalendarName, systemZone, &fileZones)) {
            if (lineFeeds) logEventReading(record->uid, "lines that end in a carriage return alone");
            records.push_back(std::move(*record));
        }
    }
    if (records.empty()) logNoEventRead(content, fallbackCalendarName);
    return records;
}

// A series written as one VEVENT with both RRULE and RECURRENCE-ID and no master (some writers
// put a RECURRENCE-ID on every recurring event) is expanded: there is no series it could
// modify, and its RRULE says plainly that it recurs.
void expandSeriesWithoutMaster(std::vector<ParsedICSEvent>& records) {
    std::unordered_set<std::string_view> masters;
    for (const auto& record : records) {
        if (!record.recurrenceID) masters.insert(record.uid);
    }
    for (auto& record : records) {
        if (!record.recurrenceID || !record.recurrenceRule || masters.contains(record.uid)) continue;
        logEventReading(record.uid, "RRULE with RECURRENCE-ID and no master event; the series is expanded");
        record.recurrenceID.reset();
    }
}

using Occurrences = std::vector<std::pair<Seconds, Seconds>>;

// The occurrences of the rules and RDATEs, in time order, each start once; DTSTART's when there
// is no rule or a rule is refused (logged), never a guessed series.
Occurrences ruleOccurrences(const ParsedICSEvent& record, std::int64_t fromDay, std::int64_t lastDay) {
    Occurrences occurrences;
    bool keepStart = !record.recurrenceRule;
    const auto expand = [&](const std::string& ruleText) {
        const auto reading = readRecurrenceRule(ruleText);
        logRuleReading(reading, ruleText, "Recurrence rule", "event " + record.uid,
                       "only its first occurrence and RDATEs are used");
        if (!reading.rule) {
            keepStart = true;
            return;
        }
        for (const auto start : ruleStarts(*reading.rule, record.startAt, record.timeZone, fromDay, lastDay))
            occurrences.emplace_back(start, occurrenceEnd(record, start));
    };
    if (record.recurrenceRule) expand(*record.recurrenceRule);
    for (const auto& ruleText : record.furtherRecurrenceRules) expand(ruleText);
    if (keepStart) occurrences.emplace_back(record.startAt, record.endAt);
    for (const auto& date : record.recurrenceDates) {
        const auto end =
            date.end ? std::max(*date.end, date.start + seconds(60)) : occurrenceEnd(record, date.start);
        occurrences.emplace_back(date.start, end);
    }
    std::sort(occurrences.begin(), occurrences.end());
    // An RDATE on a start the rule gives already is one occurrence.
    occurrences.erase(std::unique(occurrences.begin(), occurrences.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      occurrences.end());
    return occurrences;
}

// The starts EXRULE leaves out, sorted.
std::vector<Seconds> ruleExclusions(const ParsedICSEvent& record, std::int64_t fromDay,
                                    std::int64_t lastDay) {
    std::vector<Seconds> excluded;
    for (const auto& ruleText : record.exclusionRules) {
        const auto reading = readRecurrenceRule(ruleText);
        logRuleReading(reading, ruleText, "Exclusion rule", "event " + record.uid, "it leaves nothing out");
        if (!reading.rule) continue;
        const auto starts = ruleStarts(*reading.rule, record.startAt, record.timeZone, fromDay, lastDay);
        excluded.insert(excluded.end(), starts.begin(), starts.end());
    }
    if (!record.exclusionRules.empty())
        logEventReading(record.uid, "EXRULE, which RFC 5545 no longer has, leaves out its starts");
    std::sort(excluded.begin(), excluded.end());
    return excluded;
}

// Whether an EXDATE names the occurrence that starts then: its instant, or its day in the event's zone.
// The day is looked up only for an event that leaves out days: most leave out none.
bool excludedByDate(const ParsedICSEvent& record, Seconds start) {
    return contains(record.excludedStarts, start) ||
           (!record.excludedDates.empty() &&
            contains(record.excludedDates, text::dateOnlyFromDays(localDayNumber(start, record.timeZone))));
}

// The occurrences of a master record in [from, until), without those EXDATE, EXRULE and its
// modified instances (`overridden`, sorted) take away.
void addSeriesOccurrences(const ParsedICSEvent& record, const std::vector<Seconds>* overridden, Seconds from,
                          Seconds until, std::vector<CalendarEvent>& result) {
    const auto& zone = record.timeZone;
    // Days from the one on which an occurrence still running at the range start began.
    const auto fromDay = localDayNumber(from - (record.endAt - record.startAt), zone) - 1;
    const auto lastDay = localDayNumber(until, zone);
    const auto occurrences = ruleOccurrences(record, fromDay, lastDay);
    const auto ruleExcluded = ruleExclusions(record, fromDay, lastDay);
    for (const auto& [start, end] : occurrences) {
        if (excludedByDate(record, start) || contains(ruleExcluded, start) ||
            (overridden && contains(*overridden, start)))
            continue;
        if (overlaps(start, end, from, until)) result.push_back(calendarEvent(record, start, end));
    }
}

}  // namespace

std::vector<CalendarEvent> events(std::string_view content, std::string_view fallbackCalendarName,
                                  CalendarEvent::Instant rangeStart, CalendarEvent::Instant rangeEnd,
                                  const date::time_zone* systemZone) {
    auto records = readRecords(content, fallbackCalendarName, systemZone);
    std::vector<CalendarEvent> result;
    if (records.empty()) return result;

    // Whole seconds that keep the strict comparisons of `overlaps` exact.
    const auto from = std::chrono::floor<seconds>(rangeStart);
    const auto until = std::min(std::chrono::ceil<seconds>(rangeEnd), from + kLongestExpandedRange);

    // Each record is read once below, so a one-off event gives its fields to its occurrence.
    // A modified instance replaces the occurrence that starts at its RECURRENCE-ID's instant:
    // matched by day instead, one written in UTC would miss an evening meeting in the Americas
    // (whose UTC date is the next day), and one that names no occurrence would remove a real one.
    result.reserve(records.size());
    expandSeriesWithoutMaster(records);
    std::unordered_map<std::string_view, std::vector<Seconds>> overriddenStarts;
    for (auto& record : records) {
        if (!record.recurrenceID) continue;
        overriddenStarts[record.uid].push_back(*record.recurrenceID);
        if (overlaps(record.startAt, record.endAt, from, until)) result.push_back(onlyCalendarEvent(record));
    }
    for (auto& [uid, list] : overriddenStarts) std::sort(list.begin(), list.end());

    for (auto& record : records) {
        if (record.recurrenceID) continue;
        // The set is DTSTART, the rules and RDATE, less EXDATE, even for an event that does not
        // recur: one whose EXDATE names its start has no occurrence.
        if (!record.recurrenceRule && record.recurrenceDates.empty()) {
            if (overlaps(record.startAt, record.endAt, from, until) &&
                !excludedByDate(record, record.startAt))
                result.push_back(onlyCalendarEvent(record));
            continue;
        }
        const auto overridden = overriddenStarts.find(record.uid);
        addSeriesOccurrences(record, overridden == overriddenStarts.end() ? nullptr : &overridden->second,
                             from, until, result);
    }
    return result;
}

}  // namespace corvane::CalDAVCalendarParser
