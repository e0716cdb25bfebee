#include "calendar/CalendarEvent.hpp"

#include <cmath>

#include "core/common/JsonRequiredField.hpp"

namespace corvane {
namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr std::int64_t kReferenceDateUnixSeconds = 978'307'200;

CalendarEvent::Instant readInstant(const nlohmann::json& j, const char* key) {
    double seconds = 0;
    readRequiredField(j, key, seconds);
    if (!std::isfinite(seconds)) throw JsonDecodeError(std::string(key) + ": not a finite number");
    return instantFromSecondsSinceReferenceDate(seconds);
}

}  // namespace

double secondsSinceReferenceDate(CalendarEvent::Instant instant) {
    const auto sinceEpoch = std::chrono::duration<double>(instant.time_since_epoch()).count();
    return sinceEpoch - static_cast<double>(kReferenceDateUnixSeconds);
}

CalendarEvent::Instant instantFromSecondsSinceReferenceDate(double seconds) {
    const std::chrono::duration<double> sinceEpoch(seconds + static_cast<double>(kReferenceDateUnixSeconds));
    return CalendarEvent::Instant(std::chrono::round<std::chrono::system_clock::duration>(sinceEpoch));
}

void to_json(nlohmann::json& j, const CalendarEvent& event) {
    j = nlohmann::json{{"uid", event.uid},
                       {"originalUID", event.originalUID},
                       {"calendarName", event.calendarName},
                       {"title", event.title},
                       {"startAt", secondsSinceReferenceDate(event.startAt)},
                       {"endAt", secondsSinceReferenceDate(event.endAt)},
                       {"timeZone", event.timeZone},
                       {"attendees", event.attendees},
                       {"meetingURLs", event.meetingURLs},
                       {"participantCount", event.participantCount},
                       {"hasMeetingURL", event.hasMeetingURL}};
    writeOptional(j, "location", event.location);
    writeOptional(j, "notes", event.notes);
    writeOptional(j, "organizer", event.organizer);
    writeOptional(j, "recurrenceRule", event.recurrenceRule);
    if (event.recurrenceID) j["recurrenceID"] = secondsSinceReferenceDate(*event.recurrenceID);
}

void from_json(const nlohmann::json& j, CalendarEvent& event) {
    readRequiredField(j, "uid", event.uid);
    readRequiredField(j, "originalUID", event.originalUID);
    readRequiredField(j, "calendarName", event.calendarName);
    readRequiredField(j, "title", event.title);
    event.startAt = readInstant(j, "startAt");
    event.endAt = readInstant(j, "endAt");
    readRequiredField(j, "timeZone", event.timeZone);
    readField(j, "location", event.location);
    readField(j, "notes", event.notes);
    readField(j, "organizer", event.organizer);
    readRequiredField(j, "attendees", event.attendees);
    readRequiredField(j, "meetingURLs", event.meetingURLs);
    readRequiredField(j, "participantCount", event.participantCount);
    readRequiredField(j, "hasMeetingURL", event.hasMeetingURL);
    readField(j, "recurrenceRule", event.recurrenceRule);
    std::optional<double> recurrenceID;
    readField(j, "recurrenceID", recurrenceID);
    event.recurrenceID.reset();
    if (recurrenceID) {
        if (!std::isfinite(*recurrenceID)) throw JsonDecodeError("recurrenceID: not a finite number");
        event.recurrenceID = instantFromSecondsSinceReferenceDate(*recurrenceID);
    }
}

}  // namespace corvane
