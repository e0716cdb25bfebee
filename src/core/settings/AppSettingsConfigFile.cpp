/*
 * Carries the five settings groups for export and import: it writes through the AppSettings
 * conversion, so both documents have the same keys, but reads with its own, stricter one.
 */
#include "core/settings/AppSettingsConfigFile.hpp"

#include "core/common/JsonRequiredField.hpp"

namespace corvane {

AppSettingsConfigFile::AppSettingsConfigFile(const AppSettings& settings)
    : application(settings.application),
      recording(settings.recording),
      summary(settings.summary),
      transcription(settings.transcription),
      automation(settings.automation) {}

AppSettings AppSettingsConfigFile::appSettings() const {
    // Filled by position, so the order must follow the members of AppSettings. A group added there
    // but not here would still compile and be exported with its defaults.
    return AppSettings{application, recording, summary, transcription, automation};
}

void to_json(nlohmann::json& j, const AppSettingsConfigFile& file) {
    j = file.appSettings();
}

void from_json(const nlohmann::json& j, AppSettingsConfigFile& file) {
    readRequiredField(j, "application", file.application);
    readRequiredField(j, "recording", file.recording);
    readRequiredField(j, "summary", file.summary);
    readRequiredField(j, "transcription", file.transcription);
    readRequiredField(j, "automation", file.automation);
}

}  // namespace corvane
