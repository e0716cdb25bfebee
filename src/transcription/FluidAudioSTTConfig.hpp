#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/settings/TranscriptionSettings.hpp"

namespace corvane {

// The speaker settings of the speech-to-text tool, kept in the payload of its provider entry.
struct FluidAudioSTTConfig {
    std::string speakersMode = "auto";  // "auto", "calendar" or "fixed"
    std::int64_t speakersCount = 2;
    double threshold = 0.35;  // lower splits into more speakers, higher merges similar voices

    // An unknown mode becomes "auto"; the count is clamped to 1...10, the threshold to 0.1...1.0.
    FluidAudioSTTConfig normalized() const;

    bool operator==(const FluidAudioSTTConfig&) const = default;
};

void to_json(nlohmann::json& j, const FluidAudioSTTConfig& config);
// All three members are required, so a partial payload falls back to the whole default.
void from_json(const nlohmann::json& j, FluidAudioSTTConfig& config);

// An entry for the speech-to-text tool holding `config` normalized; a fresh id when none.
TranscriptionProviderConfiguration fluidAudioSTTProviderConfiguration(
    std::optional<std::string> id = std::nullopt, bool enabled = true,
    const FluidAudioSTTConfig& config = {});
// The payload read as the tool's settings (the default when it does not read), normalized.
// The entry's provider is not checked.
FluidAudioSTTConfig fluidAudioSTTConfig(const TranscriptionProviderConfiguration& entry);
// Replaces the payload with `config` normalized; id, provider and enabled stay.
void setFluidAudioSTTConfig(TranscriptionProviderConfiguration& entry, const FluidAudioSTTConfig& config);
// The payload rewritten as exactly the normalized tool settings (other keys are dropped).
TranscriptionProviderConfiguration normalizeFluidAudioSTTConfiguration(
    TranscriptionProviderConfiguration configuration);

// The same through the group's first "fluid_audio_stt" entry (see fluidAudioSTTConfiguration).
FluidAudioSTTConfig fluidAudioSTTConfig(const TranscriptionSettings& transcription);
// Keeps the entry's id and enabled flag; a list without such an entry gains one, enabled.
void setFluidAudioSTTConfig(TranscriptionSettings& transcription, const FluidAudioSTTConfig& config);

}  // namespace corvane
