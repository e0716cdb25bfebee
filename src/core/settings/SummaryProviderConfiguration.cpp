/*
 * Writes and reads one summary provider entry as JSON, leaving the shared fields to
 * configuration_entry and adding the kind under "provider".
 */
#include "core/settings/SummaryProviderConfiguration.hpp"

#include "core/settings/ConfigurationEntry.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const SummaryProviderConfiguration& configuration) {
    j = configuration_entry::toJson(configuration);
    // Must follow the assignment above, which replaces all of j.
    j["provider"] = configuration.provider;
}

void from_json(const nlohmann::json& j, SummaryProviderConfiguration& configuration) {
    configuration_entry::fromJson(j, configuration, "provider", configuration.provider);
}

}  // namespace corvane
