#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/settings/TypedAutomationEntry.hpp"

namespace corvane {

// The upper bound of the autopilot's base poll interval and of the calendar cache lifetime.
inline constexpr double maxAutopilotBackgroundPollInterval = 1800.0;

// The seconds the autopilot's times may take, checked wherever settings come in. Outside them
// the autopilot started for events long over, or its stop time overflowed and never came.
struct AutopilotTimeRange {
    std::int64_t minimum;
    std::int64_t maximum;
};
inline constexpr AutopilotTimeRange autopilotStartLeadRange{0, 3600};
inline constexpr AutopilotTimeRange autopilotStopGraceRange{0, 3600};
inline constexpr AutopilotTimeRange autopilotPreEndNotificationRange{0, 3600};
inline constexpr AutopilotTimeRange autopilotPollIntervalRange{10, 1800};

// The calendar autopilot's typed settings, the payload of the "calendar_autopilot" rule.
// Values are stored as given; every reader applies its own limits (usableTimes).
struct AutopilotSettings {
    bool enabled = false;
    std::string filter = "meeting_url_or_multiparticipant";  // "all", "meeting_url", "multiparticipant"
    std::int64_t startLeadSec = 30;
    std::int64_t stopGraceSec = 60;
    std::int64_t preEndNotificationSec = 120;
    bool muteMicrophone = false;
    std::string participantCountMode = "calendar";
    std::int64_t participantCount = 2;
    std::int64_t pollIntervalSec = 30;

    bool operator==(const AutopilotSettings&) const = default;

    // The settings with each time held within its range: what the autopilot acts on, so that a
    // value stored before the ranges were checked can do no harm.
    AutopilotSettings usableTimes() const;
};

void to_json(nlohmann::json& j, const AutopilotSettings& settings);
void from_json(const nlohmann::json& j, AutopilotSettings& settings);

// The typed view of the "calendar_autopilot" rule entry, whose source is "caldav"; the
// functions below go through it.
inline constexpr TypedRuleEntry<AutopilotSettings> calendarAutopilotRuleEntry{
    AutomationRuleKind::calendarAutopilot, AutomationSourceID::calDAV};

// The "calendar_autopilot" rule entry holding `settings` (a fresh id).
AutomationRuleConfiguration calendarAutopilotRuleConfiguration(const AutopilotSettings& settings = {});
// The entry's payload read whole; the defaults when it does not read.
AutopilotSettings calendarAutopilotSettings(const AutomationRuleConfiguration& entry);
// Fills the entry from `settings`: source "caldav", `enabled` taken from them.
void setCalendarAutopilotSettings(AutomationRuleConfiguration& entry, const AutopilotSettings& settings);
// The same through the first "calendar_autopilot" rule of the automation group.
AutopilotSettings calendarAutopilotSettings(const AutomationSettings& automation);
void setCalendarAutopilotSettings(AutomationSettings& automation, const AutopilotSettings& settings);

}  // namespace corvane
