/*
 * Converts the local HTTP API's settings to and from JSON and keeps them as the payload of an
 * automation source entry. The enabled flag lives twice, in the entry and in its payload, and the
 * setter writes both from one value.
 */
#include "localapi/LocalHTTPAPISettings.hpp"

#include "automation/AutomationSourceConfiguration.hpp"
#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const LocalHTTPAPISettings& settings) {
    j = nlohmann::json{{"enabled", settings.enabled},
                       {"bindHost", settings.bindHost},
                       {"port", settings.port},
                       {"apiKey", settings.apiKey}};
    writeOptional(j, "apiKeyKeychainRef", settings.apiKeyKeychainRef);
}

void from_json(const nlohmann::json& j, LocalHTTPAPISettings& settings) {
    requireObject(j);
    readField(j, "enabled", settings.enabled);
    readField(j, "bindHost", settings.bindHost);
    readField(j, "port", settings.port);
    readField(j, "apiKey", settings.apiKey);
    readField(j, "apiKeyKeychainRef", settings.apiKeyKeychainRef);
}

// Typed view of the "local_http_api" source entry.

AutomationSourceConfiguration AutomationSourceConfiguration::localHTTPAPI() {
    return localHTTPAPI(LocalHTTPAPISettings{});
}

AutomationSourceConfiguration AutomationSourceConfiguration::localHTTPAPI(
    const LocalHTTPAPISettings& settings) {
    AutomationSourceConfiguration entry;
    entry.setLocalHTTPAPISettings(settings);
    return entry;
}

LocalHTTPAPISettings AutomationSourceConfiguration::localHTTPAPISettings() const {
    // Reads the payload alone: a change made directly to the entry's own `enabled` does not show
    // in the result.
    return ConfigurationPayloadCodec::decode(payload, LocalHTTPAPISettings{});
}

void AutomationSourceConfiguration::setLocalHTTPAPISettings(const LocalHTTPAPISettings& settings) {
    // Sets the source too, so a freshly built entry becomes a complete one. The payload is
    // replaced whole, not merged with the earlier one.
    source = AutomationSourceID::localHTTPAPI;
    enabled = settings.enabled;
    payload = ConfigurationPayloadCodec::encode(settings);
}

}  // namespace corvane
