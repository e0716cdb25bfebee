#include "calendar/CalDAVAutomationSettings.hpp"

#include "automation/AutomationSourceConfiguration.hpp"
#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const CalDAVAutomationSettings& settings) {
    j = nlohmann::json{{"enabled", settings.enabled}, {"name", settings.name}, {"config", settings.config}};
    writeOptional(j, "passwordKeychainRef", settings.passwordKeychainRef);
}

void from_json(const nlohmann::json& j, CalDAVAutomationSettings& settings) {
    requireObject(j);
    readField(j, "enabled", settings.enabled);
    readField(j, "name", settings.name);
    readField(j, "config", settings.config);
    readField(j, "passwordKeychainRef", settings.passwordKeychainRef);
}

// Typed view of the "caldav" source entry.

AutomationSourceConfiguration AutomationSourceConfiguration::calDAV() {
    return calDAV(CalDAVAutomationSettings{});
}

AutomationSourceConfiguration AutomationSourceConfiguration::calDAV(
    const CalDAVAutomationSettings& settings) {
    AutomationSourceConfiguration entry;
    entry.setCalDAVSettings(settings);
    return entry;
}

CalDAVAutomationSettings AutomationSourceConfiguration::calDAVSettings() const {
    return ConfigurationPayloadCodec::decode(payload, CalDAVAutomationSettings{});
}

void AutomationSourceConfiguration::setCalDAVSettings(const CalDAVAutomationSettings& settings) {
    source = AutomationSourceID::calDAV;
    enabled = settings.enabled;
    payload = ConfigurationPayloadCodec::encode(settings);
}

}  // namespace corvane
