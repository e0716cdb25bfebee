#pragma once
// Watches one running recording from its own thread: a poll every interval looks at what the
// recorder has written, restarts a capture whose device changed or whose track stalled while
// the other track goes on, marks a track degraded when that fails, warns of a system track
// that stays near silence, and fails a recorder that writes nothing at all for too long, whose
// audio server went away, or whose files can no longer be written.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/Clock.hpp"
#include "core/common/Sleeper.hpp"
#include "core/logging/LoggingService.hpp"
#include "recording/AudioLevelSnapshot.hpp"
#include "recording/AudioOutputActivity.hpp"
#include "recording/AudioRecording.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

// How much a recorder has written so far: frames of both tracks, or bytes of both files when
// the recorder cannot count frames.
struct RecorderOutputProgress {
    std::int64_t amount = 0;
    std::string detail;  // "frames=<n>" or "size=<n> bytes"
};

// What the watchdog needs of the owner of the recording; everything that changes the session
// or its job goes through here.
class RecordingWatchdogHost {
  public:
    enum class WatchState { recording, starting, ended };
    struct Watched {
        RecordingSession session;
        std::shared_ptr<AudioRecording> recorder;
    };

    virtual ~RecordingWatchdogHost() = default;
    // `ended` once the recording of `jobId` is no longer the active one; `starting` while its
    // start is still writing the job.
    virtual WatchState watchState(const std::string& jobId) const = 0;
    // The active recording when it still belongs to `jobId`.
    virtual std::optional<Watched> watchedRecording(const std::string& jobId) const = 0;
    virtual std::shared_ptr<AudioRecording> currentRecorder() const = 0;
    // Runs a recorder call that may change its state, serialized with the owner's own calls.
    virtual void callRecorder(AudioRecording& recorder,
                              const std::function<void(AudioRecording&)>& call) const = 0;
    virtual void markMicrophoneDegraded(const RecordingSession& session, const std::string& warning) = 0;
    virtual void markSystemAudioDegraded(const RecordingSession& session, const std::string& warning) = 0;
    // Ends the recording as failed; the watchdog stops right after.
    virtual void failHungRecorder(const RecordingSession& session, double stalledFor) = 0;
    // Ends the recording as failed because a track could not be written (`writeWarning` is the
    // recorder's); the watchdog stops right after.
    virtual void failTrackWrite(const RecordingSession& session, const std::string& writeWarning) = 0;
    // Ends the recording as failed because its audio server stayed away (`lost` says how the
    // connection broke and how long it has been gone); the watchdog stops right after.
    virtual void failLostAudioServer(const RecordingSession& session, const CaptureInterruption& lost) = 0;
    virtual void logRecordingDiagnostics(std::string_view label, const RecordingSession& session,
                                         const std::optional<AudioOutputActivity>& activity) = 0;
};

// Cuts the watchdog's wait short so that it polls at once: a recorder whose audio server
// stayed away says so between polls.
class RecordingWatchdogWake {
  public:
    void wake();
    // The stop source of the next wait, already triggered when a wake came since the last one.
    std::stop_source nextWait();

  private:
    std::mutex mutex_;
    std::stop_source current_;
    bool pending_ = false;
};

class RecordingWatchdog {
  public:
    struct Intervals {
        double poll = 60;   // seconds between two polls
        double hung = 300;  // seconds without output growth before it acts
    };
    enum class PollOutcome { next, end };

    RecordingWatchdog(RecordingWatchdogHost& host, LoggingService& log, Clock& clock, Sleeper& sleeper,
                      Intervals intervals, RecordingSession watched,
                      std::shared_ptr<RecordingWatchdogWake> wake = nullptr);

    // Polls until `stop` or until the watched recording is no longer the active one.
    void run(std::stop_token stop);

