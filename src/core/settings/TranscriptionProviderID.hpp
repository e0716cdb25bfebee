#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace corvane {

// The speech-to-text engine of a transcription provider entry; its text is what the settings
// file and the local HTTP API carry.
enum class TranscriptionProviderID { fluidAudioSTT };

inline constexpr std::array<TranscriptionProviderID, 1> allTranscriptionProviderIDs{
    TranscriptionProviderID::fluidAudioSTT};

std::string_view toString(TranscriptionProviderID id);
std::optional<TranscriptionProviderID> transcriptionProviderIDFromString(std::string_view text);

void to_json(nlohmann::json& j, const TranscriptionProviderID& id);
// Any text but a known one fails the read.
void from_json(const nlohmann::json& j, TranscriptionProviderID& id);

}  // namespace corvane
