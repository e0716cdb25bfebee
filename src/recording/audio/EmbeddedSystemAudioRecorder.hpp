#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "recording/audio/AudioTrackWriter.hpp"
#include "recording/audio/DefaultDeviceLook.hpp"
#include "recording/audio/DeviceDescriptionCache.hpp"
#include "recording/audio/SystemAudioDisplayCache.hpp"
#include "recording/audio/TrackSilence.hpp"

namespace corvane {

class LoggingService;
class PulseConnection;
class PulseRecordStream;

// Records everything the computer plays (the monitor of the default sink, followed when the
// default changes) into "system.wav" as interleaved float stereo at 48 kHz. The file is made when the first
// buffer arrives (or at a restart), so a recording that never hears the server leaves none. A restart follows
// the current default sink and continues the same file and frame count, silence filling the
// time between streams up to the moment the new stream is made, on the recording's time line
// that starts at the origin given to `start`.
class EmbeddedSystemAudioRecorder {
  public:
    EmbeddedSystemAudioRecorder(std::filesystem::path outputURL, std::shared_ptr<LoggingService> log);
    ~EmbeddedSystemAudioRecorder();

    EmbeddedSystemAudioRecorder(const EmbeddedSystemAudioRecorder&) = delete;
    EmbeddedSystemAudioRecorder& operator=(const EmbeddedSystemAudioRecorder&) = delete;

    void start(std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now());
    // Throws RecorderAlreadyStoppedError when the stream had ended by itself; the file is
    // closed either way, the track ending at `endAt` (silence filling what the server did not
    // hand over by then).
    void stop(std::chrono::steady_clock::time_point endAt = std::chrono::steady_clock::now());
    // The running stream delivers nothing past `endAt`: a stop is coming.
    void endAt(std::chrono::steady_clock::time_point endAt);
    void restartCapture();
    // Moves a running capture to the monitor of the server's default sink when that is another
    // sink than the one recorded (headphones plugged in, a headset picked); true when it moved.
    // The old stream ends at the switch, and the new one's audio is placed from where it was
    // asked for, so the track's time line stays put. Asks the server after it reported a change
    // of its devices. Throws PulseAudioError when the new stream cannot be made; the capture then
    // has no stream (`streamEnded`).
    bool followDefaultOutput();
    // Silence up to now on the recording's time line: the track keeps pace while it has no stream.
    void padThroughNow();
    void padThrough(std::chrono::steady_clock::time_point moment);
    // Tests: runs just before the new stream of a restart or a switch is made, as a slow server
    // does.
    void setBeforeRestartStream(std::function<void()> hook) { beforeRestartStream_ = std::move(hook); }
    // Told of the silence a restart or a loss of the server's put into the track, from the
    // stream's callback thread; set before `start`.
    void setSilenceHandler(TrackSilenceHandler handler) { silenceHandler_ = std::move(handler); }

    double level() const;
    std::int64_t framesWritten() const { return writer_.framesWritten(); }
    std::optional<std::string> writeWarning() const { return writer_.writeWarning(); }
    // Where the track went quiet: the end of its audio, once what was handed over is written;
    // none while its stream waits for its first audio (which the recording, or the restart,
    // begins with) or it has none.
    std::optional<std::chrono::steady_clock::time_point> quietSince();
    // Why the audio server connection of a running capture broke, or none.
    std::optional<std::string> connectionLost();
    // Whether the running stream has had no audio from the server for a while, connected all the
    // same (its sink suspended, its links cut).
    bool streamStarved();
    // When the server last handed the track's stream audio, or none without a stream.
    std::optional<std::chrono::steady_clock::time_point> lastAudioAt();
    // Why a running capture has no stream while its connection is fine (the server ended it
    // when its sink went away, or a restart found no sink), or none.
    std::optional<std::string> streamEnded();

    // "<description> [<name>]" of the default sink, or "unknown".
    static std::string currentDefaultOutputDeviceDescription(PulseConnection* connection = nullptr);
    std::string outputDeviceDescription();
    // Whether a running stream records the monitor of the server's default sink now.
    bool recordsDefaultOutput();

    static SystemAudioDisplayCache& displayCache();

  private:
    // Where the track's audio ends on the clock, once what was handed over is written.
    std::chrono::steady_clock::time_point audioEnd();
    // `limit`: how long the server may take to connect and to set the stream up.
    void startCaptureWithRetry(bool resetFrames, std::chrono::milliseconds limit);
    void startCapture(const std::string& display, bool resetFrames, std::chrono::milliseconds readyLimit);
    void switchTo(const std::string& monitor);
    void drainStream(std::chrono::steady_clock::time_point endAt);
    void cleanup();
    void onAudio(std::span<const float> samples);
    void onHeard(std::span<const float> samples);
    void onStreamFailure(const std::string& reason);

    const std::filesystem::path outputURL_;
    std::shared_ptr<LoggingService> log_;
    AudioTrackWriter writer_;

    // Held through every control call and description read; never taken by the stream's
    // callbacks, which run with the server loop locked.
    std::mutex controlMutex_;
    std::shared_ptr<PulseConnection> connection_;
    std::unique_ptr<PulseRecordStream> stream_;
    std::string recordedMonitor_;  // of `stream_`
    DeviceDescriptionCache description_;
    DefaultDeviceLook defaultOutputLook_;
    // Why the server went away (its last words on the broken connection), and, while a restart
    // found no server, that the capture is waiting for one.
    std::string lostReason_;
    std::optional<std::string> serverLost_;

    mutable std::mutex stateMutex_;
    bool isRecording_ = false;
    std::chrono::steady_clock::time_point startedAt_;
    double level_ = 0;
    bool streamStoppedUnexpectedly_ = false;
    std::string unexpectedStopReason_;
    std::function<void()> beforeRestartStream_;
    TrackSilenceHandler silenceHandler_;
    // The restart under way; none while starting.
    std::optional<TrackRestart> restart_;
};

}  // namespace corvane
