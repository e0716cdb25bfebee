#pragma once
#include <nlohmann/json.hpp>

#include "core/settings/AppSettings.hpp"

namespace corvane {

// The settings export and import document: the settings file's shape, but all five groups
// must be present on reading.
struct AppSettingsConfigFile {
    ApplicationSettings application;
    RecordingSettings recording;
    SummarySettings summary;
    TranscriptionSettings transcription;
    AutomationSettings automation;

    AppSettingsConfigFile() = default;
    explicit AppSettingsConfigFile(const AppSettings& settings);
    // The five groups unchanged; nothing is normalized on the way.
    AppSettings appSettings() const;

    bool operator==(const AppSettingsConfigFile&) const = default;
};

void to_json(nlohmann::json& j, const AppSettingsConfigFile& file);
// A missing or null group fails the read; inside a group the settings rules apply.
void from_json(const nlohmann::json& j, AppSettingsConfigFile& file);

}  // namespace corvane
