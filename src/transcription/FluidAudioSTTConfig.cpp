/*
 * Gives typed access to the speaker settings held as JSON in a provider entry's payload. Reads go
 * through one function that decodes and then normalizes, writes through one that normalizes and
 * then encodes, so a mode or count outside the accepted values is corrected in both directions.
 * The overloads for the whole settings group fetch its entry and hand it to those two.
 */
#include "transcription/FluidAudioSTTConfig.hpp"

#include <algorithm>

#include "core/common/JsonRequiredField.hpp"

namespace corvane {

FluidAudioSTTConfig FluidAudioSTTConfig::normalized() const {
    FluidAudioSTTConfig out = *this;
    if (speakersMode != "auto" && speakersMode != "calendar" && speakersMode != "fixed")
        out.speakersMode = "auto";
    // The type is spelled out because the bounds are plain ints and could not be deduced together
    // with a 64-bit count. A count of 25 becomes 10 and 0 becomes 1.
    out.speakersCount = std::clamp<std::int64_t>(speakersCount, 1, 10);
    out.threshold = std::max(std::min(threshold, 1.0), 0.1);
    return out;
}

// The keys are the stored form and must stay equal to those from_json requires: after renaming
// one, payloads saved earlier would lack a required member.
void to_json(nlohmann::json& j, const FluidAudioSTTConfig& config) {
    j = nlohmann::json{{"speakersMode", config.speakersMode},
                       {"speakersCount", config.speakersCount},
                       {"threshold", config.threshold}};
}

void from_json(const nlohmann::json& j, FluidAudioSTTConfig& config) {
    readRequiredField(j, "speakersMode", config.speakersMode);
    readRequiredField(j, "speakersCount", config.speakersCount);
    readRequiredField(j, "threshold", config.threshold);
}

// Typed view of a "fluid_audio_stt" provider entry.

TranscriptionProviderConfiguration fluidAudioSTTProviderConfiguration(std::optional<std::string> id,
                                                                      bool enabled,
                                                                      const FluidAudioSTTConfig& config) {
    TranscriptionProviderConfiguration entry;
    if (id) entry.id = std::move(*id);
    entry.provider = TranscriptionProviderID::fluidAudioSTT;
    entry.enabled = enabled;
    setFluidAudioSTTConfig(entry, config);
    return entry;
}

FluidAudioSTTConfig fluidAudioSTTConfig(const TranscriptionProviderConfiguration& entry) {
    return ConfigurationPayloadCodec::decode(entry.payload, FluidAudioSTTConfig{}).normalized();
}

void setFluidAudioSTTConfig(TranscriptionProviderConfiguration& entry, const FluidAudioSTTConfig& config) {
    entry.payload = ConfigurationPayloadCodec::encode(config.normalized());
}

TranscriptionProviderConfiguration normalizeFluidAudioSTTConfiguration(
    TranscriptionProviderConfiguration configuration) {
    setFluidAudioSTTConfig(configuration, fluidAudioSTTConfig(configuration));
    return configuration;
}

FluidAudioSTTConfig fluidAudioSTTConfig(const TranscriptionSettings& transcription) {
    return fluidAudioSTTConfig(transcription.fluidAudioSTTConfiguration());
}

void setFluidAudioSTTConfig(TranscriptionSettings& transcription, const FluidAudioSTTConfig& config) {
    // A copy: the new payload reaches the settings only through the setter call below.
    auto entry = transcription.fluidAudioSTTConfiguration();
    setFluidAudioSTTConfig(entry, config);
    transcription.setFluidAudioSTTConfiguration(entry);
}

}  // namespace corvane
