#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "automation/AutomationSourceID.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/settings/ConfigurationPayload.hpp"

namespace corvane {

struct CalDAVAutomationSettings;
struct LocalHTTPAPISettings;
struct WindowObserverConfig;

// One automation source's entry in the settings. The source's typed settings live in the
// payload; the factories and typed views below are defined beside each source's settings.
// Every typed write also sets the entry's own `enabled` from the typed settings.
struct AutomationSourceConfiguration {
    std::string id = makeLowercaseUUID();
    AutomationSourceID source = AutomationSourceID::calDAV;
    bool enabled = true;
    ConfigurationPayload payload;

    bool operator==(const AutomationSourceConfiguration&) const = default;

    static AutomationSourceConfiguration calDAV();
    static AutomationSourceConfiguration calDAV(const CalDAVAutomationSettings& settings);
    CalDAVAutomationSettings calDAVSettings() const;
    void setCalDAVSettings(const CalDAVAutomationSettings& settings);

    static AutomationSourceConfiguration localHTTPAPI();
    static AutomationSourceConfiguration localHTTPAPI(const LocalHTTPAPISettings& settings);
    LocalHTTPAPISettings localHTTPAPISettings() const;
    void setLocalHTTPAPISettings(const LocalHTTPAPISettings& settings);

    static AutomationSourceConfiguration windowObserver();
    static AutomationSourceConfiguration windowObserver(const WindowObserverConfig& config);
    // Always normalized, read or written.
    WindowObserverConfig windowObserverSettings() const;
    void setWindowObserverSettings(const WindowObserverConfig& config);
};

void to_json(nlohmann::json& j, const AutomationSourceConfiguration& configuration);
void from_json(const nlohmann::json& j, AutomationSourceConfiguration& configuration);

}  // namespace corvane
