#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/common/SecureRandom.hpp"
#include "core/settings/ConfigurationPayload.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"
#include "transcription/TranscriptionProviderID.hpp"

namespace corvane {

// One entry of the transcription provider list: the engine's own settings travel in the open
// payload, so the settings file stays readable when an engine gains or loses fields.
struct TranscriptionProviderConfiguration {
    std::string id = makeLowercaseUUID();
    TranscriptionProviderID provider = TranscriptionProviderID::fluidAudioSTT;
    bool enabled = true;
    ConfigurationPayload payload;

    // An entry for the speech-to-text tool holding `config` normalized; a fresh id when none.
    static TranscriptionProviderConfiguration fluidAudioSTT(std::optional<std::string> id = std::nullopt,
                                                            bool enabled = true,
                                                            const FluidAudioSTTConfig& config = {});

    // The payload read as the tool's settings (the default when it does not read), normalized.
    // The entry's provider is not checked.
    FluidAudioSTTConfig fluidAudioSTTConfig() const;
    // Replaces the payload with `config` normalized; id, provider and enabled stay.
    void setFluidAudioSTTConfig(const FluidAudioSTTConfig& config);

    bool operator==(const TranscriptionProviderConfiguration&) const = default;
};

// The payload rewritten as exactly the normalized tool settings (other keys are dropped).
TranscriptionProviderConfiguration normalizeFluidAudioSTTConfiguration(
    TranscriptionProviderConfiguration configuration);

void to_json(nlohmann::json& j, const TranscriptionProviderConfiguration& configuration);
void from_json(const nlohmann::json& j, TranscriptionProviderConfiguration& configuration);

}  // namespace corvane
