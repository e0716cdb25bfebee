/*
 * Maps the calendar autopilot's settings to and from JSON, limits their times, and gives access to
 * them inside the automation settings. The accessors at the end all go through
 * calendarAutopilotRuleEntry, which ties the payload to its rule kind and source. Neither storing
 * nor loading here limits a time; that happens only in usableTimes, which works on a copy.
 */
#include "calendar/AutopilotSettings.hpp"

#include <algorithm>

#include "core/common/JsonRead.hpp"

namespace corvane {

// The key names must match those in from_json, or a stored value is not found again. Times are
// written as they stand, even outside their ranges.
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

// Call this before acting on the times. The object itself stays unchanged, so what the user stored
// is not overwritten; the participant count and the other fields are copied as they are.
AutopilotSettings AutopilotSettings::usableTimes() const {
    const auto held = [](std::int64_t value, AutopilotTimeRange range) {
        // Both ends are allowed values: a poll interval of 5 becomes 10 and one of 5000 becomes
        // 1800, while a start lead of -30 becomes 0.
        return std::clamp(value, range.minimum, range.maximum);
    };
    AutopilotSettings usable = *this;
    usable.startLeadSec = held(startLeadSec, autopilotStartLeadRange);
    usable.stopGraceSec = held(stopGraceSec, autopilotStopGraceRange);
    usable.preEndNotificationSec = held(preEndNotificationSec, autopilotPreEndNotificationRange);
    usable.pollIntervalSec = held(pollIntervalSec, autopilotPollIntervalRange);
    return usable;
}

AutomationRuleConfiguration calendarAutopilotRuleConfiguration(const AutopilotSettings& settings) {
    return calendarAutopilotRuleEntry.make(settings);
}
AutopilotSettings calendarAutopilotSettings(const AutomationRuleConfiguration& entry) {
    return calendarAutopilotRuleEntry.get(entry);
}
void setCalendarAutopilotSettings(AutomationRuleConfiguration& entry, const AutopilotSettings& settings) {
    calendarAutopilotRuleEntry.set(entry, settings);
}
// Returns the settings as stored; a caller that acts on the times still has to apply usableTimes.
AutopilotSettings calendarAutopilotSettings(const AutomationSettings& automation) {
    return calendarAutopilotRuleEntry.get(automation);
}
void setCalendarAutopilotSettings(AutomationSettings& automation, const AutopilotSettings& settings) {
    calendarAutopilotRuleEntry.set(automation, settings);
}

}  // namespace corvane
