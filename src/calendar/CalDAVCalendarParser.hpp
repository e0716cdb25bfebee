#pragma once
// Reads the iCalendar text a CalDAV server returns and expands it into the occurrences the
// autopilot and the dashboard work with. A tolerant, line-oriented reader of the few
// properties the recorder needs, not a full iCalendar implementation: it never fails, it
// drops what it cannot place in time, and it knows the recurrence rules meetings use.
#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/CalendarEvent.hpp"
#include "calendar/CalendarInfo.hpp"

namespace date {
class time_zone;
}

namespace corvane::CalDAVCalendarParser {

// iCalendar times are whole seconds; instants are kept that way until they become events.
using Seconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// A zone that the calendar file defines itself (a VTIMEZONE): its name and the instants at
// which its offset from UTC changes, from 1900 to 2200.
class DefinedTimeZone {
  public:
    struct Transition {
        std::int64_t at;      // seconds since 1970, UTC
        std::int64_t offset;  // seconds east of UTC from then on
    };
    DefinedTimeZone(std::string name, std::vector<Transition> transitions, std::int64_t initialOffset);
    // A definition whose rules could not be read, standing for the database zone it names.
    DefinedTimeZone(std::string name, const date::time_zone* substitute);

    const std::string& name() const { return name_; }
    std::int64_t offsetAt(std::int64_t unixSeconds) const;
    const date::time_zone* substitute() const { return substitute_; }

  private:
    std::string name_;
    std::vector<Transition> transitions_;  // sorted by `at`
    std::int64_t initialOffset_;
    const date::time_zone* substitute_ = nullptr;
};

// The VTIMEZONE definitions of one calendar object, by TZID; each is built on first use.
class FileTimeZones {
  public:
    explicit FileTimeZones(std::string_view calendarText);
    // None when the file defines no zone of that name, or one without any offset.
    std::shared_ptr<const DefinedTimeZone> find(std::string_view tzid) const;

  private:
    std::vector<std::pair<std::string, std::string_view>> definitions_;
    mutable std::vector<std::pair<std::string, std::shared_ptr<const DefinedTimeZone>>> built_;
};

// The zone an event's times were written in: a zone of the database, one the file defines, or
// the zero-offset zone.
class ICSTimeZone {
  public:
    static ICSTimeZone utc() { return ICSTimeZone(nullptr); }
    static ICSTimeZone of(const date::time_zone* zone) { return ICSTimeZone(zone); }
    static ICSTimeZone defined(std::shared_ptr<const DefinedTimeZone> zone) {
        if (zone->substitute()) return ICSTimeZone(zone->substitute());
        ICSTimeZone result(nullptr);
        result.defined_ = std::move(zone);
        return result;
    }

    bool isUTC() const { return zone_ == nullptr && !defined_; }
    std::string identifier() const;
    // Days since 1970-01-01 of the wall-clock date, and the seconds since its midnight.
    std::chrono::seconds localFromSys(Seconds instant) const;
    // A wall-clock time that falls in a daylight-saving gap is read with the offset in force
    // before the gap (02:30 in a 02:00→03:00 gap is 03:30), and one that occurs twice is the
    // first of the two; this is how iCalendar defines both and how other calendars read them.
    Seconds sysFromLocal(std::chrono::seconds local) const;

    bool operator==(const ICSTimeZone&) const = default;

  private:
    explicit ICSTimeZone(const date::time_zone* zone) : zone_(zone) {}
    const date::time_zone* zone_;
    std::shared_ptr<const DefinedTimeZone> defined_;
};

// A calendar day without a time.
struct DateOnly {
    std::int32_t year = 1970;
    std::int32_t month = 1;
    std::int32_t day = 1;

