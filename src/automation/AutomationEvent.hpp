#pragma once
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "automation/windowobserver/WindowObserverMatch.hpp"
#include "calendar/CalendarEvent.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/settings/AppSettings.hpp"
#include "core/settings/AutomationSourceID.hpp"

namespace corvane {

// What a source observed, with its data. Each case carries the settings the source used, so
// that the resolver decides with the same ones and never loads them again.
struct AutomationEventKind {
    // After every successful fetch: the events from one hour ago to one day ahead.
    struct CalendarEventsRefreshed {
        std::vector<CalendarEvent> events;
        AppSettings settings;
    };
    // A window match that has stayed stable for the configured time, once per new match.
    struct WindowMatched {
        WindowObserverMatch match;
        WindowObserverConfig config;
        AppSettings settings;
    };
    // A fetch failed; `message` is the error's description.
    struct SourceFailed {
        std::string message;
    };
    // A calendar tick that brought no fresh events (failed or suppressed fetch, the pause after
    // errors, the calendar or the autopilot switched off): a calendar recording whose scheduled
    // stop has passed must still stop, so the source sends this on every such tick.
    struct CalendarStopCheck {};

    using Value = std::variant<CalendarEventsRefreshed, WindowMatched, SourceFailed, CalendarStopCheck>;
    Value value;
};

// One observation of one source; lives in memory only, handed from the source to the engine.
struct AutomationEvent {
    std::string id;
    AutomationSourceID sourceID;
    std::chrono::system_clock::time_point emittedAt;
    AutomationEventKind kind;

    // Sources pass their injected clock's now as `emittedAt`.
    AutomationEvent(AutomationSourceID sourceID, AutomationEventKind kind,
                    std::chrono::system_clock::time_point emittedAt = std::chrono::system_clock::now(),
                    std::string id = makeLowercaseUUID())
        : id(std::move(id)), sourceID(sourceID), emittedAt(emittedAt), kind(std::move(kind)) {}
};

}  // namespace corvane
