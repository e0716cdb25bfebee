#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "calendar/CalDAVConfig.hpp"
#include "core/settings/TypedAutomationEntry.hpp"

namespace corvane {

// The CalDAV source's typed settings, the payload of the "caldav" source entry. The password
// in use is the secret stored under `passwordKeychainRef`.
struct CalDAVAutomationSettings {
    bool enabled = false;
    std::string name;  // the calendar identifier
    CalDAVConfig config;
    std::optional<std::string> passwordKeychainRef;

    bool operator==(const CalDAVAutomationSettings&) const = default;
};

void to_json(nlohmann::json& j, const CalDAVAutomationSettings& settings);
void from_json(const nlohmann::json& j, CalDAVAutomationSettings& settings);

// The typed view of the "caldav" source entry; the functions below go through it.
inline constexpr TypedSourceEntry<CalDAVAutomationSettings> calDAVSourceEntry{AutomationSourceID::calDAV};

// The "caldav" source entry holding `settings` (a fresh id).
AutomationSourceConfiguration calDAVSourceConfiguration(const CalDAVAutomationSettings& settings = {});
// The entry's payload read whole; the defaults when it does not read.
CalDAVAutomationSettings calDAVSettings(const AutomationSourceConfiguration& entry);
// Makes the entry a "caldav" one holding `settings`, its `enabled` taken from them.
void setCalDAVSettings(AutomationSourceConfiguration& entry, const CalDAVAutomationSettings& settings);
// The same through the first "caldav" entry of the automation group.
CalDAVAutomationSettings calDAVSettings(const AutomationSettings& automation);
void setCalDAVSettings(AutomationSettings& automation, const CalDAVAutomationSettings& settings);

}  // namespace corvane
