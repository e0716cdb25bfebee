#pragma once
// What the user is told while the settings file cannot be read, in the interface language: the
// notification, the Status pane and the Settings pane say it in the same words.
#include <chrono>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "core/localization/Localized.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"

namespace corvane {

// Why a file could not be read, as one sentence, from the system's error alone: neither the
// system's English text nor the file's path.
std::string unreadableFileMessage(std::error_code code, const Wording& wording = {});
// Why a change of the settings over the local API is refused, in English, without the path.
std::string settingsNotSavedText(std::error_code code);

// A moment in the local wall-clock time, in a strftime `format`. Inline: the settings store uses
// it in builds that leave the localized texts out.
inline std::string localClockText(std::chrono::system_clock::time_point time, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// Why settings.json cannot be read and which settings are in force meanwhile.
std::string settingsFileUnreadableText(const SettingsFileReadProblem& problem);
std::string settingsFileUnreadableTitle();
std::string settingsFileReadableAgainTitle();
// `meetingsOnDefaults`: the meetings processed on the defaults meanwhile (no settings read since
// the start), each named by meetingName(), whose summary the user may repeat now.
std::string settingsFileReadableAgainText(const std::vector<std::string>& meetingsOnDefaults = {});
// A meeting as the notices name it: its title and when it started, as the meeting list shows them.
std::string meetingName(const std::string& title, std::chrono::system_clock::time_point startedAt);

}  // namespace corvane
