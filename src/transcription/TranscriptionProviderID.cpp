/*
 * Converts speech-to-text engine ids to and from their text and JSON forms. The spelling lives in
 * toString alone, and parsing searches for it, so both directions agree.
 */
#include "transcription/TranscriptionProviderID.hpp"

#include <string>

#include "core/common/JsonRead.hpp"

namespace corvane {

std::string_view toString(TranscriptionProviderID id) {
    switch (id) {
        case TranscriptionProviderID::fluidAudioSTT:
            return "fluid_audio_stt";
    }
    return "fluid_audio_stt";
}

std::optional<TranscriptionProviderID> transcriptionProviderIDFromString(std::string_view text) {
    // An id left out of allTranscriptionProviderIDs could be written but not read back.
    for (const auto id : allTranscriptionProviderIDs)
        if (toString(id) == text) return id;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const TranscriptionProviderID& id) {
    j = std::string(toString(id));
}

void from_json(const nlohmann::json& j, TranscriptionProviderID& id) {
    const auto text = json_read::readValue<std::string>(j);
    const auto parsed = transcriptionProviderIDFromString(text);
    // Thrown before the assignment, so unknown text leaves id untouched.
    if (!parsed) throw JsonDecodeError("unknown transcription provider \"" + text + "\"");
    id = *parsed;
}

}  // namespace corvane
