#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "automation/windowobserver/WindowObserverRule.hpp"
#include "core/settings/TypedAutomationEntry.hpp"

namespace corvane {

// The window observer's settings, stored as the payload of the "window_observer" source entry.
// Every reader and writer goes through the accessors, so what is read is always normalized.
struct WindowObserverConfig {
    // What happens when a window has matched for long enough.
    enum class ActionMode { notify, recordAndNotify };
    // Which windows are looked at.
    enum class Scope { activeApplication, allVisibleWindows };

    bool enabled = false;
    ActionMode actionMode = ActionMode::recordAndNotify;
    Scope scope = Scope::activeApplication;
    std::int64_t stableMatchSec = 8;
    std::int64_t pollIntervalSec = 30;
    std::vector<WindowObserverRule> rules = WindowObserverRule::defaultRules();

    // Times clamped (stable 1...120 s, poll 1...60 s), rules normalized, an empty rule list
    // replaced by the default rules. Idempotent.
    WindowObserverConfig normalized() const;

    bool operator==(const WindowObserverConfig&) const = default;
};

bool startsRecording(WindowObserverConfig::ActionMode mode);
bool sendsNotification(WindowObserverConfig::ActionMode mode);

std::string_view toString(WindowObserverConfig::ActionMode mode);
std::optional<WindowObserverConfig::ActionMode> windowObserverActionModeFromString(std::string_view text);
std::string_view toString(WindowObserverConfig::Scope scope);
std::optional<WindowObserverConfig::Scope> windowObserverScopeFromString(std::string_view text);

void to_json(nlohmann::json& j, const WindowObserverConfig& config);
// Every member, and every member of every rule, is required; modes and scopes must be known.
void from_json(const nlohmann::json& j, WindowObserverConfig& config);

// The typed view of the "window_observer" source entry, normalized on every read and write;
// the functions below go through it.
inline constexpr TypedSourceEntry<WindowObserverConfig> windowObserverSourceEntry{
    AutomationSourceID::windowObserver, &WindowObserverConfig::normalized};

// The "window_observer" source entry holding `config` normalized (a fresh id).
AutomationSourceConfiguration windowObserverSourceConfiguration(const WindowObserverConfig& config = {});
// Always normalized, read or written; the defaults when the payload does not read.
WindowObserverConfig windowObserverSettings(const AutomationSourceConfiguration& entry);
// Makes the entry a "window_observer" one holding `config`, its `enabled` taken from it.
void setWindowObserverSettings(AutomationSourceConfiguration& entry, const WindowObserverConfig& config);
// The same through the first "window_observer" entry of the automation group.
WindowObserverConfig windowObserverSettings(const AutomationSettings& automation);
void setWindowObserverSettings(AutomationSettings& automation, const WindowObserverConfig& config);

}  // namespace corvane
