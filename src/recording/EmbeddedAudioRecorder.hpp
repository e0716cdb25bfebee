#pragma once

#include <filesystem>
#include <memory>

#include "recording/AudioRecording.hpp"
#include "recording/audio/EmbeddedMicrophoneRecorder.hpp"
#include "recording/audio/EmbeddedSystemAudioRecorder.hpp"

namespace corvane {

class LoggingService;

// The recorder the application uses: system audio and microphone captured inside the
// process from the audio server, each into its own WAV file. It starts and stops the two
// tracks in a fixed order, takes a half-started recording down again, and combines both
// tracks' reports.
class EmbeddedAudioRecorder final : public AudioRecording {
  public:
    EmbeddedAudioRecorder(std::filesystem::path micURL, std::filesystem::path systemURL,
                          bool microphoneVoiceProcessingEnabled,
                          std::shared_ptr<LoggingService> log = nullptr);
    ~EmbeddedAudioRecorder() override = default;

    EmbeddedAudioRecorder(const EmbeddedAudioRecorder&) = delete;
    EmbeddedAudioRecorder& operator=(const EmbeddedAudioRecorder&) = delete;

    void start() override;
    void stop() override;
    void setMicrophonePaused(bool paused) override;
    void setMicrophoneVoiceProcessingEnabled(bool enabled) override;
    void restartMicrophoneCapture() override;
    void restartSystemAudioCapture() override;
    void padMicrophoneSilence(double toDuration) override;
    std::string microphoneDiagnosticDescription() override;
    std::string systemOutputDiagnosticDescription() override;
    AudioLevelSnapshot audioLevels() override;
    std::optional<AudioOutputActivity> outputActivity() override;
    std::vector<std::string> trackWriteWarnings() override;
    std::optional<std::string> captureInterruption() override;

    // Fills the shared system-audio cache at start-up, so the first recording finds the
    // server already asked; returns at once when the cache is full.
    static void prewarmSystemAudioCapture();

  private:
    // Capture access on Linux: the audio server answers and has a default source.
    static bool microphoneAccessGranted();

    std::shared_ptr<LoggingService> log_;
    EmbeddedMicrophoneRecorder microphoneRecorder_;
    EmbeddedSystemAudioRecorder systemRecorder_;
};

}  // namespace corvane
