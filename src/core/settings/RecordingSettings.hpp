#pragma once
#include <nlohmann/json.hpp>

namespace corvane {

struct RecordingSettings {
    // Echo cancellation on the microphone input, applied at start and live during a recording.
    bool microphoneVoiceProcessingEnabled = false;

    bool operator==(const RecordingSettings&) const = default;
};

void to_json(nlohmann::json& j, const RecordingSettings& settings);
void from_json(const nlohmann::json& j, RecordingSettings& settings);

}  // namespace corvane
