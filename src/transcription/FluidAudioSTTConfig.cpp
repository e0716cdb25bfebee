#include "transcription/FluidAudioSTTConfig.hpp"

#include <algorithm>

#include "core/common/JsonRequiredField.hpp"

namespace corvane {

FluidAudioSTTConfig FluidAudioSTTConfig::normalized() const {
    FluidAudioSTTConfig out = *this;
    if (speakersMode != "auto" && speakersMode != "calendar" && speakersMode != "fixed")
        out.speakersMode = "auto";
    out.speakersCount = std::clamp<std::int64_t>(speakersCount, 1, 10);
    out.threshold = std::max(std::min(threshold, 1.0), 0.1);
    return out;
}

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

}  // namespace corvane
