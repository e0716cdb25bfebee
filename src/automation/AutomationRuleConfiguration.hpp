#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "automation/AutomationRuleKind.hpp"
#include "automation/AutomationSourceID.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/settings/ConfigurationPayload.hpp"

namespace corvane {

struct AutopilotSettings;

// One automation rule's entry in the settings; unlike a source entry, a rule starts disabled.
struct AutomationRuleConfiguration {
    std::string id = makeLowercaseUUID();
    AutomationRuleKind kind = AutomationRuleKind::calendarAutopilot;
    AutomationSourceID source = AutomationSourceID::calDAV;
    bool enabled = false;
    ConfigurationPayload payload;

    bool operator==(const AutomationRuleConfiguration&) const = default;

    // Defined beside the autopilot settings; the write also sets the entry's `enabled`.
    static AutomationRuleConfiguration calendarAutopilot();
    static AutomationRuleConfiguration calendarAutopilot(const AutopilotSettings& settings);
    AutopilotSettings calendarAutopilotSettings() const;
    void setCalendarAutopilotSettings(const AutopilotSettings& settings);
};

void to_json(nlohmann::json& j, const AutomationRuleConfiguration& configuration);
void from_json(const nlohmann::json& j, AutomationRuleConfiguration& configuration);

}  // namespace corvane
