#pragma once
#include <chrono>
#include <cstdint>
#include <exception>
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

#include "calendar/CalendarEvent.hpp"
#include "core/common/Clock.hpp"
#include "core/common/Sleeper.hpp"
#include "core/lifecycle/AppState.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/Job.hpp"
#include "core/storage/MeetingPaths.hpp"
#include "recording/AudioLevelSnapshot.hpp"
#include "recording/AudioOutputActivity.hpp"
#include "recording/AudioRecording.hpp"
#include "recording/RecordingJobSaver.hpp"
#include "recording/RecordingSession.hpp"
#include "recording/RecordingWatchdog.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class JobRepositoryProtocol;
class NotificationService;
class StorageServiceProtocol;
struct AppSettings;

// Owns the one recording that can run at a time: every start, stop, cancel, pause and level
// query of the application goes through it. It makes the meeting folder and the job, drives one
// recorder per recording, watches it while it runs (stalled or silent tracks, device changes,
// a hung recorder), warns before a calendar recording's automatic stop, and checks both track
// files before the caller hands the session to the pipeline.
//
// Thread-safe: one mutex guards the recording state and is never held while the adapter calls
// out (recorder, storage, jobs, log, callbacks). Recorder calls are serialized among themselves,
// except the level and frame reads that the recorders allow at any time.
class RecordingAdapter : private RecordingWatchdogHost {
  public:
    using RecorderFactory = std::function<std::shared_ptr<AudioRecording>(const MeetingPaths&)>;
    using RecorderURLResolver = std::function<std::filesystem::path()>;

    struct Options {
        // Location of an outside recorder tool; when set, recordings run through it.
        RecorderURLResolver recorderURLResolver{};
        // Replaces the built-in choice of recorder (tests).
        RecorderFactory recorderFactory{};
        double watchdogPollInterval = 60;   // seconds between two watchdog polls
        double watchdogHungInterval = 300;  // seconds without output growth before it acts
        double jobSaveRetryInterval = 30;   // seconds between tries to save a failed job
        // Seconds the embedded recorder waits for an audio server that went away; none: as long
        // as the watchdog allows a stall, and never less than 30.
        std::optional<double> audioServerWait{};
        std::shared_ptr<Sleeper> sleeper{};  // default: RealSleeper
        std::shared_ptr<Clock> clock{};      // default: SystemClock
    };

    struct StartOptions {
        std::string source = std::string(JobSource::manual);  // "manual", "calendar" or "window_observer"
        std::string title = "Manual recording";
        std::optional<std::chrono::system_clock::time_point> autoStopAt{};
        bool microphonePausedAtStart = false;
        std::optional<int> systemSpeakersOverride{};
        std::optional<std::string> calendarEventUID{};
        std::optional<CalendarEvent> calendarEvent{};
    };

    // `notificationService` may be null: no notification is sent then.
    RecordingAdapter(std::shared_ptr<StorageServiceProtocol> storageService,
                     std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                     std::shared_ptr<JobRepositoryProtocol> jobRepository,
                     std::shared_ptr<LoggingService> loggingService, AppStateCallback appStateDidChange,
                     std::shared_ptr<NotificationService> notificationService, Options options);
    // Ends the watchdog and the pending warning; a running recorder is released without a stop.
    ~RecordingAdapter();
    RecordingAdapter(const RecordingAdapter&) = delete;
    RecordingAdapter& operator=(const RecordingAdapter&) = delete;

    // Throws RecordingAlreadyActiveError while a recording runs or another start is under way,
    // else the error of the first step that fails; nothing keeps recording after a failure.
    RecordingSession start(const std::string& jobId, const StartOptions& options);
    RecordingSession start(const std::string& jobId);

    // Stops the recorder, checks both files and records the job as "recorded"; returns the
    // session with its quality warnings for the pipeline. On failure the job is "failed" and the
    // error is rethrown. NoActiveRecordingError when nothing records, while a start is still under
    // way, or while another stop or cancel is closing the recording.
    RecordingSession stop();

    // What stop(expectedJobId) found.
    struct ExpectedJobStop {
        enum class Outcome { stopped, nothingRecording, otherJobRecording };
        Outcome outcome = Outcome::nothingRecording;
        std::optional<RecordingSession> session{};  // the stopped session, for `stopped`
        std::optional<std::string> activeJobId{};   // the job that records, for `otherJobRecording`
    };
    // Stops the active recording only when it belongs to `expectedJobId`: the check and the claim
    // happen under one lock, so a recording started in between by someone else is never stopped
    // in its place. `nothingRecording` also while that job's start or another stop is under way.
    // A failing stop throws as stop() does.
    ExpectedJobStop stop(std::string_view expectedJobId);
    // Stops the recorder, deletes the temporary files and records the job as "cancelled".
    Job cancel(std::string_view jobId);

    std::optional<RecordingSession> currentSession() const;
    RecordingSession setMicrophonePaused(bool paused);
    // Without a recording this does nothing: the next start reads the setting itself.
    void setMicrophoneVoiceProcessingEnabled(bool enabled);
    bool isMicrophonePaused() const;
    AudioLevelSnapshot audioLevels() const;
    // Only for "calendar" recordings; also calls off the pending pre-end warning.
    RecordingSession disableAutoStop();

    // The tracks of the running recording that have been without their audio for a moment or
    // more (a stream the server stopped feeding or ended, a server away), until it is back; empty
    // without a recording. A microphone without its audio reads as degraded in currentSession()
    // meanwhile. Each loss of a device that stays (its stream starved) is told once in the in-app
    // list; the device watch tells of one gone.
    std::vector<CaptureTrack> tracksWithoutAudio() const;
    // Called from a thread of the adapter's own whenever tracksWithoutAudio() changes, without
    // the adapter's locks; set before the first start.
    void setTracksWithoutAudioHandler(std::function<void()> handler);

