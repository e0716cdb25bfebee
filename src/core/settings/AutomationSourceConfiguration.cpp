/*
 * Stores a source entry in the shared entry form plus one member, source, which the shared reader
 * takes between id and enabled.
 */
#include "core/settings/AutomationSourceConfiguration.hpp"

#include "core/settings/ConfigurationEntry.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const AutomationSourceConfiguration& configuration) {
    j = configuration_entry::toJson(configuration);
    j["source"] = configuration.source;
}

void from_json(const nlohmann::json& j, AutomationSourceConfiguration& configuration) {
    configuration_entry::fromJson(j, configuration, "source", configuration.source);
}

}  // namespace corvane
