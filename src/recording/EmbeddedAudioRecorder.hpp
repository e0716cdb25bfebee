#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recording/AudioRecording.hpp"
#include "recording/CaptureGaps.hpp"
#include "recording/audio/EmbeddedMicrophoneRecorder.hpp"
#include "recording/audio/EmbeddedSystemAudioRecorder.hpp"

namespace corvane {

class LoggingService;
class PulseConnection;

// How a recording that lost its audio server tries to get it back: at once, then every
// `interval` until `window` has passed since the loss. A restarted sound service, or a USB
// device coming out of suspend, can take tens of seconds; the short interval takes the server
// up soon after it answers again. A device missing while the server answers (a headset
// unplugged) is waited for as long as the recording runs: every `interval` through `window`,
// then every `longInterval`, as each look costs the server a new connection.
struct AudioServerReconnection {
    std::chrono::milliseconds window{30000};
    std::chrono::milliseconds interval{500};
    std::chrono::milliseconds longInterval{2000};
    // Tests: runs inside a track's restart just before its new stream is set up, with the
    // track's name ("system audio" or "microphone"), as a slow server or device would take.
    std::function<void(std::string_view track)> beforeRestartStream{};
};

// The recorder the application uses: system audio and microphone captured inside the
// process from the audio server, each into its own WAV file. It starts and stops the two
// tracks in a fixed order, takes a half-started recording down again, and combines both
// tracks' reports. When the server goes away (a restarted sound service) it takes both
// captures up again as soon as the server is back, in the same files, silence filling the
// gap; only a server that stays away is reported as the capture's interruption. A stream the
// server ends (its device removed) is taken up again the same way on the current default,
// whenever one comes; while they record, the tracks also move to a new default output and
// input. Every
// stretch a track spent without audio, also one still open at the stop, is a gap warning.
class EmbeddedAudioRecorder final : public AudioRecording {
  public:
    EmbeddedAudioRecorder(std::filesystem::path micURL, std::filesystem::path systemURL,
                          bool microphoneVoiceProcessingEnabled,
                          std::shared_ptr<LoggingService> log = nullptr,
                          AudioServerReconnection reconnection = {});
    ~EmbeddedAudioRecorder() override;

    EmbeddedAudioRecorder(const EmbeddedAudioRecorder&) = delete;
    EmbeddedAudioRecorder& operator=(const EmbeddedAudioRecorder&) = delete;

    void start() override;
    void stop() override;
    void setMicrophonePaused(bool paused) override;
    void setMicrophoneVoiceProcessingEnabled(bool enabled) override;
    void restartMicrophoneCapture() override;
    void restartSystemAudioCapture() override;
    void padMicrophoneSilence(double toDuration) override;
    bool followsDefaultInput() override;
    bool followsDefaultOutput() override;
    bool recordsDefaultOutput() override;
    std::string microphoneDiagnosticDescription() override;
    std::string systemOutputDiagnosticDescription() override;
    AudioLevelSnapshot audioLevels() override;
    std::optional<AudioOutputActivity> outputActivity() override;
    std::vector<std::string> trackWriteWarnings() override;
    std::optional<CaptureInterruption> captureInterruption() override;
    void setInterruptionHandler(std::function<void()> handler) override;
    std::vector<std::string> captureGapWarnings() override;
    std::vector<TrackWithoutAudio> tracksWithoutAudio() override;
    void setAudioLossHandler(std::function<void()> handler) override;

    // Fills the shared system-audio cache at start-up, so the first recording finds the
    // server already asked; returns at once when the cache is full.
    static void prewarmSystemAudioCapture();

  private:
    // Capture access on Linux: the audio server answers and has a default source. The
    // microphone's connection that said so, or none without access.
    static std::shared_ptr<PulseConnection> microphoneAccess();
    std::optional<std::string> tracksLost();
    std::optional<std::string> streamsEnded();
    // Waits for connections to break, or the server to end a track's stream, and takes the
    // tracks concerned up again; between losses, and at each change of the server's devices, it
    // has the tracks follow the default output and input.
    void watchConnections(std::stop_token stop, std::uint64_t lossesSeen);
    void followDefaultDevices(std::stop_token stop);
    // A track whose stream the server stopped sending to while it stays connected (a source
    // suspended, its links cut) is a gap from where its audio ended, and its stream is made anew
    // on its device: where that still sounds, the track takes it up again; where it never does,
    // the gap runs to the end of the recording.
    void takeUpStarvedTracks(std::stop_token stop);
    void reconnect(const std::string& lost, bool serverAway, std::stop_token stop);
    void stopWatchingConnections();
    // A device description, or the last one seen while the server is away or once stopped.
    std::string description(std::string& last, const std::function<std::string()>& read);

    std::shared_ptr<LoggingService> log_;
    AudioServerReconnection reconnection_;
    // Before the tracks: their streams tell it of silence until they end.
    CaptureGaps gaps_;
    EmbeddedMicrophoneRecorder microphoneRecorder_;
    EmbeddedSystemAudioRecorder systemRecorder_;

    // The reconnection waits for the server itself (not for a device on a server that answers).
    std::atomic<bool> serverAway_{false};
    // The wait for a lost server is over: what is still lost is the capture's interruption.
    std::atomic<bool> gaveUp_{false};
    std::function<void()> interrupted_;
    std::mutex descriptionMutex_;
    // Set by stop(): the descriptions are then the last ones read.
    std::atomic<bool> stopped_{false};
    std::string lastInputDescription_;
    std::string lastOutputDescription_;
    std::chrono::steady_clock::time_point origin_;
    // The watch's own: why the system audio last failed to follow the default output.
    std::string outputFollowFailure_;
    // The watch's own, one for each track: a starved stream that could not be made anew (a server
    // that answers nothing, no session manager to link it) is tried again at growing intervals,
    // for as long as the recording runs, so that the track hears its device whenever it sounds.
    struct StarvedTakeUp {
        bool pending = false;
        std::chrono::steady_clock::time_point nextAt{};
        std::chrono::milliseconds wait{0};
        int attempts = 0;
        std::string failure;
    };
    std::array<StarvedTakeUp, 2> starvedTakeUps_{};
    // Last member: it uses the tracks, so it ends before them.
    std::jthread connectionWatch_;
};

}  // namespace corvane