  private:
    using TimePoint = std::chrono::system_clock::time_point;
    using InternalRecorderFactory =
        std::function<std::shared_ptr<AudioRecording>(const MeetingPaths&, const AppSettings&)>;

    struct ActiveState {
        std::optional<RecordingSession> session;
        std::shared_ptr<AudioRecording> recorder;
    };

    struct Closing {
        RecordingSession session;
        std::shared_ptr<AudioRecording> recorder;
    };

    static InternalRecorderFactory makeRecorderFactory(const Options& options,
                                                       const std::shared_ptr<LoggingService>& log);
    // Stops a task and waits for it, unless it is the calling thread itself.
    static void cancelTask(std::jthread task);

    ActiveState activeState() const;
    std::shared_ptr<AudioRecording> currentRecorder() const override;
    // Serializes the recorder calls that may change its state. The lock is held across the
    // call: two changes at once (a stop during a capture restart) would leave it in neither.
    template <typename Call>
    decltype(auto) callRecorder(AudioRecording& recorder, Call&& call) const {
        std::lock_guard lock(recorderMutex_);
        return call(recorder);
    }
    void callRecorder(AudioRecording& recorder,
                      const std::function<void(AudioRecording&)>& call) const override;
    WatchState watchState(const std::string& jobId) const override;
    std::optional<Watched> watchedRecording(const std::string& jobId) const override;

    void log(const std::string& message, LoggingService::LogLevel level) const;
    // Removes what a failed start made; a folder that stays is logged.
    void discardMeetingFolder(const std::filesystem::path& folder) const;
    double secondsSince(TimePoint start) const;

    // Claims the active recording (of `jobId` when given) for a stop or cancel and ends its
    // watchdog and pending warning; NoActiveRecordingError when there is none to claim.
    Closing beginClosing(std::optional<std::string_view> jobId);
    // beginClosing without the throw: none when refused, with the job that records then (if any)
    // in `activeJobId`.
    std::optional<Closing> tryBeginClosing(std::optional<std::string_view> jobId,
                                           std::optional<std::string>& activeJobId);
    RecordingSession finishStop(Closing closing);
    // Lets the claimed recording go once its stop or cancel is through.
    void endClosing();
    void stopRecorder(const std::shared_ptr<AudioRecording>& recorder, const RecordingSession& session);
    Job updatedJob(const RecordingSession& session, std::string_view status, std::string_view stage,
                   const std::optional<Job::ErrorState>& errorState) const;
    static std::vector<std::string> mergedWarnings(const std::vector<std::string>& existing,
                                                   const std::vector<std::string>& added);
    // The active session when it still belongs to `session`'s job, else `session` itself.
    RecordingSession latestSession(const RecordingSession& session) const;

    void failHungRecorder(const RecordingSession& session, double stalledFor) override;
    void failTrackWrite(const RecordingSession& session, const std::string& writeWarning) override;
    void failLostAudioServer(const RecordingSession& session, const CaptureInterruption& lost) override;
    // Ends the active recording of `session`'s job as failed with `error`, keeping its files,
    // and tells the user.
    void failWatchedRecording(const RecordingSession& session, const std::exception_ptr& error,
                              const std::string& logLine);
    void markMicrophoneDegraded(const RecordingSession& session, const std::string& warning) override;
    void markSystemAudioDegraded(const RecordingSession& session, const std::string& warning) override;
    void logRecordingDiagnostics(std::string_view label, const RecordingSession& session,
                                 const std::optional<AudioOutputActivity>& activity) override;

    // Follows the recorder's tracks without audio while `jobId` records: woken by the recorder
    // at each loss and return, and once more when a loss has lasted long enough to be told.
    void watchTracksWithoutAudio(const std::string& jobId, const std::shared_ptr<AudioRecording>& recorder,
                                 const std::shared_ptr<RecordingWatchdogWake>& wake, std::stop_token stop);
    // `lacking` are the tracks without audio now, `told` those the last call was given.
    void followTracksWithoutAudio(const std::string& jobId, const std::vector<TrackWithoutAudio>& lacking,
                                  const std::vector<CaptureTrack>& told);

    void schedulePreEndWarning(const RecordingSession& session);
    void runPreEndWarning(const RecordingSession& session, std::stop_token stop);

    const std::shared_ptr<StorageServiceProtocol> storageService_;
    const std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    const std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    const std::shared_ptr<LoggingService> loggingService_;
    const AppStateCallback appStateDidChange_;
    const std::shared_ptr<NotificationService> notificationService_;
    const InternalRecorderFactory recorderFactory_;
    const double watchdogPollInterval_;
    const double watchdogHungInterval_;
    const std::shared_ptr<Sleeper> sleeper_;
    const std::shared_ptr<Clock> clock_;
    // Writes the job a recording ended with, trying again while the jobs file refuses it.
    RecordingJobSaver jobSaver_;

    mutable std::mutex mutex_;  // guards everything below
    std::optional<RecordingSession> activeSession_;
    std::shared_ptr<AudioRecording> activeRecorder_;
    bool isStarting_ = false;
    // A stop, cancel or hung failure is closing the active recording: it no longer accepts
    // another stop or cancel, so the pipeline never gets one session twice and a cancel never
    // deletes files that a stop is validating.
    bool isClosing_ = false;
    std::jthread recorderWatchdogTask_;
    std::jthread preEndNotificationTask_;
    std::jthread audioLossWatchTask_;
    // Of the active recording, as its watch last told them.
    std::vector<CaptureTrack> tracksWithoutAudio_;
    std::function<void()> tracksWithoutAudioChanged_;

    mutable std::mutex recorderMutex_;
};

}  // namespace corvane
