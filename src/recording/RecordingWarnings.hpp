#pragma once
#include <string_view>

namespace corvane {

// The recorder's warnings on a job, read by their opening words. Each begins with its code
// ("recording_gap: ", "microphone_degraded: ", "system_audio_degraded: "). Two of the system
// track's say only that it sounded quiet: nothing is missing from such a track, which is what an
// in-person meeting or a silent far end records.
namespace RecordingWarnings {

inline constexpr std::string_view quietSystemAudio =
    "system_audio_degraded: system audio looks suspiciously quiet or intermittent";
inline constexpr std::string_view lowSystemLevel =
    "system_audio_degraded: system audio level stayed very low while frames were being written";

// Whether the warning tells of audio a track lacks: a stretch the capture lost and filled with
// silence, a device that went or starved, a track that could not be written or ended early.
bool toldLostAudio(std::string_view warning);

}  // namespace RecordingWarnings
}  // namespace corvane
