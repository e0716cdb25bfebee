/*
 * Builds changed copies of a session and leaves the original as it was; the methods that add
 * warnings all end in the private overload at the bottom.
 */
#include "recording/RecordingSession.hpp"

#include <algorithm>

namespace corvane {

RecordingSession RecordingSession::withAutoStopDisabled(bool disabled) const {
    auto copy = *this;
    copy.autoStopDisabled = disabled;
    return copy;
}

RecordingSession RecordingSession::withMicrophonePaused(bool paused) const {
    auto copy = *this;
    copy.microphonePaused = paused;
    return copy;
}

RecordingSession RecordingSession::withMicrophoneDegraded(const std::string& warning) const {
    return withRecordingWarning(warning, true);
}

RecordingSession RecordingSession::withRecordingWarning(const std::string& warning) const {
    // Hands on the present flag, so an ordinary warning neither sets nor clears the degraded mark.
    return withRecordingWarning(warning, microphoneDegraded);
}

RecordingSession RecordingSession::withRecordingWarnings(const std::vector<std::string>& warnings) const {
    auto copy = *this;
    // Each step starts from the copy before it, so repeats within the list are dropped too.
    for (const auto& warning : warnings) copy = copy.withRecordingWarning(warning);
    return copy;
}

RecordingSession RecordingSession::withRecordingWarning(const std::string& warning, bool degraded) const {
    auto copy = *this;
    if (std::find(copy.recordingWarnings.begin(), copy.recordingWarnings.end(), warning) ==
        copy.recordingWarnings.end()) {
        copy.recordingWarnings.push_back(warning);
    }
    // Set even when the text was already there.
    copy.microphoneDegraded = degraded;
    return copy;
}

}  // namespace corvane
