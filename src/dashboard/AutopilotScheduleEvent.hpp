#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One of today's calendar events in the autopilot day view.
struct AutopilotScheduleEvent {
    std::string id;  // the event's uid
    std::string title;
    std::chrono::system_clock::time_point startAt;
    std::chrono::system_clock::time_point endAt;
    int participantCount = 0;
    bool hasMeetingURL = false;

    bool operator==(const AutopilotScheduleEvent&) const = default;
};

// Today's events with the error of their last load, published together.
struct AutopilotSchedule {
    std::vector<AutopilotScheduleEvent> events;
    std::optional<std::string> error;
};

}  // namespace corvane
