/*
 * Picks out the enabled summary providers, trims the speaker notes and carries the summary
 * settings to and from JSON.
 */
#include "core/settings/SummarySettings.hpp"

#include "core/common/JsonRead.hpp"
#include "core/common/Unicode.hpp"

namespace corvane {

// The entries are copies, so changing one does not change the settings; with none enabled the list
// is empty.
std::vector<SummaryProviderConfiguration> SummarySettings::enabledProviders() const {
    std::vector<SummaryProviderConfiguration> out;
    for (const auto& provider : providers)
        if (provider.enabled) out.push_back(provider);
    return out;
}

// Trims a copy: the stored notes, and the JSON written from them, keep their outer white space.
std::string SummarySettings::trimmedSpeakerContext() const {
    return std::string(Unicode::trimWhitespace(speakerContext));
}

void to_json(nlohmann::json& j, const SummarySettings& settings) {
    j = nlohmann::json{{"enabled", settings.enabled},
                       {"speakerContext", settings.speakerContext},
                       {"retryCount", settings.retryCount},
                       {"timeoutSec", settings.timeoutSec},
                       {"providers", settings.providers}};
}

void from_json(const nlohmann::json& j, SummarySettings& settings) {
    // Checked before any field is touched; the keys below have to match those to_json writes.
    requireObject(j);
    readField(j, "enabled", settings.enabled);
    readField(j, "speakerContext", settings.speakerContext);
    readField(j, "retryCount", settings.retryCount);
    readField(j, "timeoutSec", settings.timeoutSec);
    readField(j, "providers", settings.providers);
}

}  // namespace corvane
