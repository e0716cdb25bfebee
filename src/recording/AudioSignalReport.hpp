#pragma once
#include <filesystem>
#include <optional>

namespace corvane {

// How one recorded track sounds, measured cheaply enough to run on every stop: the stop uses it
// to warn about system audio that is silent or keeps dropping out before anyone trusts the
// transcript made from it.
struct AudioSignalReport {
    double duration = 0;      // seconds
    double peak = 0;          // largest magnitude seen at the examined frames
    double activeRatio = 0;   // share of 5 ms windows that reached the sound threshold
    double longestQuiet = 0;  // seconds of the longest unbroken run of quiet windows
};

// The report of an audio file, or none when it cannot be opened or measured. Only the first
// frame of each 5 ms window is examined, and at most one second (48,000 frames) is held in
// memory at a time.
std::optional<AudioSignalReport> audioSignalReport(const std::filesystem::path& file);

// Length in seconds of an audio file, or none when it does not open as audio or is empty.
std::optional<double> audioDurationIfReadable(const std::filesystem::path& file);

}  // namespace corvane
