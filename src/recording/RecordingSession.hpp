#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/MeetingPaths.hpp"

namespace corvane {

// One recording, running or just stopped: what the adapter keeps while it records and what the
// pipeline gets to process. A plain value: every change builds a new session from the old one,
// so a copy handed out never changes under its holder. Never written to a file.
struct RecordingSession {
    std::string jobId{};
    std::int32_t pid = 0;  // the recording process; 0 for sessions rebuilt by start-up recovery
    MeetingPaths paths{};
    std::chrono::system_clock::time_point startedAt{};
    std::string source{};  // "manual", "calendar" or "window_observer"
    std::string title{};   // as the caller gave it, not trimmed
    bool autoStopDisabled = false;
    std::optional<std::chrono::system_clock::time_point> autoStopAt{};
    bool microphonePaused = false;
    // Padded with silence to the recording's length at stop, and exempt from the length check.
    bool microphoneDegraded = false;
    // In the order they arose, without repeats; they become the job's warnings.
    std::vector<std::string> recordingWarnings{};
    std::optional<int> systemSpeakersOverride{};
    std::optional<std::string> calendarEventUID{};

    RecordingSession withAutoStopDisabled(bool disabled) const;
    RecordingSession withMicrophonePaused(bool paused) const;
    // Adds the warning (once) and marks the microphone track degraded.
    RecordingSession withMicrophoneDegraded(const std::string& warning) const;
    // Adds the warning unless it is already there.
    RecordingSession withRecordingWarning(const std::string& warning) const;
    // Adds each warning in turn, as withRecordingWarning does.
    RecordingSession withRecordingWarnings(const std::vector<std::string>& warnings) const;

    bool operator==(const RecordingSession&) const = default;

  private:
    RecordingSession withRecordingWarning(const std::string& warning, bool degraded) const;
};

}  // namespace corvane
