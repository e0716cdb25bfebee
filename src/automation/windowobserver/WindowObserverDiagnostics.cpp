/*
 * Checks the observer's setup in a fixed order: the switch, then the rules, then the X server. The
 * first one that fails gives the answer, so only one problem is named at a time.
 */
#include "automation/windowobserver/WindowObserverDiagnostics.hpp"

#include <algorithm>

#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "automation/windowobserver/X11WindowSnapshotProvider.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {

// An empty std::function tests false, which selects the question to the X server; a caller can
// pass its own answer instead.
WindowObserverDiagnostics::WindowObserverDiagnostics(WindowListAvailable windowListAvailable)
    : windowListAvailable_(windowListAvailable ? std::move(windowListAvailable) : WindowListAvailable([] {
          return X11WindowSnapshotProvider::serverAvailable();
      })) {}

AutomationDiagnosticResult WindowObserverDiagnostics::diagnose(const AutomationSourceConfiguration&,
                                                               const AppSettings& settings) const {
    using Status = AutomationDiagnosticResult::Status;
    const auto config = windowObserverSettings(settings.automation);
    if (!config.enabled) return {Status::failure, "Window Observer is disabled."};
    // Mirrors what the matcher passes over: a rule that is switched off, or one whose patterns are
    // both empty once trimmed, cannot match.
    const bool usable =
        std::any_of(config.rules.begin(), config.rules.end(), [](const WindowObserverRule& rule) {
            const auto normalized = rule.normalized();
            return normalized.enabled &&
                   (!normalized.applicationPattern.empty() || !normalized.titlePattern.empty());
        });
    if (!usable) return {Status::failure, "Add at least one enabled window match rule."};
    if (!windowListAvailable_())
        return {Status::failure,
                "Window Observer cannot see any windows: no X server answers (it sees X11 and XWayland "
                "windows only)."};
    return {Status::success, "Window Observer is configured."};
}

}  // namespace corvane
