/*
 * Builds the log text of a recording from the inside out: the full line wraps the recording's
 * part, which in turn asks for one part per track. Nothing is kept between calls. Frame counts,
 * levels and device names come from the caller, while sizes and durations are read from the two
 * WAV files during the call, so the figures need not belong to the same instant.
 */
#include "recording/RecordingDiagnostics.hpp"

#include "recording/AudioSignalReport.hpp"
#include "recording/RecordingFormatters.hpp"

namespace corvane {

std::string trackDiagnostics(const std::filesystem::path& file, std::optional<std::int64_t> frames) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // On an error file_size returns the largest value of its type, so the error is checked before
    // dividing. The division drops the rest: 2500 bytes give 2, and a missing file reads 0 just
    // like one of 1023 bytes.
    const auto kilobytes = error ? 0 : size / 1024;
    const auto duration = audioDurationIfReadable(file);
    return "sizeKB=" + std::to_string(kilobytes) +
           ", duration=" + (duration ? formatSeconds(*duration) : "unknown") +
           ", frames=" + (frames ? std::to_string(*frames) : "unknown");
}

std::string recordingDiagnostics(const RecordingSession& session,
                                 const std::optional<AudioOutputActivity>& activity,
                                 std::chrono::system_clock::time_point now) {
    const std::chrono::duration<double> elapsed = now - session.startedAt;
    // Without an activity both counts stay empty and print as "unknown", which keeps them apart
    // from a real count of 0.
    const auto systemFrames = activity ? std::optional(activity->systemFramesWritten) : std::nullopt;
    const auto micFrames = activity ? std::optional(activity->microphoneFramesWritten) : std::nullopt;
    return "elapsed=" + formatSeconds(elapsed.count()) +
           ", microphonePaused=" + (session.microphonePaused ? "true" : "false") +
           ", microphoneDegraded=" + (session.microphoneDegraded ? "true" : "false") + ", system{" +
           trackDiagnostics(session.paths.systemWavURL, systemFrames) + "}, mic{" +
           trackDiagnostics(session.paths.micWavURL, micFrames) + "}";
}

std::string recordingDiagnosticsLine(std::string_view label, const RecordingSession& session,
                                     const std::optional<AudioOutputActivity>& activity,
                                     std::chrono::system_clock::time_point now,
                                     const AudioLevelSnapshot& levels, std::string_view inputDevice,
                                     std::string_view outputDevice) {
    std::string line(label);
    line += " for job " + session.jobId + ": " + recordingDiagnostics(session, activity, now);
    line += ", levels{system=" + formatLevel(levels.system) + ", mic=" + formatLevel(levels.microphone) + "}";
    line += ", inputDevice=";
    line += inputDevice;
    line += ", outputDevice=";
    line += outputDevice;
    return line;
}

}  // namespace corvane
