/*
 * Converts the transcription engine's identifier to and from its text, for plain strings and JSON
 * alike, through one table.
 */
#include "core/settings/TranscriptionProviderID.hpp"

#include "core/common/EnumText.hpp"

namespace corvane {
namespace {

// A new engine needs a row here and a larger table size; an existing text is what saved settings
// contain.
constexpr enum_text::Table<TranscriptionProviderID, 1> kTexts{
    {{TranscriptionProviderID::fluidAudioSTT, "fluid_audio_stt"}}};

}  // namespace

std::string_view toString(TranscriptionProviderID value) {
    return enum_text::toText(kTexts, value);
}

std::optional<TranscriptionProviderID> transcriptionProviderIDFromString(std::string_view text) {
    return enum_text::fromText(kTexts, text);
}

void to_json(nlohmann::json& j, const TranscriptionProviderID& value) {
    j = std::string(toString(value));
}

void from_json(const nlohmann::json& j, TranscriptionProviderID& value) {
    value = enum_text::fromJson(kTexts, j, "transcription provider");
}

}  // namespace corvane
