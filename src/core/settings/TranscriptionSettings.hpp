#pragma once
#include <nlohmann/json.hpp>
#include <vector>

#include "core/settings/TranscriptionProviderConfiguration.hpp"

namespace corvane {

struct TranscriptionSettings {
    std::vector<TranscriptionProviderConfiguration> providers{
        TranscriptionProviderConfiguration::defaultFluidAudioSTT()};

    // The enabled entries, in list order.
    std::vector<TranscriptionProviderConfiguration> enabledProviders() const;
    // The first enabled entry, else the first entry even though disabled, else a new default
    // entry that is not added to the list.
    TranscriptionProviderConfiguration activeProviderConfiguration() const;

    // The first "fluid_audio_stt" entry, enabled or not, else a new default one (not stored).
    TranscriptionProviderConfiguration fluidAudioSTTConfiguration() const;
    // Replaces that first entry whole, or appends `configuration` when there is none.
    void setFluidAudioSTTConfiguration(const TranscriptionProviderConfiguration& configuration);

    bool operator==(const TranscriptionSettings&) const = default;
};

void to_json(nlohmann::json& j, const TranscriptionSettings& settings);
void from_json(const nlohmann::json& j, TranscriptionSettings& settings);

}  // namespace corvane