  private:
    using TimePoint = std::chrono::system_clock::time_point;
    using Level = LoggingService::LogLevel;
    // One track's progress as the stall checks see it.
    struct TrackWatch {
        TimePoint lastProgressAt;
        bool restartAttempted = false;
        bool stallHandled = false;
    };
    struct TrackRules;

    // What a poll reads of the devices and levels; empty without a recorder.
    struct DeviceReading {
        std::optional<std::string> input;
        std::optional<std::string> output;
        AudioLevelSnapshot levels;
    };

    PollOutcome poll();
    // The steps of a poll, in order. Each that returns true ended the poll there.
    // A track that cannot be written or a lost audio server fails the recording.
    bool failedBrokenRecorder(const RecordingSession& current,
                              const std::shared_ptr<AudioRecording>& recorder);
    DeviceReading readDevices(const std::shared_ptr<AudioRecording>& recorder) const;
    // A changed input or output device restarts the captures that listen to the old one; what
    // the recorder already follows itself is left alone.
    bool followedDeviceChange(const RecordingSession& current,
                              const std::shared_ptr<AudioRecording>& recorder, const DeviceReading& reading);
    void followInputDeviceChange(const RecordingSession& current,
                                 const std::shared_ptr<AudioRecording>& recorder, const std::string& input,
                                 const std::optional<std::string>& output);
    // Warns once of a system track that stays near silence while frames are written.
    void watchSystemLevel(const RecordingSession& current, const AudioOutputActivity& activity,
                          const DeviceReading& reading, TimePoint now);
    bool restartedAStalledTrack(const RecordingSession& current,
                                const std::shared_ptr<AudioRecording>& recorder,
                                const AudioOutputActivity& activity, TimePoint now);
    // No output growth for the hung interval fails a recorder that reports no activity and is
    // logged once for one that does.
    bool failedHungRecorder(const RecorderOutputProgress& progress, TimePoint now);
    // The stall checks of one track that stopped while the other goes on; true when they
    // restarted its capture, which ends the poll.
    bool restartedStalledTrack(const TrackRules& rules, TrackWatch& track, const RecordingSession& current,
                               const std::shared_ptr<AudioRecording>& recorder,
                               const AudioOutputActivity& activity, TimePoint now);
    // Why the recorder's audio server is still away after one more try to take it up; none
    // when it is there.
    std::optional<CaptureInterruption> lostTheAudioServer(const RecordingSession& session,
                                                          const std::shared_ptr<AudioRecording>& recorder);
    RecorderOutputProgress outputProgress(const std::shared_ptr<AudioRecording>& recorder,
                                          const RecordingSession& session) const;
    void restartSystemAudioCapture(const RecordingSession& session, const std::string& reason);
    void padMicrophoneSilenceThroughNow(const RecordingSession& session);
    // A yes-or-no question to the recorder, serialized with the owner's calls; no without one.
    bool askRecorder(const std::shared_ptr<AudioRecording>& recorder,
                     bool (AudioRecording::*question)()) const;
    std::optional<std::string> inputDevice(const std::shared_ptr<AudioRecording>& recorder) const;
    std::optional<std::string> outputDevice(const std::shared_ptr<AudioRecording>& recorder) const;
    void log(const std::string& message, Level level) const;

    RecordingWatchdogHost& host_;
    LoggingService& log_;
    Clock& clock_;
    Sleeper& sleeper_;
    const Intervals intervals_;
    const RecordingSession watched_;
    const std::shared_ptr<RecordingWatchdogWake> wake_;

    std::int64_t lastProgress_ = 0;
    TimePoint lastProgressAt_;
    TrackWatch microphone_;
    TrackWatch system_;
    std::optional<AudioOutputActivity> lastActivity_;
    std::optional<std::string> lastInputDevice_;
    std::optional<std::string> lastOutputDevice_;
    int lowSystemLevelPolls_ = 0;
    bool stallLogged_ = false;
    bool systemLevelWarned_ = false;
};

}  // namespace corvane
