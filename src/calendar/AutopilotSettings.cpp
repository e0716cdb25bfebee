#include "calendar/AutopilotSettings.hpp"

#include "automation/AutomationRuleConfiguration.hpp"
#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const AutopilotSettings& settings) {
    j = nlohmann::json{{"enabled", settings.enabled},
                       {"filter", settings.filter},
                       {"startLeadSec", settings.startLeadSec},
                       {"stopGraceSec", settings.stopGraceSec},
                       {"preEndNotificationSec", settings.preEndNotificationSec},
                       {"muteMicrophone", settings.muteMicrophone},
                       {"participantCountMode", settings.participantCountMode},
                       {"participantCount", settings.participantCount},
                       {"pollIntervalSec", settings.pollIntervalSec}};
}

void from_json(const nlohmann::json& j, AutopilotSettings& settings) {
    requireObject(j);
    readField(j, "enabled", settings.enabled);
    readField(j, "filter", settings.filter);
    readField(j, "startLeadSec", settings.startLeadSec);
    readField(j, "stopGraceSec", settings.stopGraceSec);
    readField(j, "preEndNotificationSec", settings.preEndNotificationSec);
    readField(j, "muteMicrophone", settings.muteMicrophone);
    readField(j, "participantCountMode", settings.participantCountMode);
    readField(j, "participantCount", settings.participantCount);
    readField(j, "pollIntervalSec", settings.pollIntervalSec);
}

// Typed view of the "calendar_autopilot" rule entry.

AutomationRuleConfiguration AutomationRuleConfiguration::calendarAutopilot() {
    return calendarAutopilot(AutopilotSettings{});
}

AutomationRuleConfiguration AutomationRuleConfiguration::calendarAutopilot(
    const AutopilotSettings& settings) {
    AutomationRuleConfiguration entry;
    entry.kind = AutomationRuleKind::calendarAutopilot;
    entry.setCalendarAutopilotSettings(settings);
    return entry;
}

AutopilotSettings AutomationRuleConfiguration::calendarAutopilotSettings() const {
    return ConfigurationPayloadCodec::decode(payload, AutopilotSettings{});
}

void AutomationRuleConfiguration::setCalendarAutopilotSettings(const AutopilotSettings& settings) {
    source = AutomationSourceID::calDAV;
    enabled = settings.enabled;
    payload = ConfigurationPayloadCodec::encode(settings);
}

}  // namespace corvane
