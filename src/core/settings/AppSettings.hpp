#pragma once
#include <nlohmann/json.hpp>

#include "core/settings/ApplicationSettings.hpp"
#include "core/settings/AutomationSettings.hpp"
#include "core/settings/RecordingSettings.hpp"
#include "core/settings/SummarySettings.hpp"
#include "core/settings/TranscriptionSettings.hpp"

namespace corvane {

// Every user setting of the system as one plain value, kept in "settings.json".
struct AppSettings {
    ApplicationSettings application;
    RecordingSettings recording;
    SummarySettings summary;
    TranscriptionSettings transcription;
    AutomationSettings automation;

    // The process-wide default, built once on first use, so its entry ids stay the same for
    // the whole run.
    static const AppSettings& defaultSettings();

    // Takes out every password, API key and keychain reference before the settings leave the
    // machine (export): the CalDAV and local API entries and every OpenAI-compatible provider.
    void removeSecretReferences();

    bool operator==(const AppSettings&) const = default;
};

void to_json(nlohmann::json& j, const AppSettings& settings);
// A missing or null group takes its defaults; a member of the wrong type fails the whole read.
void from_json(const nlohmann::json& j, AppSettings& settings);

}  // namespace corvane
