/*
 * Turns a participant into a JSON object and back; both directions spell the same five keys, so
 * one renamed here must change in both functions.
 */
#include "calendar/CalendarParticipant.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const CalendarParticipant& participant) {
    // A participant with no member set thus becomes {}, where a fresh `j` would otherwise stay
    // null.
    j = nlohmann::json::object();
    writeOptional(j, "name", participant.name);
    writeOptional(j, "email", participant.email);
    writeOptional(j, "role", participant.role);
    writeOptional(j, "status", participant.status);
    writeOptional(j, "rsvp", participant.rsvp);
}

void from_json(const nlohmann::json& j, CalendarParticipant& participant) {
    // Comes before the first read, so `participant` is still untouched if `j` is refused.
    requireObject(j);
    readField(j, "name", participant.name);
    readField(j, "email", participant.email);
    readField(j, "role", participant.role);
    readField(j, "status", participant.status);
    readField(j, "rsvp", participant.rsvp);
}

}  // namespace corvane
