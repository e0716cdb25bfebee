#include "calendar/CalDAVAutomationSettings.hpp"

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

AutomationSourceConfiguration calDAVSourceConfiguration(const CalDAVAutomationSettings& settings) {
    AutomationSourceConfiguration entry;
    setCalDAVSettings(entry, settings);
    return entry;
}

CalDAVAutomationSettings calDAVSettings(const AutomationSourceConfiguration& entry) {
    return ConfigurationPayloadCodec::decode(entry.payload, CalDAVAutomationSettings{});
}

void setCalDAVSettings(AutomationSourceConfiguration& entry, const CalDAVAutomationSettings& settings) {
    entry.source = AutomationSourceID::calDAV;
    entry.enabled = settings.enabled;
    entry.payload = ConfigurationPayloadCodec::encode(settings);
}

CalDAVAutomationSettings calDAVSettings(const AutomationSettings& automation) {
    return calDAVSettings(automation.sourceConfiguration(AutomationSourceID::calDAV));
}

void setCalDAVSettings(AutomationSettings& automation, const CalDAVAutomationSettings& settings) {
    automation.updateSourceConfiguration(AutomationSourceID::calDAV,
                                         [&](auto& entry) { setCalDAVSettings(entry, settings); });
}

}  // namespace corvane
