/*
 * Chooses entries from the transcription provider list and converts that list to and from JSON.
 * The lookups return copies and fall back to a default entry without storing it, so a changed copy
 * takes effect only once it is put back through the setter.
 */
#include "core/settings/TranscriptionSettings.hpp"

#include <algorithm>

#include "core/common/JsonRead.hpp"

namespace corvane {
namespace {

bool isFluidAudioSTT(const TranscriptionProviderConfiguration& entry) {
    return entry.provider == TranscriptionProviderID::fluidAudioSTT;
}

}  // namespace

std::vector<TranscriptionProviderConfiguration> TranscriptionSettings::enabledProviders() const {
    std::vector<TranscriptionProviderConfiguration> out;
    for (const auto& provider : providers)
        if (provider.enabled) out.push_back(provider);
    return out;
}

TranscriptionProviderConfiguration TranscriptionSettings::activeProviderConfiguration() const {
    // List order decides: with A disabled and B enabled B is chosen, with both disabled A.
    const auto enabled =
        std::find_if(providers.begin(), providers.end(), [](const auto& p) { return p.enabled; });
    if (enabled != providers.end()) return *enabled;
    if (!providers.empty()) return providers.front();
    // Each call on an empty list makes another entry with another id, so the id cannot be used to
    // find it later.
    return TranscriptionProviderConfiguration::defaultFluidAudioSTT();
}

TranscriptionProviderConfiguration TranscriptionSettings::fluidAudioSTTConfiguration() const {
    const auto it = std::find_if(providers.begin(), providers.end(), isFluidAudioSTT);
    if (it != providers.end()) return *it;
    return TranscriptionProviderConfiguration::defaultFluidAudioSTT();
}

void TranscriptionSettings::setFluidAudioSTTConfiguration(
    const TranscriptionProviderConfiguration& configuration) {
    // The same search as in the getter, so the entry read there is the one replaced, at its old
    // position and with the id `configuration` brings. `configuration` must be of this kind itself
    // for the getter to find it again.
    const auto it = std::find_if(providers.begin(), providers.end(), isFluidAudioSTT);
    if (it != providers.end())
        *it = configuration;
    else
        providers.push_back(configuration);
}

void to_json(nlohmann::json& j, const TranscriptionSettings& settings) {
    j = nlohmann::json{{"providers", settings.providers}};
}

void from_json(const nlohmann::json& j, TranscriptionSettings& settings) {
    requireObject(j);
    readField(j, "providers", settings.providers);
}

}  // namespace corvane
