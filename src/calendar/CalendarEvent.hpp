#pragma once
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/CalendarParticipant.hpp"

namespace corvane {

// One occurrence of a meeting in the user's calendar; a plain value that every other part
// copies and passes on but never changes.
struct CalendarEvent {
    using Instant = std::chrono::system_clock::time_point;

    std::string uid;  // the occurrence: original uid, "-", and its UTC start stamp
    std::string originalUID;
    std::string calendarName;
    std::string title;
    Instant startAt;
    Instant endAt;
    std::string timeZone;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<CalendarParticipant> organizer;
    std::vector<CalendarParticipant> attendees;
    std::vector<std::string> meetingURLs;
    std::int64_t participantCount = 0;
    bool hasMeetingURL = false;
    std::optional<std::string> recurrenceRule;
    std::optional<Instant> recurrenceID;

    bool operator==(const CalendarEvent&) const = default;
};

// The uid of one occurrence: the event's own uid, "-", and the occurrence's start in UTC
// ("abc-20240305T090000Z"). Two occurrences of one event differ in it; the same occurrence
// keeps it from fetch to fetch.
std::string occurrenceUID(std::string_view originalUID, CalendarEvent::Instant startAt);

// The instants' stored form: seconds (with fraction) since 2001-01-01 00:00:00 UTC, the date
// form of the one file that stores events (the per-meeting autopilot metadata).
double secondsSinceReferenceDate(CalendarEvent::Instant instant);
CalendarEvent::Instant instantFromSecondsSinceReferenceDate(double seconds);

// The eleven non-optional members are always written and required on reading; the five
// optional ones are written only when present and may be missing or null.
void to_json(nlohmann::json& j, const CalendarEvent& event);
void from_json(const nlohmann::json& j, CalendarEvent& event);

}  // namespace corvane
