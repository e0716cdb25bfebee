/*
 * Maps the CalDAV source's settings to and from JSON and reads or writes them in the automation
 * settings through calDAVSourceEntry, which ties the payload to its source.
 */
#include "calendar/CalDAVAutomationSettings.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const CalDAVAutomationSettings& settings) {
    j = nlohmann::json{{"enabled", settings.enabled}, {"name", settings.name}, {"config", settings.config}};
    // Written apart from the others because it may be absent, in which case the key is left out.
    // It holds a reference to the password, not the password itself.
    writeOptional(j, "passwordKeychainRef", settings.passwordKeychainRef);
}

// The keys must stay the same as in to_json, since settings already stored are found by these
// names.
void from_json(const nlohmann::json& j, CalDAVAutomationSettings& settings) {
    requireObject(j);
    readField(j, "enabled", settings.enabled);
    readField(j, "name", settings.name);
    readField(j, "config", settings.config);
    readField(j, "passwordKeychainRef", settings.passwordKeychainRef);
}

AutomationSourceConfiguration calDAVSourceConfiguration(const CalDAVAutomationSettings& settings) {
    return calDAVSourceEntry.make(settings);
}
CalDAVAutomationSettings calDAVSettings(const AutomationSourceConfiguration& entry) {
    return calDAVSourceEntry.get(entry);
}
void setCalDAVSettings(AutomationSourceConfiguration& entry, const CalDAVAutomationSettings& settings) {
    calDAVSourceEntry.set(entry, settings);
}
CalDAVAutomationSettings calDAVSettings(const AutomationSettings& automation) {
    return calDAVSourceEntry.get(automation);
}
void setCalDAVSettings(AutomationSettings& automation, const CalDAVAutomationSettings& settings) {
    calDAVSourceEntry.set(automation, settings);
}

}  // namespace corvane
