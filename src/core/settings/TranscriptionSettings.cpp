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
    const auto enabled =
        std::find_if(providers.begin(), providers.end(), [](const auto& p) { return p.enabled; });
    if (enabled != providers.end()) return *enabled;
    if (!providers.empty()) return providers.front();
    return TranscriptionProviderConfiguration::fluidAudioSTT();
}

TranscriptionProviderConfiguration TranscriptionSettings::fluidAudioSTTConfiguration() const {
    const auto it = std::find_if(providers.begin(), providers.end(), isFluidAudioSTT);
    if (it != providers.end()) return *it;
    return TranscriptionProviderConfiguration::fluidAudioSTT();
}

void TranscriptionSettings::setFluidAudioSTTConfiguration(
    const TranscriptionProviderConfiguration& configuration) {
    const auto it = std::find_if(providers.begin(), providers.end(), isFluidAudioSTT);
    if (it != providers.end())
        *it = configuration;
    else
        providers.push_back(configuration);
}

FluidAudioSTTConfig TranscriptionSettings::fluidAudioSTTConfig() const {
    return fluidAudioSTTConfiguration().fluidAudioSTTConfig();
}

void TranscriptionSettings::setFluidAudioSTTConfig(const FluidAudioSTTConfig& config) {
    auto entry = fluidAudioSTTConfiguration();
    entry.setFluidAudioSTTConfig(config);
    setFluidAudioSTTConfiguration(entry);
}

void to_json(nlohmann::json& j, const TranscriptionSettings& settings) {
    j = nlohmann::json{{"providers", settings.providers}};
}

void from_json(const nlohmann::json& j, TranscriptionSettings& settings) {
    requireObject(j);
    readField(j, "providers", settings.providers);
}

}  // namespace corvane
