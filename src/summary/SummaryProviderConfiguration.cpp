/*
 * Stores a provider entry as a JSON object and reads it back under the same four keys. The kind
 * passes through its own JSON conversion and so appears as text such as "cli".
 */
#include "summary/SummaryProviderConfiguration.hpp"

#include "core/common/JsonRead.hpp"
#include "core/settings/ConfigurationPayloadField.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const SummaryProviderConfiguration& configuration) {
    j = nlohmann::json{{"id", configuration.id},
                       {"provider", configuration.provider},
                       {"enabled", configuration.enabled},
                       {"payload", jsonObject(configuration.payload)}};
}

void from_json(const nlohmann::json& j, SummaryProviderConfiguration& configuration) {
    // The object check comes first because the reads below look up keys in `j`.
    requireObject(j);
    readField(j, "id", configuration.id);
    readField(j, "provider", configuration.provider);
    readField(j, "enabled", configuration.enabled);
    readPayloadField(j, "payload", configuration.payload);
}

}  // namespace corvane
