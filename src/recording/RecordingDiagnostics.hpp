#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recording/AudioLevelSnapshot.hpp"
#include "recording/AudioOutputActivity.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

// The one-line picture of a recording that the adapter logs when it starts, stops and at every
// watchdog poll, so that a lost or broken recording can be traced from the log alone. Reads
// file sizes and WAV headers only, never samples.

// "sizeKB=…, duration=…s, frames=…" of one track; "unknown" where a value cannot be had.
std::string trackDiagnostics(const std::filesystem::path& file, std::optional<std::int64_t> frames);

// "elapsed=…, microphonePaused=…, microphoneDegraded=…, system{…}, mic{…}".
std::string recordingDiagnostics(const RecordingSession& session,
                                 const std::optional<AudioOutputActivity>& activity,
                                 std::chrono::system_clock::time_point now);

// "<label> for job <id>: <recording>, levels{system=…, mic=…}, inputDevice=…, outputDevice=…".
std::string recordingDiagnosticsLine(std::string_view label, const RecordingSession& session,
                                     const std::optional<AudioOutputActivity>& activity,
                                     std::chrono::system_clock::time_point now,
                                     const AudioLevelSnapshot& levels, std::string_view inputDevice,
                                     std::string_view outputDevice);

}  // namespace corvane
