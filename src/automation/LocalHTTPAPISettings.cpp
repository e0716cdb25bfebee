#include "automation/LocalHTTPAPISettings.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

bool isLoopbackBindHost(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost";
}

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

AutomationSourceConfiguration localHTTPAPISourceConfiguration(const LocalHTTPAPISettings& settings) {
    AutomationSourceConfiguration entry;
    setLocalHTTPAPISettings(entry, settings);
    return entry;
}

LocalHTTPAPISettings localHTTPAPISettings(const AutomationSourceConfiguration& entry) {
    return ConfigurationPayloadCodec::decode(entry.payload, LocalHTTPAPISettings{});
}

void setLocalHTTPAPISettings(AutomationSourceConfiguration& entry, const LocalHTTPAPISettings& settings) {
    entry.source = AutomationSourceID::localHTTPAPI;
    entry.enabled = settings.enabled;
    entry.payload = ConfigurationPayloadCodec::encode(settings);
}

LocalHTTPAPISettings localHTTPAPISettings(const AutomationSettings& automation) {
    return localHTTPAPISettings(automation.sourceConfiguration(AutomationSourceID::localHTTPAPI));
}

void setLocalHTTPAPISettings(AutomationSettings& automation, const LocalHTTPAPISettings& settings) {
    automation.updateSourceConfiguration(AutomationSourceID::localHTTPAPI,
                                         [&](auto& entry) { setLocalHTTPAPISettings(entry, settings); });
}

}  // namespace corvane
