/*
 * Turns the five settings groups into one JSON object and back, each group through its own
 * conversion, and also supplies the shared defaults and strips secrets from a value in place.
 */
#include "core/settings/AppSettings.hpp"

#include "core/common/JsonRead.hpp"
#include "core/settings/SecretFields.hpp"

namespace corvane {

const AppSettings& AppSettings::defaultSettings() {
    static const AppSettings defaults{};
    return defaults;
}

void AppSettings::removeSecretReferences() {
    // Every source kind gets its entry first, as the settings read from a file would have.
    automation.sources = AutomationSettings::normalizedSources(std::move(automation.sources));
    // The callback gets each payload by reference, so the edits land in this very object: a caller
    // that still needs the secrets must work on a copy.
    forEachSecretPayload(*this, [](ConfigurationPayload& payload, const SecretField& field) {
        blankSecretText(payload, field);
        setSecretReference(payload, field, std::nullopt);
    });
}

void to_json(nlohmann::json& j, const AppSettings& settings) {
    // The order here does not reach the text: nlohmann::json sorts object keys, so "automation"
    // comes out second.
    j = nlohmann::json{{"application", settings.application},
                       {"recording", settings.recording},
                       {"summary", settings.summary},
                       {"transcription", settings.transcription},
                       {"automation", settings.automation}};
}

void from_json(const nlohmann::json& j, AppSettings& settings) {
    requireObject(j);
    readField(j, "application", settings.application);
    readField(j, "recording", settings.recording);
    readField(j, "summary", settings.summary);
    readField(j, "transcription", settings.transcription);
    readField(j, "automation", settings.automation);
}

}  // namespace corvane
