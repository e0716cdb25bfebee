#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/SecureRandom.hpp"
#include "core/settings/ConfigurationPayload.hpp"
#include "core/settings/TranscriptionProviderID.hpp"

namespace corvane {

// One entry of the transcription provider list: the engine's own settings travel in the open
// payload, so the settings file stays readable when an engine gains or loses fields. The
// engine's typed view of the payload lives in the transcription folder.
struct TranscriptionProviderConfiguration {
    std::string id = makeLowercaseUUID();
    TranscriptionProviderID provider = TranscriptionProviderID::fluidAudioSTT;
    bool enabled = true;
    ConfigurationPayload payload;

    // An enabled speech-to-text tool entry with a fresh id and the tool's default settings.
    static TranscriptionProviderConfiguration defaultFluidAudioSTT();

    bool operator==(const TranscriptionProviderConfiguration&) const = default;
};

void to_json(nlohmann::json& j, const TranscriptionProviderConfiguration& configuration);
void from_json(const nlohmann::json& j, TranscriptionProviderConfiguration& configuration);

}  // namespace corvane
