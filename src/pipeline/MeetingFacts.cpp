/*
 * Turns a meeting's files and the saved settings into plain values for the pipeline. An override
 * of the speaker count is looked up in the session first, and the metadata file is read only when
 * the session has none. Problems with the size or the metadata file come back as 0 or an empty
 * optional, so callers need no handler for them.
 */
#include "pipeline/MeetingFacts.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "recording/AudioSignalReport.hpp"
#include "recording/RecordingErrors.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane::MeetingFacts {
namespace fs = std::filesystem;

double audioDuration(const fs::path& url) {
    const auto duration = audioDurationIfReadable(url);
    // The finite test is needed beside the comparison: NaN <= 0 is false and infinity is above 0,
    // so both would pass as lengths.
    if (!duration || !std::isfinite(*duration) || *duration <= 0)
        throw RecordingOutputInvalidError("Unable to determine duration for " + url.string() + ".");
    return *duration;
}

std::uintmax_t fileSize(const fs::path& url) {
    std::error_code ec;
    const auto size = fs::file_size(url, ec);
    return ec ? 0 : size;
}

std::optional<AutopilotRecordingMetadata> storedAutopilotMetadata(const RecordingSession& session) {
    try {
        const auto text = readFileIfExists(session.paths.folderURL / autopilotMetadataFileName);
        if (!text) return std::nullopt;
        // Broken JSON and a field of the wrong type both throw here, and the handler turns either
        // into an absent fact.
        return nlohmann::json::parse(*text).get<AutopilotRecordingMetadata>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> storedSystemSpeakersOverride(const RecordingSession& session) {
    const auto metadata = storedAutopilotMetadata(session);
    return metadata ? metadata->systemSpeakersOverride : std::nullopt;
}

AppSettings effectiveSettings(const RecordingSession& session, AppSettingsStoreProtocol& settingsStore,
                              LoggingService& logger) {
    AppSettings settings = settingsStore.load(logger);
    std::optional<std::int64_t> override;
    if (session.systemSpeakersOverride)
        override = *session.systemSpeakersOverride;
    else
        override = storedSystemSpeakersOverride(session);
    if (!override) return settings;
    FluidAudioSTTConfig config = fluidAudioSTTConfig(settings.transcription);
    config.speakersMode = "fixed";
    // An override of 0 becomes 1 and one of 14 becomes 10; the other fields of the config stay as
    // saved.
    config.speakersCount = std::clamp<std::int64_t>(*override, 1, 10);
    setFluidAudioSTTConfig(settings.transcription, config);
    return settings;
}

}  // namespace corvane::MeetingFacts
