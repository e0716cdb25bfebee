#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// The checks a stop runs on the two track files before the job goes to the pipeline: whether
// the recording can be processed at all, and whether its audio deserves a warning.

// The system track must be this long before the microphone track's length is compared with it.
inline constexpr double minimumComparableTrackDuration = 120.0;
// The microphone track must be at least this share of the system track's length.
inline constexpr double minimumMicToSystemDurationRatio = 0.8;

// Throws RecordingOutputInvalidError when a track is empty (no bytes, or a header without
// frames) or, unless `skipLengthComparison` (a paused or degraded microphone), when the
// microphone track is much shorter than the system track. A file whose size cannot be read
// (it does not exist) throws the file system's error.
void validateOutputs(const std::filesystem::path& systemWav, const std::filesystem::path& micWav,
                     bool skipLengthComparison);

// At most one "system_audio_degraded: " warning for a system track of two minutes or more that
// is silent, very quiet or keeps dropping out. Never throws.
std::vector<std::string> systemAudioQualityWarnings(const std::filesystem::path& systemWav);

// At most one "system_audio_degraded: " warning when the system track is much shorter than the
// microphone track: its capture died while the meeting went on. Never throws.
std::vector<std::string> systemAudioLengthWarnings(const std::filesystem::path& systemWav,
                                                   const std::filesystem::path& micWav);

}  // namespace corvane
