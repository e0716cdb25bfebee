#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/AppSettings.hpp"
#include "core/settings/SummaryProviderConfiguration.hpp"

namespace corvane {

// The settings the dashboard's panes edit before they are saved: one value per editable
// setting, filled from the settings file and the secret store once per load cycle. The
// defaults are what the panes show before the first load. How each value is read, written,
// compared and named is declared once, in SettingsFields.
struct SettingsWorkingCopy {
    // Stands in `caldavPassword` for a password kept in the secret store.
    static constexpr std::string_view storedPasswordMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

    bool summaryEnabled = false;
    std::string summarySpeakerContext;
    std::vector<SummaryProviderConfiguration> summaryProviderEntries;  // priority order
    std::map<std::string, std::string> summaryProviderAPIKeys;         // by configuration id
    std::string localApiKey;
    bool localHTTPAPIEnabled = false;
    std::int64_t localHTTPAPIPort = 47823;
    // Only its window observer settings are edited and saved.
    AppSettings automationSourceSettings = AppSettings::defaultSettings();
    bool calDAVEnabled = false;
    std::string calDAVCalendarID;
    std::string caldavURL;
    std::string caldavUsername;
    std::string caldavPassword;  // the mask when a password is stored
    bool calendarAutopilotEnabled = false;
    std::string calendarAutopilotFilter = "meeting_url_or_multiparticipant";
    std::int64_t calendarAutopilotStartLeadSec = 30;
    std::int64_t calendarAutopilotStopGraceSec = 60;
    std::int64_t calendarAutopilotPreEndNotificationSec = 120;
    bool calendarAutopilotMuteMicrophone = false;
    std::string calendarAutopilotParticipantCountMode = "calendar";
    std::int64_t calendarAutopilotParticipantCount = 2;
    std::int64_t calendarAutopilotPollIntervalSec = 30;
    std::string languageSelection = "system";  // "system", "en" or "ru"
    bool launchAtLogin = false;
    bool hideDockIcon = false;
    bool showNotifications = true;
    bool disableSummaryFooter = false;
    double fluidAudioSTTThreshold = 0.35;
    std::string fluidAudioSTTSpeakersMode = "auto";  // "auto", "calendar" or "fixed"
    std::int64_t fluidAudioSTTSpeakersCount = 2;
    bool microphoneVoiceProcessingEnabled = true;

    // A typed password that begins with two bullets means: keep the stored one.
    static bool isMaskedPassword(std::string_view password);
    // Address, user name and password are all filled (trimmed).
    bool calendarConnectionFieldsReady() const;
    bool calendarSelectionReady() const;
    // Trimmed address, user name and password (or "stored-password"), one per line.
    std::string calendarConnectionSignature() const;

    bool operator==(const SettingsWorkingCopy&) const = default;
};

}  // namespace corvane
