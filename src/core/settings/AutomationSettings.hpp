#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "automation/AutomationRuleConfiguration.hpp"
#include "automation/AutomationSourceConfiguration.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "localapi/LocalHTTPAPISettings.hpp"

namespace corvane {

// The automation group: one entry per source and the rules. Lists read from JSON or changed
// through the operations below always hold an entry for every source id and at least one rule.
struct AutomationSettings {
    bool enabled = false;
    std::vector<AutomationSourceConfiguration> sources = defaultSources();
    std::vector<AutomationRuleConfiguration> rules = defaultRules();

    // Fresh default entries (new ids) in the fixed order caldav, local_http_api, window_observer.
    static std::vector<AutomationSourceConfiguration> defaultSources();
    static std::vector<AutomationRuleConfiguration> defaultRules();
    static AutomationSourceConfiguration defaultSourceConfiguration(AutomationSourceID source);
    static AutomationRuleConfiguration defaultRuleConfiguration(AutomationRuleKind kind);

    // The list kept as it is (order, duplicates, contents) with a default entry appended for
    // every source id it lacks.
    static std::vector<AutomationSourceConfiguration> normalizedSources(
        std::vector<AutomationSourceConfiguration> sources);
    static std::vector<AutomationRuleConfiguration> normalizedRules(
        std::vector<AutomationRuleConfiguration> rules);

    // The first entry of that source, else a new default one; the list is not changed.
    AutomationSourceConfiguration sourceConfiguration(AutomationSourceID source) const;
    // Changes the first entry of that source in place, or a default one that is then appended;
    // the list is normalized afterwards. The change may alter any field and is not checked.
    void updateSourceConfiguration(AutomationSourceID source,
                                   const std::function<void(AutomationSourceConfiguration&)>& change);
    AutomationRuleConfiguration ruleConfiguration(AutomationRuleKind kind) const;
    void updateRuleConfiguration(AutomationRuleKind kind,
                                 const std::function<void(AutomationRuleConfiguration&)>& change);

    // Typed settings of the sources and the autopilot, read from and written to the first entry.
    CalDAVAutomationSettings calDAVSettings() const;
    void setCalDAVSettings(const CalDAVAutomationSettings& settings);
    AutopilotSettings calendarAutopilotSettings() const;
    void setCalendarAutopilotSettings(const AutopilotSettings& settings);
    LocalHTTPAPISettings localHTTPAPISettings() const;
    void setLocalHTTPAPISettings(const LocalHTTPAPISettings& settings);
    WindowObserverConfig windowObserverSettings() const;
    void setWindowObserverSettings(const WindowObserverConfig& config);

    bool operator==(const AutomationSettings&) const = default;
};

void to_json(nlohmann::json& j, const AutomationSettings& settings);
// Reads the three members, then completes both lists.
void from_json(const nlohmann::json& j, AutomationSettings& settings);

}  // namespace corvane
