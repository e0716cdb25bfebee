#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "calendar/AutopilotRecordingMetadata.hpp"
#include "core/settings/AppSettings.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class LoggingService;

// What the pipeline reads about a meeting beside its transcript: the audio files' length and
// size, the stored calendar facts and the settings that apply to this one meeting. Nothing
// here fails except `audioDuration`; missing facts read as absent.
namespace MeetingFacts {

inline constexpr std::string_view autopilotMetadataFileName = ".corvane-autopilot.json";

// Seconds of audio in the file (libsndfile). Throws RecordingOutputInvalidError
// "Unable to determine duration for <path>." unless the length is finite and above 0.
double audioDuration(const std::filesystem::path& url);
// Bytes, 0 when the file is missing or cannot be read.
std::uintmax_t fileSize(const std::filesystem::path& url);

// ".corvane-autopilot.json" of the meeting folder; none when missing, unreadable or invalid.
std::optional<AutopilotRecordingMetadata> storedAutopilotMetadata(const RecordingSession& session);
std::optional<std::int64_t> storedSystemSpeakersOverride(const RecordingSession& session);

// The saved settings, with the speaker count fixed when the session or its stored calendar
// facts carry an override (clamped to 1...10, threshold kept).
AppSettings effectiveSettings(const RecordingSession& session, AppSettingsStoreProtocol& settingsStore,
                              LoggingService& logger);

}  // namespace MeetingFacts
}  // namespace corvane
