#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/SecureRandom.hpp"
#include "core/settings/AutomationRuleKind.hpp"
#include "core/settings/AutomationSourceID.hpp"
#include "core/settings/ConfigurationPayload.hpp"

namespace corvane {

// One automation rule's entry in the settings; unlike a source entry, a rule starts disabled.
// Each rule's typed view is defined beside its settings, in its own folder.
struct AutomationRuleConfiguration {
    std::string id = makeLowercaseUUID();
    AutomationRuleKind kind = AutomationRuleKind::calendarAutopilot;
    AutomationSourceID source = AutomationSourceID::calDAV;
    bool enabled = false;
    ConfigurationPayload payload;

    bool operator==(const AutomationRuleConfiguration&) const = default;
};

void to_json(nlohmann::json& j, const AutomationRuleConfiguration& configuration);
void from_json(const nlohmann::json& j, AutomationRuleConfiguration& configuration);

}  // namespace corvane
