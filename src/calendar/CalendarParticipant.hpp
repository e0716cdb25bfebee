#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane {

// An attendee or the organizer of a calendar event, as the calendar gave it.
struct CalendarParticipant {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> role;
    std::optional<std::string> status;
    std::optional<bool> rsvp;

    bool operator==(const CalendarParticipant&) const = default;
};

// Only present members are written; every member may be missing or null on reading.
void to_json(nlohmann::json& j, const CalendarParticipant& participant);
void from_json(const nlohmann::json& j, CalendarParticipant& participant);

}  // namespace corvane
