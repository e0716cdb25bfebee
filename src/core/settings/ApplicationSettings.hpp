#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane {

// The application-wide switches of the settings.
struct ApplicationSettings {
    // Carried in the settings and the local API's settings document only: the program's folders
    // always lie under "corvane" in the home folder.
    std::string storageRoot = "~/corvane";
    bool launchAtLogin = false;
    bool hideDockIcon = false;  // hides the dashboard's taskbar entry
    bool showNotifications = true;
    bool disableSummaryFooter = false;
    std::vector<std::string> notificationCategories = defaultNotificationCategories();
    bool presenceCheckEnabled = true;
    std::string locale = "system";  // "system", or a language code such as "en" or "ru"
    std::int64_t jobsHistoryLimit = 500;

    static std::vector<std::string> defaultNotificationCategories();

    bool operator==(const ApplicationSettings&) const = default;
};

void to_json(nlohmann::json& j, const ApplicationSettings& settings);
void from_json(const nlohmann::json& j, ApplicationSettings& settings);

}  // namespace corvane
