/*
 * Converts one rule entry to and from JSON under the same five keys in both directions, so a key
 * renamed on one side must be renamed on the other too.
 */
#include "automation/AutomationRuleConfiguration.hpp"

#include "core/common/JsonRead.hpp"
#include "core/settings/ConfigurationPayloadField.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const AutomationRuleConfiguration& configuration) {
    j = nlohmann::json{{"id", configuration.id},
                       {"kind", configuration.kind},
                       {"source", configuration.source},
                       {"enabled", configuration.enabled},
                       {"payload", jsonObject(configuration.payload)}};
}

void from_json(const nlohmann::json& j, AutomationRuleConfiguration& configuration) {
    // Comes before the reads, which fill `configuration` one field at a time.
    requireObject(j);
    readField(j, "id", configuration.id);
    readField(j, "kind", configuration.kind);
    readField(j, "source", configuration.source);
    readField(j, "enabled", configuration.enabled);
    readPayloadField(j, "payload", configuration.payload);
}

}  // namespace corvane