    auto operator<=>(const DateOnly&) const = default;
};

// One VEVENT as read, before its recurrence is expanded.
struct ParsedICSEvent {
    std::string uid;
    std::string calendarName;
    std::string title;
    Seconds startAt;
    Seconds endAt;
    ICSTimeZone timeZone = ICSTimeZone::utc();
    // DTSTART is a date: each occurrence spans whole days of `timeZone`, the system zone.
    bool allDay = false;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<CalendarParticipant> organizer;
    std::vector<CalendarParticipant> attendees;
    std::vector<std::string> meetingURLs;
    std::int64_t participantCount = 1;
    bool hasMeetingURL = false;
    std::optional<std::string> recurrenceRule;
    // Further RRULEs: rare, but RFC 5545 allows them, and their occurrences add to the first's.
    std::vector<std::string> furtherRecurrenceRules;
    // EXRULE, which RFC 5545 dropped but older writers still send: its starts are left out.
    std::vector<std::string> exclusionRules;
    std::optional<Seconds> recurrenceID;
    std::vector<DateOnly> excludedDates;  // sorted, without repeats
    std::vector<Seconds> excludedStarts;  // sorted, without repeats
    // RDATE: further starts, each with its own end when written as a period.
    struct RecurrenceDate {
        Seconds start;
        std::optional<Seconds> end;
    };
    std::vector<RecurrenceDate> recurrenceDates;
};

// The longest range expanded at once; a longer one ends this long after its start. Callers
// outside the autopilot may ask for any range.
inline constexpr std::chrono::days kLongestExpandedRange{366};

// Names in the log, once per event and text, what was read although it is not quite iCalendar,
// or (`unreadable`) what could not be read and what became of it.
void logEventReading(std::string_view uid, const std::string& what, bool unreadable = false);

// --- Reading (every function takes the system zone that floating and date-only times use, and
// the zones the file defines, for a TZID that the zone database does not know) ---

// Content lines with folding undone; blank lines dropped.
std::vector<std::string> unfoldICSLines(std::string_view text);
// The property name of a line, upper-cased.
std::string propertyName(std::string_view line);
// The value after the first colon with "\,", "\n" and "\;" decoded; none when empty.
std::optional<std::string> propertyValue(std::string_view line);
std::optional<std::string> parameterValue(std::string_view name, std::string_view line);
std::optional<Seconds> icalDate(std::string_view line, const date::time_zone* systemZone,
                                const FileTimeZones* fileZones = nullptr);
// The TZID's zone: from the zone database, else the file's own definition, else the database
// zone of a Windows zone name; a value in UTC, or else the system zone, without one.
ICSTimeZone timeZone(std::string_view line, const date::time_zone* systemZone,
                     const FileTimeZones* fileZones = nullptr);
DateOnly dateOnly(Seconds instant, const ICSTimeZone& zone);
// What EXDATE leaves out: a UTC or zoned time the occurrence that starts at that instant; a
// date or a floating time, which has no instant of its own, every occurrence on that day.
struct Exclusions {
    std::vector<DateOnly> days;   // sorted, without repeats
    std::vector<Seconds> starts;  // sorted, without repeats
};
Exclusions exclusions(const std::vector<std::string>& exdateLines, const date::time_zone* systemZone,
                      const FileTimeZones* fileZones = nullptr);
std::vector<ParsedICSEvent::RecurrenceDate> recurrenceDates(const std::vector<std::string>& rdateLines,
                                                            const date::time_zone* systemZone,
                                                            const FileTimeZones* fileZones = nullptr);
std::optional<std::string> windowsZoneIdentifier(std::string_view windowsName);
// The zone database's zone of that name; none when it has no such zone.
const date::time_zone* databaseZone(std::string_view identifier);
CalendarParticipant participant(std::string_view line);
std::int64_t participantCount(const std::vector<CalendarParticipant>& attendees,
                              const std::optional<CalendarParticipant>& organizer);
std::vector<std::string> meetingURLs(const std::vector<std::string>& lines);
// The VEVENT bodies of a calendar object, in document order.
std::vector<std::string_view> eventBodies(std::string_view text);
// None when the VEVENT has no readable start.
std::optional<ParsedICSEvent> parseEvent(std::string_view body, std::string_view fallbackCalendarName,
                                         const date::time_zone* systemZone,
                                         const FileTimeZones* fileZones = nullptr);

// --- Expansion ---

// The occurrences of every VEVENT of `text` that overlap [rangeStart, rangeEnd): modified
// instances first, then the others in document order, each recurring one's in time order. A
// rule the expansion does not support is logged and gives only DTSTART and the RDATEs.
std::vector<CalendarEvent> events(std::string_view text, std::string_view fallbackCalendarName,
                                  CalendarEvent::Instant rangeStart, CalendarEvent::Instant rangeEnd,
                                  const date::time_zone* systemZone);
CalendarEvent calendarEvent(const ParsedICSEvent& record, Seconds startAt, Seconds endAt);
bool overlaps(Seconds start, Seconds end, Seconds rangeStart, Seconds rangeEnd);
std::vector<DateOnly> days(DateOnly first, DateOnly last);
// Whether the rule, from `eventStart`, has an occurrence on that day.
bool matchesRecurrence(std::string_view rule, Seconds eventStart, DateOnly occurrenceDay,
                       const ICSTimeZone& zone);
std::optional<std::string> recurrenceValue(std::string_view name, std::string_view rule);
// "SU", "MO", … "SA".
std::string_view weekdayCode(DateOnly day);
// The instant on `day` at the wall-clock time `start` has in `zone`.
Seconds replacingDate(Seconds start, DateOnly day, const ICSTimeZone& zone);

// --- The server's XML replies (both throw CalendarSyncError::invalidResponse on a reply that
// is not well-formed XML, declares a DTD, or is larger than kLargestXMLReply) ---

inline constexpr std::size_t kLargestXMLReply = 16 * 1024 * 1024;

// The occurrences in every calendar-data element of a REPORT reply, sorted by start (stable).
std::vector<CalendarEvent> parseEvents(std::string_view body, std::string_view fallbackCalendarName,
                                       CalendarEvent::Instant rangeStart, CalendarEvent::Instant rangeEnd,
                                       const date::time_zone* systemZone);
// The calendar collections of a PROPFIND reply, in document order, each id once.
std::vector<CalendarInfo> parseCalendarList(std::string_view body);
// The same with every collection, also those whose id an earlier one has.
std::vector<CalendarInfo> parseCalendarCollections(std::string_view body);
// What a Depth 0 PROPFIND reply says of the resource asked about (its first response).
struct ResourceLinks {
    bool isCalendar = false;
    // The hrefs of current-user-principal and calendar-home-set as written; empty when absent.
    std::string currentUserPrincipal;
    std::string calendarHomeSet;
    // Where the server keeps its principals: the root of its CalDAV space (RFC 3744).
    std::string principalCollectionSet;
};
ResourceLinks parseResourceLinks(std::string_view body);
// Whether the reply is a multistatus at all, as a PROPFIND or REPORT answer is; never throws.
bool isMultistatus(std::string_view body);
// "D:Response" → "response".
std::string normalizedElementName(std::string_view name);
// "/calendars/user/team%20events/" → "team events".
std::string calendarID(std::string_view href);

}  // namespace corvane::CalDAVCalendarParser
