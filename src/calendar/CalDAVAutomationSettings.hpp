#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "calendar/CalDAVConfig.hpp"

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

}  // namespace corvane
