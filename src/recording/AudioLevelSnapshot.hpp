#pragma once

#include <string>

#include "recording/EchoCancellationStatus.hpp"

namespace corvane {

// Meter levels and source names of one recording, read by the dashboard four times a second.
struct AudioLevelSnapshot {
    double system = 0;      ///< 0 to 1
    double microphone = 0;  ///< 0 to 1
    std::string systemSource = "system audio";
    std::string microphoneSource = "unavailable";
    EchoCancellationStatus microphoneEchoCancellation = EchoCancellationStatus::unknown;
    // The track has been without its audio for a moment (RecordingAdapter::tracksWithoutAudio):
    // its silence is no quiet room.
    bool systemWithoutAudio = false;
    bool microphoneWithoutAudio = false;
};

}  // namespace corvane
