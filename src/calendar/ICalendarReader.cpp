// The line-level reading of iCalendar text: folding, names, values, parameters, dates,
// participants and links. Everything works on views of the text and allocates only for the
// values it hands back, because a calendar with a year of meetings is read on every poll.
#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/ICalendarText.hpp"
#include "core/common/Unicode.hpp"
#include "core/logging/LoggingService.hpp"

namespace corvane::CalDAVCalendarParser {
namespace {

using std::chrono::seconds;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Seconds since 1970 that the system clock can still hold (about the years 1678 to 2261).
constexpr std::int64_t kLatestClockSeconds = 9'200'000'000;

constexpr std::string_view kDefaultTitle = "Calendar meeting";
constexpr seconds kDefaultDuration{3'600};
constexpr seconds kShortestDuration{60};

bool fitsClock(std::int64_t unixSeconds) {
    return unixSeconds > -kLatestClockSeconds && unixSeconds < kLatestClockSeconds;
}

std::optional<Seconds> checkedInstant(Seconds instant) {
    if (!fitsClock(instant.time_since_epoch().count())) return std::nullopt;
    return instant;
}

// A day's midnight as local seconds.
seconds midnight(std::int64_t dayNumber) {
    return seconds(dayNumber * kSecondsPerDay);
}

// The UID an event without one gets: the same for the same event on every fetch, so a
// running recording is never taken for a different meeting.
std::string generatedUID(std::string_view startLine, std::string_view summary, std::string_view calendar) {
    std::uint64_t first = 0xcbf29ce484222325ULL;
    std::uint64_t second = 0x6c62272e07bb0142ULL;
    const auto mix = [&](std::string_view text) {
        for (const unsigned char c : text) {
            first = (first ^ c) * 0x100000001b3ULL;
            second = (second ^ c) * 0x100000001b3ULL;
            second ^= second >> 29;
        }
        first = (first ^ 0x1f) * 0x100000001b3ULL;
        second = (second ^ 0x1f) * 0x100000001b3ULL;
    };
    mix(startLine);
    mix(summary);
    mix(calendar);
    char text[40];
    std::snprintf(
        text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx",
        static_cast<unsigned long long>(first >> 32), static_cast<unsigned long long>((first >> 16) & 0xffff),
        static_cast<unsigned long long>(first & 0xffff), static_cast<unsigned long long>(second >> 48),
        static_cast<unsigned long long>(second & 0xffffffffffffULL));
    return text;
}

// RFC 5545 durations ("PT1H30M", "P1D", "-P1W"): days and weeks are calendar days in the
// event's zone, the time part is exact. None when the text is not a duration.
std::optional<Seconds> endAfterDuration(Seconds start, std::string_view value, const ICSTimeZone& zone) {
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty() || value.front() != 'P') return std::nullopt;
    value.remove_prefix(1);
    std::int64_t days = 0;
    std::int64_t exact = 0;
    bool inTime = false;
    bool any = false;
    std::string_view units = "WD";
    while (!value.empty()) {
        if (value.front() == 'T' && !inTime) {
            inTime = true;
            units = "HMS";
            value.remove_prefix(1);
            continue;
        }
        std::size_t digits = 0;
        std::int64_t number = 0;
        while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
            if (digits == 9) return std::nullopt;  // beyond any meeting; keeps the sums exact
            number = number * 10 + (value[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits == value.size()) return std::nullopt;
        const auto unit = units.find(value[digits]);
        if (unit == std::string_view::npos) return std::nullopt;
        units.remove_prefix(unit + 1);  // each unit once, in order
        const char letter = value[digits];
        if (letter == 'W') days += number * 7;
        if (letter == 'D') days += number;
        if (letter == 'H') exact += number * 3600;
        if (letter == 'M') exact += number * 60;
        if (letter == 'S') exact += number;
        any = true;
        value.remove_prefix(digits + 1);
    }
    if (!any) return std::nullopt;
    if (negative) {
        days = -days;
        exact = -exact;
    }
    const Seconds dayShifted =
        days == 0 ? start : zone.sysFromLocal(zone.localFromSys(start) + seconds(days * kSecondsPerDay));
    return checkedInstant(dayShifted + seconds(exact));
}

// The links of one text, in order, trimmed of the punctuation that ends a sentence.
void collectLinks(std::string_view source, std::vector<std::string>& links) {
    std::size_t from = 0;
    while (true) {
        const auto start = text::findCaseless(source, "http", from);
        if (start == std::string_view::npos) return;
        std::size_t i = start + 4;
        if (i < source.size() && (source[i] == 's' || source[i] == 'S')) ++i;
        if (source.substr(i, 3) != "://") {
            from = start + 1;
            continue;
        }
        i += 3;
        const std::size_t bodyStart = i;
        while (i < source.size()) {
            const auto length = text::linkCharacterLength(source, i);
            if (length == 0) break;
            i += length;
        }
        if (i == bodyStart) {
            from = start + 1;
            continue;
        }
        std::string_view link = source.substr(start, i - start);
        while (!link.empty() && (link.front() == '.' || link.front() == ',' || link.front() == ';'))
            link.remove_prefix(1);
        while (!link.empty() && (link.back() == '.' || link.back() == ',' || link.back() == ';'))
            link.remove_suffix(1);
        if (std::find(links.begin(), links.end(), link) == links.end()) links.emplace_back(link);
        from = i;
    }
}

// The hosts of the video-call services whose links count even without a scheme.
constexpr std::array<std::string_view, 7> kMeetingLinkMarks = {
    "zoom.us/", "meet.google.com/", "teams.microsoft.com/", "teams.live.com/", "webex.com/",
    "http://",  "https://"};

bool holdsMeetingLinkMark(std::string_view line) {
    return std::any_of(kMeetingLinkMarks.begin(), kMeetingLinkMarks.end(), [&](std::string_view mark) {
        return text::findCaseless(line, mark, 0) != std::string_view::npos;
    });
}

std::string trimmedCopy(std::string_view value) {
    return std::string(text::trimmed(value));
}

// A time of five digits ("T10000Z", as one writer drops a digit) read as its hour, minute and
// the tens of its second: so read, the hour and minute keep their places and at worst the
// seconds are off, where leaving the meeting out would cost it. Nothing for any other value.
std::optional<std::string> withShortTimeCompleted(std::string_view line) {
    const auto parts = text::splitLine(line);
    if (!parts.rawValue) return std::nullopt;
    const auto value = text::trimmed(*parts.rawValue);
    const bool utc = value.ends_with('Z');
    const auto digits = value.substr(0, value.size() - (utc ? 1 : 0));
    if (digits.size() != 14 || digits[8] != 'T') return std::nullopt;
    return std::string(parts.head) + ":" + std::string(digits) + "0" + (utc ? "Z" : "");
}

// A DTSTART, DTEND or RECURRENCE-ID: what needed a lenient reading or could not be read at all
// is logged under the event's UID.
std::optional<Seconds> eventDate(const std::string& line, std::string_view uid, std::string_view consequence,
                                 const date::time_zone* systemZone, const FileTimeZones* fileZones) {
    if (auto instant = icalDate(line, systemZone, fileZones)) return instant;
    const auto name = text::asciiUppercased(text::splitLine(line).name);
    if (const auto completed = withShortTimeCompleted(line)) {
        if (auto instant = icalDate(*completed, systemZone, fileZones)) {
            logEventReading(uid, "a time of five digits in " + name + ", read with a final 0");
            return instant;
        }
    }
    const auto value = text::splitLine(line).rawValue;
    logEventReading(
        uid, name + " " + std::string(value.value_or("")) + " cannot be read; " + std::string(consequence),
        true);
    return std::nullopt;
}

}  // namespace

void logEventReading(std::string_view uid, const std::string& what, bool unreadable) {
    const auto message =
        "Calendar event " + std::string(uid) + (unreadable ? ": " : " read leniently: ") + what;
    LoggingService::shared()->logOnce(
        message, unreadable ? LoggingService::LogLevel::warn : LoggingService::LogLevel::info, "Calendar",
        std::string(uid) + "\n" + what);
}

// --- Lines ---

std::vector<std::string> unfoldICSLines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position <= content.size()) {
        const auto lineFeed = content.find('\n', position);
        const bool last = lineFeed == std::string_view::npos;
        std::string_view piece =
            content.substr(position, last ? std::string_view::npos : lineFeed - position);
        if (!last && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        if (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t') && !lines.empty()) {
            lines.back().append(piece.substr(1));
        } else if (!text::trimmed(piece).empty()) {
            lines.emplace_back(piece);
        }
        if (last) break;
        position = lineFeed + 1;
    }
    return lines;
}

std::string propertyName(std::string_view line) {
    return text::asciiUppercased(text::splitLine(line).name);
}

std::optional<std::string> propertyValue(std::string_view line) {
    const auto raw = text::splitLine(line).rawValue;
    if (!raw) return std::nullopt;
    return text::unescaped(*raw);
}

std::optional<std::string> parameterValue(std::string_view name, std::string_view line) {
    const auto value = text::parameter(text::splitLine(line).head, name);
    if (!value) return std::nullopt;
    return std::string(*value);
}

// Spaces around a date, which some writers leave, are read past (and logged by the caller).
std::optional<Seconds> icalDate(std::string_view line, const date::time_zone* systemZone,
                                const FileTimeZones* fileZones) {
    const auto written = propertyValue(line);
    if (!written) return std::nullopt;
    const auto value = text::trimmed(*written);
    if (value.size() == 8) {
        const auto day = text::parseDate(value);
        if (!day) return std::nullopt;
        return checkedInstant(ICSTimeZone::of(systemZone).sysFromLocal(midnight(*day)));
    }
    if (value.ends_with('Z')) {
        const auto local = text::parseDateTime(value.substr(0, value.size() - 1));
        if (!local) return std::nullopt;
        return checkedInstant(Seconds(*local));
    }
    const auto local = text::parseDateTime(value);
    if (!local) return std::nullopt;
    return checkedInstant(timeZone(line, systemZone, fileZones).sysFromLocal(*local));
}

DateOnly dateOnly(Seconds instant, const ICSTimeZone& zone) {
    const auto day =
        date::year_month_day(date::floor<date::days>(date::local_seconds(zone.localFromSys(instant))));
    return DateOnly{static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                    static_cast<int>(static_cast<unsigned>(day.day()))};
}

// A time written without a zone (floating, or a bare date) names its day directly; reading
// it in the system zone first, as a UTC time is, would move it to the day before for events
// in zones west of the system's. A UTC or zoned time is an instant: matched by its day, it
// would remove the wrong occurrence where its UTC date is not the event's local one.
Exclusions exclusions(const std::vector<std::string>& exdateLines, const date::time_zone* systemZone,
                      const FileTimeZones* fileZones) {
    Exclusions result;
    for (const auto& line : exdateLines) {
        const auto value = propertyValue(line);
        if (!value) continue;
        const bool hasTZID = text::parameter(text::splitLine(line).head, "TZID").has_value();
        const ICSTimeZone zone = timeZone(line, systemZone, fileZones);
        text::forEachPiece(*value, ',', [&](std::string_view written) {
            const auto piece = text::trimmed(written);
            if (piece.size() == 8) {
                if (const auto day = text::parseDate(piece))
                    result.days.push_back(text::dateOnlyFromDays(*day));
                return;
            }
            if (!piece.empty() && piece.back() == 'Z') {
                const auto local = text::parseDateTime(piece.substr(0, piece.size() - 1));
                if (local && fitsClock(local->count())) result.starts.emplace_back(*local);
                return;
            }
            const auto local = text::parseDateTime(piece);
            if (!local) return;
            if (!hasTZID) {
                result.days.push_back(text::dateOnlyFromDays(date::floor<date::days>(*local).count()));
            } else if (const auto start = checkedInstant(zone.sysFromLocal(*local))) {
                result.starts.push_back(*start);
            }
        });
    }
    std::sort(result.days.begin(), result.days.end());
    result.days.erase(std::unique(result.days.begin(), result.days.end()), result.days.end());
    std::sort(result.starts.begin(), result.starts.end());
    result.starts.erase(std::unique(result.starts.begin(), result.starts.end()), result.starts.end());
    return result;
}

// Each piece a start: a date, a UTC or zoned time, or a period ("start/end" or
// "start/duration") that brings its own end.
std::vector<ParsedICSEvent::RecurrenceDate> recurrenceDates(const std::vector<std::string>& rdateLines,
                                                            const date::time_zone* systemZone,
                                                            const FileTimeZones* fileZones) {
    std::vector<ParsedICSEvent::RecurrenceDate> result;
    for (const auto& line : rdateLines) {
        const auto parts = text::splitLine(line);
        if (!parts.rawValue) continue;
        const auto zone = timeZone(line, systemZone, fileZones);
        const auto head = std::string(parts.head);
        text::forEachPiece(*parts.rawValue, ',', [&](std::string_view piece) {
            const auto slash = piece.find('/');
            const auto start =
                icalDate(head + ":" + std::string(piece.substr(0, slash)), systemZone, fileZones);
            if (!start) return;
            std::optional<Seconds> end;
            if (slash != std::string_view::npos) {
                const auto tail = piece.substr(slash + 1);
                end = icalDate(head + ":" + std::string(tail), systemZone, fileZones);
                if (!end) end = endAfterDuration(*start, tail, zone);
            }
            result.push_back({*start, end});
        });
    }
    return result;
}

// --- People ---

CalendarParticipant participant(std::string_view line) {
    const auto parts = text::splitLine(line);
    CalendarParticipant result;
    if (parts.rawValue) {
        auto email = text::withoutCaseless(text::trimmed(text::unescaped(*parts.rawValue)), "mailto:");
        if (!email.empty()) result.email = std::move(email);
    }
    if (const auto name = text::parameter(parts.head, "CN")) result.name = trimmedCopy(*name);
    if (const auto role = text::parameter(parts.head, "ROLE")) result.role = std::string(*role);
    if (const auto status = text::parameter(parts.head, "PARTSTAT")) result.status = std::string(*status);
    if (const auto rsvp = text::parameter(parts.head, "RSVP"))
        result.rsvp = text::equalsCaseless(*rsvp, "TRUE");
    return result;
}

// Addresses are compared without letter case, so an organizer who is also an attendee counts
// once; people known only by name cannot be compared and each counts.
std::int64_t participantCount(const std::vector<CalendarParticipant>& attendees,
                              const std::optional<CalendarParticipant>& organizer) {
    std::vector<std::string> addresses;
    std::int64_t namedOnly = 0;
    const auto count = [&](const CalendarParticipant& person) {
        if (person.email) {
            auto address = text::lowercased(*person.email);
            if (!address.empty()) {
                if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                    addresses.push_back(std::move(address));
                return;
            }
        }
        if (person.name && !person.name->empty()) ++namedOnly;
    };
    for (const auto& attendee : attendees) count(attendee);
    if (organizer) count(*organizer);
    const auto total = static_cast<std::int64_t>(addresses.size()) + namedOnly;
    return std::max<std::int64_t>(total, 1);
}

std::vector<std::string> meetingURLs(const std::vector<std::string>& lines) {
    std::vector<std::string> links;
    for (const auto& line : lines) {
        if (text::findCaseless(line, "http", 0) == std::string_view::npos) continue;
        const auto raw = text::splitLine(line).rawValue;
        if (raw) {
            collectLinks(text::unescaped(*raw), links);
        } else {
            collectLinks(line, links);
        }
    }
    return links;
}

// --- Events ---

// Component names are case-insensitive (RFC 5545 §2), and some mail invitations write
// "BEGIN:vEvent"; an invitation quoted in a DESCRIPTION begins no event.
std::vector<std::string_view> eventBodies(std::string_view content) {
    return text::componentBodies(content, "VEVENT");
}

namespace {

// The lines of one VEVENT that the reader uses: the first line of each property read once, and
// every line of those read as lists.
struct EventLines {
    const std::string* start = nullptr;
    const std::string* end = nullptr;
    const std::string* duration = nullptr;
    const std::string* uid = nullptr;
    const std::string* summary = nullptr;
    const std::string* organizer = nullptr;
    const std::string* location = nullptr;
    const std::string* description = nullptr;
    const std::string* recurrenceID = nullptr;
    std::vector<const std::string*> attendees;
    std::vector<const std::string*> rules;
    std::vector<const std::string*> exclusionRules;
    std::vector<std::string> exdates;
    std::vector<std::string> rdates;
};

EventLines eventLines(const std::vector<std::string>& lines) {
    EventLines found;
    const auto first = [](const std::string*& slot, const std::string& line) {
        if (!slot) slot = &line;
    };
    for (const auto& line : lines) {
        const auto name = text::splitLine(line).name;
        switch (name.size()) {
            case 3:
                if (text::equalsCaseless(name, "UID")) first(found.uid, line);
                break;
            case 5:
                if (text::equalsCaseless(name, "DTEND")) first(found.end, line);
                if (text::equalsCaseless(name, "RRULE")) found.rules.push_back(&line);
                if (text::equalsCaseless(name, "RDATE")) found.rdates.push_back(line);
                break;
            case 6:
                if (text::equalsCaseless(name, "EXDATE")) found.exdates.push_back(line);
                if (text::equalsCaseless(name, "EXRULE")) found.exclusionRules.push_back(&line);
                break;
            case 7:
                if (text::equalsCaseless(name, "DTSTART")) first(found.start, line);
                if (text::equalsCaseless(name, "SUMMARY")) first(found.summary, line);
                break;
            case 8:
                if (text::equalsCaseless(name, "DURATION")) first(found.duration, line);
                if (text::equalsCaseless(name, "ATTENDEE")) found.attendees.push_back(&line);
                if (text::equalsCaseless(name, "LOCATION")) first(found.location, line);
                break;
            case 9:
                if (text::equalsCaseless(name, "ORGANIZER")) first(found.organizer, line);
                break;
            case 11:
                if (text::equalsCaseless(name, "DESCRIPTION")) first(found.description, line);
                break;
            case 13:
                if (text::equalsCaseless(name, "RECURRENCE-ID")) first(found.recurrenceID, line);
                break;
            default:
                break;
        }
    }
    return found;
}

// Whether a date line's value, or one of its comma-separated pieces, is a date without time.
bool holdsDate(std::string_view line) {
    const auto value = text::splitLine(line).rawValue;
    bool found = false;
    if (value) {
        text::forEachPiece(*value, ',', [&](std::string_view piece) {
            if (text::trimmed(piece.substr(0, piece.find('/'))).size() == 8) found = true;
        });
    }
    return found;
}

// Start, zone and end; false when the start cannot be read.
bool readTimes(ParsedICSEvent& event, const EventLines& found, const date::time_zone* systemZone,
               const FileTimeZones* fileZones) {
    const auto startAt = eventDate(*found.start, event.uid, "the event is left out", systemZone, fileZones);
    if (!startAt) return false;
    event.startAt = *startAt;
    // A date is the same day for everyone: its occurrences are expanded in the user's zone,
    // whatever TZID it carries, since in another zone its midnight falls on the day before
    // (or, across a change of clocks, at 01:00).
    event.allDay = holdsDate(*found.start);
    event.timeZone =
        event.allDay ? ICSTimeZone::of(systemZone) : timeZone(*found.start, systemZone, fileZones);

    // A DURATION stands in for a missing end, so a meeting written that way keeps its length.
    std::optional<Seconds> endAt =
        found.end ? eventDate(*found.end, event.uid, "its DURATION or an hour is used", systemZone, fileZones)
                  : std::nullopt;
    if (!endAt && found.duration) {
        if (const auto value = propertyValue(*found.duration))
            endAt = endAfterDuration(event.startAt, text::trimmed(*value), event.timeZone);
    }
    // A date without an end takes up its day (RFC 5545 §3.6.1); a time without one, an hour.
    const auto defaultEnd =
        event.allDay ? event.timeZone.sysFromLocal(event.timeZone.localFromSys(event.startAt) + date::days{1})
                     : event.startAt + kDefaultDuration;
    // A date that ends where it starts is no valid end (RFC 5545 §3.8.2.2), yet holiday calendars
    // write it so and mean the day; an all-day minute would drop out of the day at 00:01.
    auto end = endAt.value_or(defaultEnd);
    if (event.allDay && end == event.startAt) {
        logEventReading(event.uid, "an all-day event that ends where it starts, read as its whole day");
        end = defaultEnd;
    }
    event.endAt = std::max(end, event.startAt + kShortestDuration);
    return true;
}

void readTextsAndPeople(ParsedICSEvent& event, const EventLines& found, const std::vector<std::string>& lines,
                        const std::optional<std::string>& summary) {
    event.title = summary ? trimmedCopy(*summary) : event.calendarName;
    if (event.title.empty()) event.title = kDefaultTitle;
    for (const auto* line : found.attendees) event.attendees.push_back(participant(*line));
    if (found.organizer) event.organizer = participant(*found.organizer);
    event.participantCount = participantCount(event.attendees, event.organizer);
    event.meetingURLs = meetingURLs(lines);
    event.hasMeetingURL =
        !event.meetingURLs.empty() || std::any_of(lines.begin(), lines.end(), holdsMeetingLinkMark);
    if (found.location) {
        if (const auto value = propertyValue(*found.location)) event.location = trimmedCopy(*value);
    }
    if (found.description) {
        if (const auto value = propertyValue(*found.description)) event.notes = trimmedCopy(*value);
    }
}

void readRecurrence(ParsedICSEvent& event, const EventLines& found, const date::time_zone* systemZone,
                    const FileTimeZones* fileZones) {
    for (const auto* rule : found.rules) {
        auto value = propertyValue(*rule);
        if (!value) continue;
        if (!event.recurrenceRule) {
            event.recurrenceRule = std::move(value);
        } else {
            event.furtherRecurrenceRules.push_back(std::move(*value));
        }
    }
    for (const auto* rule : found.exclusionRules) {
        if (auto value = propertyValue(*rule)) event.exclusionRules.push_back(std::move(*value));
    }
    if (found.recurrenceID)
        event.recurrenceID = eventDate(*found.recurrenceID, event.uid, "it is read as an event of its own",
                                       systemZone, fileZones);
    auto excluded = exclusions(found.exdates, systemZone, fileZones);
    event.excludedDates = std::move(excluded.days);
    event.excludedStarts = std::move(excluded.starts);
    event.recurrenceDates = recurrenceDates(found.rdates, systemZone, fileZones);
}

// What was read although it is not quite iCalendar, named once per event.
void logLenientReadings(const ParsedICSEvent& event, const EventLines& found) {
    if (!event.furtherRecurrenceRules.empty())
        logEventReading(event.uid, std::to_string(1 + event.furtherRecurrenceRules.size()) +
                                       " RRULEs, whose occurrences are joined");
    std::vector<const std::string*> timeLines = {found.start, found.end, found.recurrenceID, found.duration};
    for (const auto& line : found.exdates) timeLines.push_back(&line);
    for (const auto& line : found.rdates) timeLines.push_back(&line);
    bool zonedDate = false;
    for (const auto* line : timeLines) {
        const auto parts = line ? text::splitLine(*line) : text::LineParts{};
        if (parts.rawValue && text::trimmed(*parts.rawValue).size() != parts.rawValue->size())
            logEventReading(event.uid, "spaces around the value of " + text::asciiUppercased(parts.name));
        if (line && line != found.duration && text::parameter(parts.head, "TZID") && holdsDate(*line))
            zonedDate = true;
    }
    if (zonedDate) logEventReading(event.uid, "a TZID on a date, read as that day in the local zone");
    for (const auto* line : {found.summary, found.location, found.description}) {
        const auto parts = line ? text::splitLine(*line) : text::LineParts{};
        bool lenient = false;
        if (parts.rawValue && parts.rawValue->find("\\\"") != std::string_view::npos)
            text::unescaped(*parts.rawValue, &lenient);
        if (lenient) logEventReading(event.uid, "\\\" in " + text::asciiUppercased(parts.name));
    }
}

}  // namespace

std::optional<ParsedICSEvent> parseEvent(std::string_view body, std::string_view fallbackCalendarName,
                                         const date::time_zone* systemZone, const FileTimeZones* fileZones) {
    const auto lines = unfoldICSLines(body);
    const auto found = eventLines(lines);
    if (!found.start) return std::nullopt;
    ParsedICSEvent event;
    const auto summary = found.summary ? propertyValue(*found.summary) : std::nullopt;
    const auto uid = found.uid ? propertyValue(*found.uid) : std::nullopt;
    event.calendarName = trimmedCopy(fallbackCalendarName);
    // A blank or a stray carriage return at the end of the line is no part of the identity,
    // which the API hands on and modified instances must match.
    const auto writtenUID = uid ? text::trimmed(*uid) : std::string_view();
    event.uid = !writtenUID.empty() ? std::string(writtenUID)
                                    : generatedUID(*found.start, summary.value_or(""), event.calendarName);
    if (!readTimes(event, found, systemZone, fileZones)) return std::nullopt;
    readTextsAndPeople(event, found, lines, summary);
    readRecurrence(event, found, systemZone, fileZones);
    logLenientReadings(event, found);
    return event;
}

}  // namespace corvane::CalDAVCalendarParser
