#include "recording/EmbeddedAudioRecorder.hpp"

#include <exception>

#include "core/logging/LoggingService.hpp"
#include "recording/EmbeddedRecorderError.hpp"
#include "recording/audio/PulseConnection.hpp"

namespace corvane {

namespace {

constexpr const char* kSystemSourcePrefix = "system audio via ";

std::shared_ptr<LoggingService> orShared(std::shared_ptr<LoggingService> log) {
    return log ? std::move(log) : LoggingService::shared();
}

}  // namespace

EmbeddedAudioRecorder::EmbeddedAudioRecorder(std::filesystem::path micURL, std::filesystem::path systemURL,
                                             bool microphoneVoiceProcessingEnabled,
                                             std::shared_ptr<LoggingService> log)
    : log_(orShared(std::move(log))),
      microphoneRecorder_(std::move(micURL), microphoneVoiceProcessingEnabled, log_),
      systemRecorder_(std::move(systemURL), log_) {}

bool EmbeddedAudioRecorder::microphoneAccessGranted() {
    try {
        const auto connection = PulseConnection::shared();
        return connection->source(connection->serverDefaults().sourceName).has_value();
    } catch (const PulseAudioError&) {
        return false;
    }
}

void EmbeddedAudioRecorder::start() {
    if (!microphoneAccessGranted()) {
        throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneAccessDenied);
    }
    try {
        systemRecorder_.start();
        microphoneRecorder_.start();
    } catch (...) {
        const std::exception_ptr first = std::current_exception();
        try {
            systemRecorder_.stop();
        } catch (...) {
            // The first failure is the one the caller needs to see.
        }
        microphoneRecorder_.stop();
        std::rethrow_exception(first);
    }
}

void EmbeddedAudioRecorder::stop() {
    microphoneRecorder_.stop();
    systemRecorder_.stop();
}

void EmbeddedAudioRecorder::setMicrophonePaused(bool paused) {
    microphoneRecorder_.setPaused(paused);
}

void EmbeddedAudioRecorder::setMicrophoneVoiceProcessingEnabled(bool enabled) {
    microphoneRecorder_.setVoiceProcessingEnabled(enabled);
}

void EmbeddedAudioRecorder::restartMicrophoneCapture() {
    microphoneRecorder_.restartCapture();
}

void EmbeddedAudioRecorder::restartSystemAudioCapture() {
    systemRecorder_.restartCapture();
}

void EmbeddedAudioRecorder::padMicrophoneSilence(double toDuration) {
    microphoneRecorder_.padSilence(toDuration);
}

std::string EmbeddedAudioRecorder::microphoneDiagnosticDescription() {
    return microphoneRecorder_.inputDeviceDescription();
}

std::string EmbeddedAudioRecorder::systemOutputDiagnosticDescription() {
    return systemRecorder_.outputDeviceDescription();
}

AudioLevelSnapshot EmbeddedAudioRecorder::audioLevels() {
    AudioLevelSnapshot snapshot;
    const std::string outputDevice = systemRecorder_.outputDeviceDescription();
    snapshot.system = systemRecorder_.level();
    snapshot.microphone = microphoneRecorder_.level();
    snapshot.systemSource = kSystemSourcePrefix + outputDevice;
    snapshot.microphoneSource = microphoneRecorder_.inputDeviceDescription();
    snapshot.microphoneEchoCancellation = microphoneRecorder_.echoCancellationStatus();
    return snapshot;
}

std::optional<AudioOutputActivity> EmbeddedAudioRecorder::outputActivity() {
    return AudioOutputActivity{systemRecorder_.framesWritten(), microphoneRecorder_.framesWritten()};
}

std::vector<std::string> EmbeddedAudioRecorder::trackWriteWarnings() {
    std::vector<std::string> warnings;
    if (auto warning = systemRecorder_.writeWarning()) warnings.push_back(std::move(*warning));
    if (auto warning = microphoneRecorder_.writeWarning()) warnings.push_back(std::move(*warning));
    return warnings;
}

std::optional<std::string> EmbeddedAudioRecorder::captureInterruption() {
    if (auto lost = systemRecorder_.connectionLost()) return lost;
    return microphoneRecorder_.connectionLost();
}

void EmbeddedAudioRecorder::prewarmSystemAudioCapture() {
    auto& cache = EmbeddedSystemAudioRecorder::displayCache();
    if (cache.cachedDisplay()) return;
    cache.refreshedDisplay(*PulseConnection::shared());
}

}  // namespace corvane
