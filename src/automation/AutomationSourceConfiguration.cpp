/*
 * Converts one source entry to and from JSON under the same four keys in both directions; the
 * source's own settings travel as an opaque payload that is not interpreted here.
 */
#include "automation/AutomationSourceConfiguration.hpp"

#include "core/common/JsonRead.hpp"
#include "core/settings/ConfigurationPayloadField.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const AutomationSourceConfiguration& configuration) {
    j = nlohmann::json{{"id", configuration.id},
                       {"source", configuration.source},
                       {"enabled", configuration.enabled},
                       {"payload", jsonObject(configuration.payload)}};
}

void from_json(const nlohmann::json& j, AutomationSourceConfiguration& configuration) {
    // Comes before the reads, which fill `configuration` one field at a time.
    requireObject(j);
    readField(j, "id", configuration.id);
    readField(j, "source", configuration.source);
    readField(j, "enabled", configuration.enabled);
    readPayloadField(j, "payload", configuration.payload);
}

}  // namespace corvane
