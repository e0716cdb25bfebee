#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace corvane
