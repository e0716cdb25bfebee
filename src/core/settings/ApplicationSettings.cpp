/*
 * Supplies the default notification categories and maps the application group to and from a flat
 * JSON object with one key for each setting.
 */
#include "core/settings/ApplicationSettings.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

std::vector<std::string> ApplicationSettings::defaultNotificationCategories() {
    // Each call builds a new vector, so a caller can change its list without touching the defaults
    // others get.
    return {"recording_started", "recording_stopped",     "pre_end",        "summary_ready",
            "auto_skipped",      "recording_interrupted", "window_observer"};
}

void to_json(nlohmann::json& j, const ApplicationSettings& settings) {
    // These keys must match the ones from_json reads, or a saved value would not come back. They
    // also count in AppSettingsStore::saveIfChanged, which compares the encoded text: after a key
    // is added here, a file written before differs and is written again.
    j = nlohmann::json{{"storageRoot", settings.storageRoot},
                       {"launchAtLogin", settings.launchAtLogin},
                       {"hideDockIcon", settings.hideDockIcon},
                       {"showNotifications", settings.showNotifications},
                       {"disableSummaryFooter", settings.disableSummaryFooter},
                       {"notificationCategories", settings.notificationCategories},
                       {"presenceCheckEnabled", settings.presenceCheckEnabled},
                       {"locale", settings.locale},
                       {"jobsHistoryLimit", settings.jobsHistoryLimit}};
}

void from_json(const nlohmann::json& j, ApplicationSettings& settings) {
    // Checked before the fields, so a group of another JSON type is turned down as a whole.
    requireObject(j);
    readField(j, "storageRoot", settings.storageRoot);
    readField(j, "launchAtLogin", settings.launchAtLogin);
    readField(j, "hideDockIcon", settings.hideDockIcon);
    readField(j, "showNotifications", settings.showNotifications);
    readField(j, "disableSummaryFooter", settings.disableSummaryFooter);
    readField(j, "notificationCategories", settings.notificationCategories);
    readField(j, "presenceCheckEnabled", settings.presenceCheckEnabled);
    readField(j, "locale", settings.locale);
    readField(j, "jobsHistoryLimit", settings.jobsHistoryLimit);
}

}  // namespace corvane
