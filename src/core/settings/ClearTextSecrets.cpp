#include "core/settings/ClearTextSecrets.hpp"

#include "core/common/SecureRandom.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {
namespace {

// The reference to store a secret under: the entry's own when it has one.
std::string referenceFor(const std::optional<std::string>& existing) {
    if (existing && !existing->empty()) return *existing;
    return makeLowercaseUUID();
}

// Blanks payload[key] when it holds a non-empty text; other values are left alone.
bool blankText(ConfigurationPayload& payload, const std::string& key) {
    const auto it = payload.find(key);
    if (it == payload.end() || !it->second.is<std::string>() || it->second.as<std::string>().empty())
        return false;
    it->second = ConfigurationPayloadValue(std::string());
    return true;
}

void blankCalDAVPassword(ConfigurationPayload& payload) {
    const auto it = payload.find("config");
    if (it == payload.end() || !it->second.is<ConfigurationPayload>()) return;
    auto config = it->second.as<ConfigurationPayload>();
    if (blankText(config, "password")) it->second = ConfigurationPayloadValue(std::move(config));
}

}  // namespace

bool migrateClearTextSecrets(AppSettings& settings, SecretStoreProtocol& secretStore) {
    bool changed = false;
    for (auto& entry : settings.automation.sources) {
        if (entry.source == AutomationSourceID::calDAV) {
            auto calDAV = entry.calDAVSettings();
            if (calDAV.config.password.empty()) continue;
            const auto reference = referenceFor(calDAV.passwordKeychainRef);
            secretStore.save(reference, calDAV.config.password);
            calDAV.config.password.clear();
            calDAV.passwordKeychainRef = reference;
            entry.setCalDAVSettings(calDAV);
            changed = true;
        } else if (entry.source == AutomationSourceID::localHTTPAPI) {
            auto localAPI = entry.localHTTPAPISettings();
            if (localAPI.apiKey.empty()) continue;
            const auto reference = referenceFor(localAPI.apiKeyKeychainRef);
            secretStore.save(reference, localAPI.apiKey);
            localAPI.apiKey.clear();
            localAPI.apiKeyKeychainRef = reference;
            entry.setLocalHTTPAPISettings(localAPI);
            changed = true;
        }
    }
    for (auto& provider : settings.summary.providers) {
        if (provider.provider != SummaryProvider::openAICompatible) continue;
        auto config = provider.openAICompatibleConfig();
        if (config.apiKey.empty()) continue;
        const auto reference = referenceFor(config.apiKeyKeychainRef);
        secretStore.save(reference, config.apiKey);
        config.apiKey.clear();
        config.apiKeyKeychainRef = reference;
        provider.setOpenAICompatibleConfig(config);
        changed = true;
    }
    return changed;
}

AppSettings withoutClearTextSecrets(AppSettings settings) {
    // Edits the payloads in place rather than through the typed views, so a payload that the
    // typed settings cannot read still loses its secret and keeps everything else.
    for (auto& entry : settings.automation.sources) {
        if (entry.source == AutomationSourceID::calDAV)
            blankCalDAVPassword(entry.payload);
        else if (entry.source == AutomationSourceID::localHTTPAPI)
            blankText(entry.payload, "apiKey");
    }
    for (auto& provider : settings.summary.providers)
        if (provider.provider == SummaryProvider::openAICompatible) blankText(provider.payload, "apiKey");
    return settings;
}

}  // namespace corvane
