#include "core/settings/AppSettings.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

const AppSettings& AppSettings::defaultSettings() {
    static const AppSettings defaults{};
    return defaults;
}

void AppSettings::removeSecretReferences() {
    const auto cleanCalDAV = [](CalDAVAutomationSettings settings) {
        settings.passwordKeychainRef.reset();
        settings.config.password.clear();
        return settings;
    };
    const auto cleanLocalAPI = [](LocalHTTPAPISettings settings) {
        settings.apiKey.clear();
        settings.apiKeyKeychainRef.reset();
        return settings;
    };
    // The group accessors make sure the first entry of each kind exists; later entries of the
    // same kind are cleaned the same way so that no secret of any of them is left.
    automation.setCalDAVSettings(cleanCalDAV(automation.calDAVSettings()));
    automation.setLocalHTTPAPISettings(cleanLocalAPI(automation.localHTTPAPISettings()));
    for (auto& entry : automation.sources) {
        if (entry.source == AutomationSourceID::calDAV)
            entry.setCalDAVSettings(cleanCalDAV(entry.calDAVSettings()));
        else if (entry.source == AutomationSourceID::localHTTPAPI)
            entry.setLocalHTTPAPISettings(cleanLocalAPI(entry.localHTTPAPISettings()));
    }
    for (auto& provider : summary.providers) {
        if (provider.provider != SummaryProvider::openAICompatible) continue;
        provider.setOpenAIAPIKey("");
        provider.setOpenAIAPIKeyKeychainRef(std::nullopt);
    }
}

void to_json(nlohmann::json& j, const AppSettings& settings) {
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
