#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "recording/AudioLevelMeter.hpp"
#include "recording/EchoCancellationStatus.hpp"
#include "recording/audio/AudioTrackWriter.hpp"
#include "recording/audio/DefaultDeviceLook.hpp"
#include "recording/audio/DeviceDescriptionCache.hpp"
#include "recording/audio/TrackSilence.hpp"

namespace corvane {

class LoggingService;
class PulseConnection;
class PulseRecordStream;

// Records the default audio source into "mic.wav" as float mono at the source's rate (never a
// sink's monitor: without a source of its own the track holds silence), following the default
// when it changes to another input, with
// echo cancellation through the server's echo-cancel module when asked. While paused it
// writes silence of the captured length, and each new stream starts after silence up to the
// moment it is made, on the recording's time line from the origin given to `start`, so the
// track keeps pace with the clock across restarts whatever their setup takes.
class EmbeddedMicrophoneRecorder {
  public:
    EmbeddedMicrophoneRecorder(std::filesystem::path outputURL, bool voiceProcessingEnabled,
                               std::shared_ptr<LoggingService> log);
    ~EmbeddedMicrophoneRecorder();

    EmbeddedMicrophoneRecorder(const EmbeddedMicrophoneRecorder&) = delete;
    EmbeddedMicrophoneRecorder& operator=(const EmbeddedMicrophoneRecorder&) = delete;

    void start(std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now());
    // Ends capture and closes the file, the track ending at `endAt` (silence filling what the
    // server did not hand over by then); harmless when not recording.
    void stop(std::chrono::steady_clock::time_point endAt = std::chrono::steady_clock::now());
    // The running stream delivers nothing past `endAt`: a stop is coming.
    void endAt(std::chrono::steady_clock::time_point endAt);
    void setPaused(bool paused);
    void setVoiceProcessingEnabled(bool enabled);
    // A new capture on the current default source, continuing the same file and count.
    void restartCapture();
    // Moves a running capture to the server's default input when that is another input than
    // the one recorded (a headset plugged in again); true when it moved. Asks the server after
    // it reported a change of its devices, and once more, on a connection of its own, when the
    // changes have settled. Throws as `restartCapture` does.
    bool followDefaultInput();
    // Silence until the track covers `toDuration` seconds, at most up to the present on its own
    // time line, while no stream keeps it in step; nothing for a duration that is not above zero.
    void padSilence(double toDuration);
    // Silence up to now on the recording's time line: the track keeps pace while it has no stream.
    void padThroughNow();
    void padThrough(std::chrono::steady_clock::time_point moment);
    // The track's time at `moment`, or none when it is not recording.
    std::optional<double> secondsAt(std::chrono::steady_clock::time_point moment);
    // Tests: runs just before the new stream of a restart is set up, as a slow server does.
    void setBeforeRestartStream(std::function<void()> hook) { beforeRestartStream_ = std::move(hook); }
    // Told of the silence a restart or a loss of the server's put into the track, from the
    // stream's callback thread; set before `start`.
    void setSilenceHandler(TrackSilenceHandler handler) { silenceHandler_ = std::move(handler); }

    // The meter as the dashboard reads it: 0 while paused, fading when buffers stop.
    double level();
    std::int64_t framesWritten() const { return writer_.framesWritten(); }
    EchoCancellationStatus echoCancellationStatus();
    std::optional<std::string> writeWarning() const { return writer_.writeWarning(); }
    // Where the track went quiet: the end of its audio, once what was handed over is written;
    // none while its stream waits for its first audio (which the recording, or the restart,
    // begins with) or it has none.
    std::optional<std::chrono::steady_clock::time_point> quietSince();
    // Why the audio server connection of a running capture broke, or none.
    std::optional<std::string> connectionLost();
    // Whether the running stream has had no audio from the server for a while, connected all the
    // same (its source suspended, its links cut).
    bool streamStarved();
    // When the server last handed the track's stream audio, or none without a stream.
    std::optional<std::chrono::steady_clock::time_point> lastAudioAt();
    // Why a running capture has no stream while its connection is fine (the server ended it
    // when its source went away, or a restart found no source), or none.
    std::optional<std::string> streamEnded();

    // "<description> [<name>]" of the source being recorded (the echo canceller while one
    // runs), or "none" while no stream records.
    std::string inputDeviceDescription();

  private:
    // Where the track's audio ends on the clock, once what was handed over is written.
    std::chrono::steady_clock::time_point audioEnd();
    struct Engine;
    struct VoiceProcessing {
        EchoCancellationStatus status = EchoCancellationStatus::unknown;
        std::string sourceName;
        std::string masterSourceName;  ///< the default source the echo canceller listens to
        std::optional<std::uint32_t> moduleIndex;
        std::string loopSinkName;  ///< while bypassed: the output the input is made from
        bool loadGivenUp = false;  ///< the canceller's load failed without an answer, maybe only late
    };

    static VoiceProcessing configureVoiceProcessing(PulseConnection& connection, bool enabled);
    static std::unique_ptr<Engine> makeEngine(std::shared_ptr<PulseConnection> connection, bool enabled);
    // `restart`: the restart that asks for this stream (none at the start).
    void startEngine(Engine& engine, std::chrono::milliseconds readyLimit,
                     std::optional<TrackRestart> restart = std::nullopt);
    void restartLocked();
    // Logs an echo canceller left off for a loop, once for each input and output.
    void tellBypass(const VoiceProcessing& processing);
    void drainEngine(std::chrono::steady_clock::time_point endAt);
    void onAudio(std::span<const float> samples);
    void onHeard(std::span<const float> samples);

    const std::filesystem::path outputURL_;
    std::shared_ptr<LoggingService> log_;
    AudioTrackWriter writer_;

    // Held through every control call and description read; never taken by the audio
    // callback, which runs with the server loop locked.
    std::mutex engineMutex_;
    std::unique_ptr<Engine> engine_;
    DeviceDescriptionCache description_;
    DefaultDeviceLook defaultInputLook_;
    // Why the server went away (its last words on the broken connection), and, while a restart
    // found no server, that the capture is waiting for one.
    std::string lostReason_;
    std::string bypassTold_;
    std::optional<std::string> serverLost_;

    mutable std::mutex stateMutex_;
    bool voiceProcessingEnabled_;
    bool isRecording_ = false;
    std::chrono::steady_clock::time_point startedAt_;
    bool isPaused_ = false;
    AudioLevelMeter meter_;
    EchoCancellationStatus echoCancellationStatus_ = EchoCancellationStatus::unknown;
    AudioFormat fileFormat_{48000, 1};
    std::string streamEndReason_;
    std::function<void()> beforeRestartStream_;
    TrackSilenceHandler silenceHandler_;
};

}  // namespace corvane
