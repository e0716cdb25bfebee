/*
 * Tells warnings about missing audio from those that only call the system track quiet.
 */
#include "recording/RecordingWarnings.hpp"

#include <algorithm>

namespace corvane::RecordingWarnings {
namespace {

constexpr std::string_view kTrackCodes[] = {
    "recording_gap: ", "microphone_degraded: ", "system_audio_degraded: "};

}  // namespace

bool toldLostAudio(std::string_view warning) {
    // Must come first: both texts also begin with a code from the list.
    if (warning.starts_with(quietSystemAudio) || warning.starts_with(lowSystemLevel)) return false;
    return std::ranges::any_of(kTrackCodes, [&](std::string_view code) { return warning.starts_with(code); });
}

}  // namespace corvane::RecordingWarnings
