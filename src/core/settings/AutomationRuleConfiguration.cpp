/*
 * Lets the shared entry helpers handle id, enabled and payload, and adds the two members
 * particular to a rule, kind and source, on top of them.
 */
#include "core/settings/AutomationRuleConfiguration.hpp"

#include "core/settings/ConfigurationEntry.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const AutomationRuleConfiguration& configuration) {
    j = configuration_entry::toJson(configuration);
    j["kind"] = configuration.kind;
    j["source"] = configuration.source;
}

void from_json(const nlohmann::json& j, AutomationRuleConfiguration& configuration) {
    configuration_entry::fromJson(j, configuration, "kind", configuration.kind);
    readField(j, "source", configuration.source);
}

}  // namespace corvane
