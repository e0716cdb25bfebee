/*
 * Supplies the defaults for recorders without the optional abilities: most requests are ignored,
 * and queries answer false, none, empty or a fixed text.
 */
#include "recording/AudioRecording.hpp"

#include "recording/EmbeddedRecorderError.hpp"

namespace corvane {

namespace {

constexpr const char* kUnavailable = "unavailable";

}  // namespace

void AudioRecording::setMicrophoneVoiceProcessingEnabled(bool) {}

void AudioRecording::setInterruptionHandler(std::function<void()>) {}

void AudioRecording::restartMicrophoneCapture() {
    // Throws where the system counterpart does nothing, so a caller cannot take an unsupported
    // restart for a finished one.
    throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneRestartUnsupported);
}

void AudioRecording::restartSystemAudioCapture() {}

void AudioRecording::padMicrophoneSilence(double) {}

bool AudioRecording::followsDefaultInput() {
    return false;
}

bool AudioRecording::followsDefaultOutput() {
    return false;
}

bool AudioRecording::recordsDefaultOutput() {
    return false;
}

std::string AudioRecording::microphoneDiagnosticDescription() {
    // The same text on each call, so comparing two descriptions shows no device change.
    return kUnavailable;
}

std::string AudioRecording::systemOutputDiagnosticDescription() {
    return kUnavailable;
}

std::optional<AudioOutputActivity> AudioRecording::outputActivity() {
    // None is not zero: a count of 0 would read as a recording that makes no progress.
    return std::nullopt;
}

std::vector<std::string> AudioRecording::trackWriteWarnings() {
    return {};
}

std::optional<CaptureInterruption> AudioRecording::captureInterruption() {
    return std::nullopt;
}

std::vector<std::string> AudioRecording::captureGapWarnings() {
    return {};
}

std::vector<TrackWithoutAudio> AudioRecording::tracksWithoutAudio() {
    return {};
}

void AudioRecording::setAudioLossHandler(std::function<void()>) {}

}  // namespace corvane
