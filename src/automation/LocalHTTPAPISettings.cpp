/*
 * Converts the local HTTP API settings to and from JSON and reads or writes them inside the
 * automation settings. The JSON pair fixes the payload's field names, and the accessors pass
 * through `localHTTPAPISourceEntry`, so single entries and the whole group are handled by the same
 * typed view.
 */
#include "automation/LocalHTTPAPISettings.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

bool isLoopbackBindHost(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost";
}

// The names written here must stay the same as those in `from_json`, or a saved field would not be
// found again.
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

AutomationSourceConfiguration localHTTPAPISourceConfiguration(const LocalHTTPAPISettings& settings) {
    return localHTTPAPISourceEntry.make(settings);
}
LocalHTTPAPISettings localHTTPAPISettings(const AutomationSourceConfiguration& entry) {
    return localHTTPAPISourceEntry.get(entry);
}
void setLocalHTTPAPISettings(AutomationSourceConfiguration& entry, const LocalHTTPAPISettings& settings) {
    localHTTPAPISourceEntry.set(entry, settings);
}
LocalHTTPAPISettings localHTTPAPISettings(const AutomationSettings& automation) {
    return localHTTPAPISourceEntry.get(automation);
}
void setLocalHTTPAPISettings(AutomationSettings& automation, const LocalHTTPAPISettings& settings) {
    localHTTPAPISourceEntry.set(automation, settings);
}

}  // namespace corvane
