/*
 * Turns the observer's settings into JSON and back, and brings them within their limits. The enum
 * texts come from two tables that serve both directions, so writing and reading cannot drift
 * apart. Decoding applies no limits to the numbers; those come from normalized(), which the typed
 * source entry is given for its reads and writes. The accessors at the end only forward to that
 * entry.
 */
#include "automation/windowobserver/WindowObserverConfig.hpp"

#include <algorithm>
#include <string>

#include "core/common/EnumText.hpp"
#include "core/common/JsonRequiredField.hpp"

namespace corvane {
namespace {

using ActionMode = WindowObserverConfig::ActionMode;
using Scope = WindowObserverConfig::Scope;

// These texts are what the JSON holds: respelling one makes from_json refuse entries saved with
// the old text.
constexpr enum_text::Table<ActionMode, 2> kActionModes{
    {{ActionMode::notify, "notify"}, {ActionMode::recordAndNotify, "record_and_notify"}}};
constexpr enum_text::Table<Scope, 2> kScopes{
    {{Scope::activeApplication, "active_application"}, {Scope::allVisibleWindows, "all_visible_windows"}}};

}  // namespace

WindowObserverConfig WindowObserverConfig::normalized() const {
    WindowObserverConfig out = *this;
    // The inner min caps first, then the outer max lifts: 0 becomes 1, 500 becomes 120 and 8 stays
    // 8.
    out.stableMatchSec = std::max<std::int64_t>(1, std::min<std::int64_t>(stableMatchSec, 120));
    out.pollIntervalSec = std::max<std::int64_t>(1, std::min<std::int64_t>(pollIntervalSec, 60));
    out.rules.clear();
    for (const auto& rule : rules) out.rules.push_back(rule.normalized());
    // Only a list without rules is replaced. Rules that are switched off or have blank patterns
    // stay in it, so turning every rule off does not bring the default back.
    if (out.rules.empty()) out.rules = WindowObserverRule::defaultRules();
    return out;
}

bool startsRecording(WindowObserverConfig::ActionMode mode) {
    return mode == WindowObserverConfig::ActionMode::recordAndNotify;
}

// The mode is left unnamed because both modes notify; they differ only in startsRecording().
bool sendsNotification(WindowObserverConfig::ActionMode) {
    return true;
}

std::string_view toString(WindowObserverConfig::ActionMode mode) {
    return enum_text::toText(kActionModes, mode);
}

std::optional<WindowObserverConfig::ActionMode> windowObserverActionModeFromString(std::string_view text) {
    return enum_text::fromText(kActionModes, text);
}

std::string_view toString(WindowObserverConfig::Scope scope) {
    return enum_text::toText(kScopes, scope);
}

std::optional<WindowObserverConfig::Scope> windowObserverScopeFromString(std::string_view text) {
    return enum_text::fromText(kScopes, text);
}

void to_json(nlohmann::json& j, const WindowObserverConfig& config) {
    j = nlohmann::json{{"enabled", config.enabled},
                       {"actionMode", std::string(toString(config.actionMode))},
                       {"scope", std::string(toString(config.scope))},
                       {"stableMatchSec", config.stableMatchSec},
                       {"pollIntervalSec", config.pollIntervalSec},
                       {"rules", config.rules}};
}

// Members are filled in order, so a throw leaves the earlier ones already overwritten: an unknown
// scope is found after enabled and actionMode have been set.
void from_json(const nlohmann::json& j, WindowObserverConfig& config) {
    readRequiredField(j, "enabled", config.enabled);
    std::string actionMode;
    readRequiredField(j, "actionMode", actionMode);
    const auto mode = windowObserverActionModeFromString(actionMode);
    if (!mode) throw JsonDecodeError("actionMode: unknown value \"" + actionMode + "\"");
    config.actionMode = *mode;
    std::string scopeText;
    readRequiredField(j, "scope", scopeText);
    const auto scope = windowObserverScopeFromString(scopeText);
    if (!scope) throw JsonDecodeError("scope: unknown value \"" + scopeText + "\"");
    config.scope = *scope;
    readRequiredField(j, "stableMatchSec", config.stableMatchSec);
    readRequiredField(j, "pollIntervalSec", config.pollIntervalSec);
    readRequiredField(j, "rules", config.rules);
}

AutomationSourceConfiguration windowObserverSourceConfiguration(const WindowObserverConfig& config) {
    return windowObserverSourceEntry.make(config);
}
WindowObserverConfig windowObserverSettings(const AutomationSourceConfiguration& entry) {
    return windowObserverSourceEntry.get(entry);
}
void setWindowObserverSettings(AutomationSourceConfiguration& entry, const WindowObserverConfig& config) {
    windowObserverSourceEntry.set(entry, config);
}
WindowObserverConfig windowObserverSettings(const AutomationSettings& automation) {
    return windowObserverSourceEntry.get(automation);
}
void setWindowObserverSettings(AutomationSettings& automation, const WindowObserverConfig& config) {
    windowObserverSourceEntry.set(automation, config);
}

}  // namespace corvane
