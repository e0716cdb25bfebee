#pragma once
#include <optional>
#include <string>
#include <variant>

#include "automation/windowobserver/WindowObserverMatch.hpp"
#include "calendar/CalendarEvent.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettings.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

// One thing the handler is to do, as the resolver decided it. An empty list of actions means
// nothing is to be done for that event.
struct AutomationAction {
    // Source "calendar", automatic stop at the event's end plus the autopilot's stop grace.
    struct StartCalendarRecording {
        CalendarEvent event;
        AppSettings settings;
        std::optional<int> systemSpeakersOverride;  // none: transcription decides
    };
    // Source "window_observer", no automatic stop.
    struct StartWindowRecording {
        WindowObserverMatch match;
        AppSettings settings;
    };
    struct NotifyWindowMatch {
        WindowObserverMatch match;
    };
    // Stops the calendar recording of `session` (and only that one) and hands it to the pipeline.
    struct StopCalendarRecording {
        RecordingSession session;
        std::string reason;  // "scheduled stop" or "switching to <title>"
    };
    // Logged at warning level.
    struct Skip {
        std::string reason;
    };
    struct Log {
        std::string message;
        LoggingService::LogLevel level = LoggingService::LogLevel::info;
    };

    using Value = std::variant<StartCalendarRecording, StartWindowRecording, NotifyWindowMatch,
                               StopCalendarRecording, Skip, Log>;
    Value value;
};

}  // namespace corvane
