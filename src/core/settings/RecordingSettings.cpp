/*
 * Stores the recording group as an object with one member; the key must be the same in the writer
 * and the reader for a saved value to come back.
 */
#include "core/settings/RecordingSettings.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const RecordingSettings& settings) {
    j = nlohmann::json{{"microphoneVoiceProcessingEnabled", settings.microphoneVoiceProcessingEnabled}};
}

void from_json(const nlohmann::json& j, RecordingSettings& settings) {
    requireObject(j);
    readField(j, "microphoneVoiceProcessingEnabled", settings.microphoneVoiceProcessingEnabled);
}

}  // namespace corvane
