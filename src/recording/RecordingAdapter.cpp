/*
 * Runs one recording at a time, from the meeting folder and the recorder to the job that tells how
 * it ended. start() fills the active session and recorder and launches a watchdog, an audio-loss
 * watch and, for a calendar recording with a stop time, a pre-end warning. A recording ends
 * through stop or cancel, which claim it with tryBeginClosing and free it with endClosing, or
 * through failWatchedRecording on the watchdog's thread. The threads share the session, the
 * recorder, the track list and the flags under mutex_. That lock is released before a recorder,
 * the repository, a callback or a join is waited on, since the other side may need it.
 */
#include "recording/RecordingAdapter.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "calendar/AutopilotSettings.hpp"
#include "core/localization/Localized.hpp"
#include "core/notifications/NotificationService.hpp"
#include "core/settings/AppSettings.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobProgress.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "recording/EmbeddedAudioRecorder.hpp"
#include "recording/MeetingFolderMarkers.hpp"
#include "recording/ProcessAudioRecorder.hpp"
#include "recording/RecorderMessages.hpp"
#include "recording/RecordingDiagnostics.hpp"
#include "recording/RecordingErrors.hpp"
#include "recording/RecordingFormatters.hpp"
#include "recording/RecordingOutputChecks.hpp"
#include "recording/RecordingWatchdog.hpp"

namespace corvane {
namespace {

using Level = LoggingService::LogLevel;
using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::string_view kComponent = "Recording";
constexpr const char* kNotificationTitle = "Corvane";
// A track is told to be without its audio once that has lasted this long: a stream taken up
// again on another device leaves a blink the user need not hear of.
constexpr auto kToldWithoutAudioAfter = std::chrono::seconds(1);

// The recorder's warning without its "…_degraded: " code: the track, its file and the error.
std::string withoutWarningCode(const std::string& warning) {
    // Cuts at the first ": " alone, so later colons stay: "x_degraded: mic.wav: disk full" becomes
    // "mic.wav: disk full". A text without that separator comes back whole.
    const auto colon = warning.find(": ");
    return colon == std::string::npos ? warning : warning.substr(colon + 2);
}

}  // namespace

// recorderFactory_ and jobSaver_ are built from members, not from the moved-from parameters, so
// the members they read must be declared before them in the class. An empty state callback becomes
// one that does nothing, which lets the calls below go unchecked; a null notification service is
// kept and tested before each use.
RecordingAdapter::RecordingAdapter(std::shared_ptr<StorageServiceProtocol> storageService,
                                   std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                                   std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                   std::shared_ptr<LoggingService> loggingService,
                                   AppStateCallback appStateDidChange,
                                   std::shared_ptr<NotificationService> notificationService, Options options)
    : storageService_(std::move(storageService)),
      appSettingsStore_(std::move(appSettingsStore)),
      jobRepository_(std::move(jobRepository)),
      loggingService_(std::move(loggingService)),
      appStateDidChange_(appStateDidChange ? std::move(appStateDidChange) : [](AppState) {}),
      notificationService_(std::move(notificationService)),
      recorderFactory_(makeRecorderFactory(options, loggingService_)),
      watchdogPollInterval_(options.watchdogPollInterval),
      watchdogHungInterval_(options.watchdogHungInterval),
      sleeper_(options.sleeper ? options.sleeper : std::make_shared<RealSleeper>()),
      clock_(options.clock ? options.clock : std::make_shared<SystemClock>()),
      jobSaver_(jobRepository_, loggingService_, notificationService_, sleeper_,
                duration_cast<nanoseconds>(duration<double>(options.jobSaveRetryInterval))) {}

RecordingSession RecordingAdapter::start(const std::string& jobId) {
    return start(jobId, StartOptions{});
}

// The tasks run on `this`, so they are ended here while the members still exist. Their handles
// leave under the lock but are joined outside it, because a task that waits for mutex_ could not
// finish otherwise.
RecordingAdapter::~RecordingAdapter() {
    std::jthread watchdog;
    std::jthread preEnd;
    std::jthread audioLossWatch;
    {
        std::lock_guard lock(mutex_);
        watchdog = std::move(recorderWatchdogTask_);
        preEnd = std::move(preEndNotificationTask_);
        audioLossWatch = std::move(audioLossWatchTask_);
    }
    cancelTask(std::move(watchdog));
    cancelTask(std::move(preEnd));
    cancelTask(std::move(audioLossWatch));
}

// Picks the recorder's source once, in order of precedence: a given factory, then a resolver for a
// separate recorder process, then the embedded recorder. The lambdas hold copies of what they
// need, so `options` may go away after construction.
RecordingAdapter::InternalRecorderFactory RecordingAdapter::makeRecorderFactory(
    const Options& options, const std::shared_ptr<LoggingService>& log) {
    if (options.recorderFactory) {
        return [factory = options.recorderFactory](const MeetingPaths& paths, const AppSettings&) {
            return factory(paths);
        };
    }
    if (options.recorderURLResolver) {
        // The resolver is asked at each start, not at construction, so a recorder that has moved
        // in between is found.
        return [resolver = options.recorderURLResolver](
                   const MeetingPaths& paths, const AppSettings&) -> std::shared_ptr<AudioRecording> {
            return std::make_shared<ProcessAudioRecorder>(resolver(), paths.micWavURL, paths.systemWavURL,
                                                          paths.jobLogURL);
        };
    }
    // A server restarted after an update, or a USB device out of suspend, takes a while; the
    // recording waits for it as long as the watchdog would let its output stall.
    const double wait = options.audioServerWait.value_or(std::max(options.watchdogHungInterval, 30.0));
    // The floor of 30 seconds applies to the default alone: a hung interval of 10 gives 30, one of
    // 120 gives 120, while an explicit audioServerWait of 5 stays 5. A negative wait counts as
    // zero.
    const AudioServerReconnection reconnection{
        .window = duration_cast<milliseconds>(duration<double>(std::max(wait, 0.0)))};
    // The settings come in with each start, so a change of voice processing made between two
    // recordings holds for the next one.
    return [log, reconnection](const MeetingPaths& paths,
                               const AppSettings& settings) -> std::shared_ptr<AudioRecording> {
        return std::make_shared<EmbeddedAudioRecorder>(paths.micWavURL, paths.systemWavURL,
                                                       settings.recording.microphoneVoiceProcessingEnabled,
                                                       log, reconnection);
    };
}

// Asks a task to stop and waits for it; an empty handle is fine. Call it without mutex_, as the
// tasks take that lock on their way out.
void RecordingAdapter::cancelTask(std::jthread task) {
    if (!task.joinable()) return;
    task.request_stop();
    // A thread that joined itself would deadlock, which the standard library reports as an
    // exception.
    if (task.get_id() == std::this_thread::get_id()) {
        // A task that ends its own recording (a notification callback that turns the automatic
        // stop off, say) returns by itself once it sees the stop.
        task.detach();
    } else {
        task.join();
    }
}

// Both are read under one lock, so the session and the recorder belong to the same recording. The
// caller's shared pointer keeps the recorder alive even if the recording ends meanwhile.
RecordingAdapter::ActiveState RecordingAdapter::activeState() const {
    std::lock_guard lock(mutex_);
    return {activeSession_, activeRecorder_};
}

std::shared_ptr<AudioRecording> RecordingAdapter::currentRecorder() const {
    std::lock_guard lock(mutex_);
    return activeRecorder_;
}

void RecordingAdapter::log(const std::string& message, LoggingService::LogLevel level) const {
    loggingService_->log(message, level, kComponent);
}

// Measured on the adapter's own clock, so `start` has to be a reading of that clock, as a
// session's startedAt is.
double RecordingAdapter::secondsSince(TimePoint start) const {
    return duration<double>(clock_->now() - start).count();
}

// --- Starting ---

RecordingSession RecordingAdapter::start(const std::string& jobId, const StartOptions& options) {
    {
        // The session is stored only once the recorder runs, so isStarting_ holds the place until
        // then. A second start in that time is refused just like one during a recording.
        std::lock_guard lock(mutex_);
        if (activeSession_ || isStarting_) throw RecordingAlreadyActiveError();
        isStarting_ = true;
    }
    // Clears the flag on a return and on an exception alike. Until it does, tryBeginClosing and
    // failWatchedRecording refuse the recording, so neither can end a start that is half done.
    struct StartingFlag {
        RecordingAdapter& adapter;
        ~StartingFlag() {
            std::lock_guard lock(adapter.mutex_);
            adapter.isStarting_ = false;
        }
    } startingFlag{*this};

    appStateDidChange_(AppState::recording);
    const auto startClock = clock_->now();
    const auto startedAt = clock_->now();
    const MeetingPaths paths = storageService_->createMeetingFolder(jobId, startedAt);
    // A start that fails has recorded nothing worth keeping and has no job: its folder goes, or
    // the next launch would take it for an interrupted recording.
    std::shared_ptr<AudioRecording> recorder;
    TimePoint readyAt;
    // The recorder's handlers and the watching tasks share these wakes. The handlers capture the
    // wake and not the adapter, so a late call from the recorder touches nothing of an adapter
    // that is gone.
    const auto watchdogWake = std::make_shared<RecordingWatchdogWake>();
    const auto audioLossWake = std::make_shared<RecordingWatchdogWake>();
    try {
        const AppSettings settings = appSettingsStore_->load(*loggingService_);
        recorder = recorderFactory_(paths, settings);
        // Thrown inside the try, so the folder just made is removed as for any other failed start.
        if (!recorder) throw std::logic_error("The recorder factory made no recorder.");
        // A recorder whose audio server stayed away has the watchdog fail the recording at once.
        recorder->setInterruptionHandler([watchdogWake] { watchdogWake->wake(); });
        // Both handlers are set before start(), so a loss reported while the recorder starts
        // already finds them.
        recorder->setAudioLossHandler([audioLossWake] { audioLossWake->wake(); });
        recorder->start();
        readyAt = clock_->now();
        try {
            // The pause is applied to a running recorder, so it sits behind start() and shares the
            // cleanup below: if it fails, the recorder is stopped again.
            if (options.microphonePausedAtStart) recorder->setMicrophonePaused(true);
            writeMeetingMarkers(
                paths.folderURL, options.title,
                {.calendarEventUID = options.calendarEventUID,
                 .systemSpeakersOverride = options.systemSpeakersOverride
                                               ? std::optional<std::int64_t>(*options.systemSpeakersOverride)
                                               : std::nullopt,
                 .calendarEvent = options.calendarEvent});
        } catch (...) {
            // The caller is told the start failed, so nothing may go on capturing.
            try {
                // An error of this stop is dropped, so that the `throw` below passes on the one
                // that made the start fail.
                recorder->stop();
            } catch (...) {
            }
            throw;
        }
    } catch (...) {
        // By now a recorder that had started has been stopped, so the folder is not removed from
        // under its open tracks.
        discardMeetingFolder(paths.folderURL);
        throw;
    }

    const RecordingSession session{
        .jobId = jobId,
        .pid = static_cast<std::int32_t>(::getpid()),
        .paths = paths,
        .startedAt = startedAt,
        .source = options.source,
        .title = options.title,
        .autoStopDisabled = false,
        .autoStopAt = options.autoStopAt,
        .microphonePaused = options.microphonePausedAtStart,
        .microphoneDegraded = false,
        .recordingWarnings = {},
        .systemSpeakersOverride = options.systemSpeakersOverride,
        .calendarEventUID = options.calendarEventUID,
    };
    // The handle is moved out first because assigning a new thread to a running jthread joins the
    // old one, and that would happen with mutex_ held.
    std::jthread finishedWatchdog;
    {
        std::lock_guard lock(mutex_);
        activeRecorder_ = recorder;
        activeSession_ = session;
        tracksWithoutAudio_.clear();
        // A watchdog that failed a hung recording ended itself and left its handle here.
        finishedWatchdog = std::move(recorderWatchdogTask_);
    }
    // The earlier watchdog may still be stopping its recorder or saving its failed job, which it
    // does after it has given up the session. This waits for it outside the lock.
    cancelTask(std::move(finishedWatchdog));
    {
        std::lock_guard lock(mutex_);
        // The task owns copies of the session and the wake. It reaches later changes of the
        // session through watchedRecording() and watchState(), which compare the job's id.
        recorderWatchdogTask_ = std::jthread([this, session, watchdogWake](std::stop_token stop) {
            RecordingWatchdog(*this, *loggingService_, *clock_, *sleeper_,
                              {.poll = watchdogPollInterval_, .hung = watchdogHungInterval_}, session,
                              watchdogWake)
                .run(std::move(stop));
        });
        // Not the watchdog's minute: a track without its audio is shown within moments.
        audioLossWatchTask_ = std::jthread([this, jobId, recorder, audioLossWake](std::stop_token stop) {
            // It is handed this recorder itself, not the active one, so it cannot start looking at
            // the recorder of a later recording.
            watchTracksWithoutAudio(jobId, recorder, audioLossWake, std::move(stop));
        });
    }

    jobRepository_->upsert(Job::newRecording(jobId, options.source, startedAt));
    // Both times count from the same moment: with the recorder running after 180 ms and the
    // markers, threads and job taking 40 ms more, the log says recorderReady=180ms, startup=220ms.
    const auto readyMs = duration_cast<milliseconds>(readyAt - startClock).count();
    const auto startupMs = duration_cast<milliseconds>(clock_->now() - startClock).count();
    log("Started embedded recorder in Corvane pid=" + std::to_string(session.pid) + " for job " + jobId +
            " (recorderReady=" + std::to_string(readyMs) + "ms, startup=" + std::to_string(startupMs) + "ms)",
        Level::info);
    logRecordingDiagnostics("Recording started", session, recorder->outputActivity());
    // Announced a second time now that the session and its job are stored, so a listener that
    // reads them back finds them.
    appStateDidChange_(AppState::recording);
    // Comes after the session is set: the warning's task checks the active session before it
    // speaks.
    schedulePreEndWarning(session);
    if (notificationService_) notificationService_->notifyRecordingStarted();
    return session;
}

void RecordingAdapter::discardMeetingFolder(const std::filesystem::path& folder) const {
    // The error code keeps a failed removal from throwing, which would replace the start's own
    // error in the caller's catch block.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) {
        log("Could not remove the folder of a failed start " + folder.string() + ": " + ec.message(),
            Level::warn);
        return;
    }
    // Its day's folder goes too when nothing else is in it; one that is not empty refuses.
    std::filesystem::remove(folder.parent_path(), ec);
}

// --- Stopping and cancelling ---

RecordingAdapter::Closing RecordingAdapter::beginClosing(std::optional<std::string_view> jobId) {
    // The throwing form for callers that need a recording to close. No job id means whichever is
    // active, and every refusal, a wrong id or a close under way included, becomes the same error.
    std::optional<std::string> activeJobId;
    auto closing = tryBeginClosing(jobId, activeJobId);
    if (!closing) throw NoActiveRecordingError();
    return std::move(*closing);
}

// Claims the active recording for one caller. The session and recorder stay in place until
// endClosing(), so status reads go on working and a new start is refused. On a refusal it returns
// nothing, but activeJobId still names the recording it found, which lets stop(expectedJobId) tell
// the cases apart.
std::optional<RecordingAdapter::Closing> RecordingAdapter::tryBeginClosing(
    std::optional<std::string_view> jobId, std::optional<std::string>& activeJobId) {
    Closing closing;
    std::jthread watchdog;
    std::jthread preEnd;
    std::jthread audioLossWatch;
    {
        std::lock_guard lock(mutex_);
        activeJobId = activeSession_ ? std::optional(activeSession_->jobId) : std::nullopt;
        if (!activeSession_ || !activeRecorder_ || (jobId && activeSession_->jobId != *jobId) ||
            isStarting_ || isClosing_) {
            return std::nullopt;
        }
        // From here another stop or cancel, a pause and a failure from the watchdog are turned
        // away. Whoever receives the Closing must reach endClosing(), or no recording can start
        // again.
        isClosing_ = true;
        closing = {*activeSession_, activeRecorder_};
        watchdog = std::move(recorderWatchdogTask_);
        preEnd = std::move(preEndNotificationTask_);
        audioLossWatch = std::move(audioLossWatchTask_);
        tracksWithoutAudio_.clear();
    }
    // Joined after the flag is set: a watchdog about to fail this recording sees isClosing_ and
    // returns, so the job is not written from two sides.
    cancelTask(std::move(watchdog));
    cancelTask(std::move(preEnd));
    cancelTask(std::move(audioLossWatch));
    return closing;
}

// Frees the place for the next start. The caller's Closing still holds the recorder and a copy of
// the session for what is left to do.
void RecordingAdapter::endClosing() {
    std::lock_guard lock(mutex_);
    activeSession_.reset();
    activeRecorder_.reset();
    isClosing_ = false;
}

RecordingSession RecordingAdapter::stop() {
    return finishStop(beginClosing(std::nullopt));
}

// Stops only the named recording. If "a" is expected while "b" records, the outcome is
// otherJobRecording with "b"; if "a" itself is still starting or already closing, it is
// nothingRecording, as there is nothing this call may stop.
RecordingAdapter::ExpectedJobStop RecordingAdapter::stop(std::string_view expectedJobId) {
    using Outcome = ExpectedJobStop::Outcome;
    std::optional<std::string> activeJobId;
    auto closing = tryBeginClosing(expectedJobId, activeJobId);
    if (closing) return {Outcome::stopped, finishStop(std::move(*closing)), std::nullopt};
    if (activeJobId && *activeJobId != expectedJobId)
        return {Outcome::otherJobRecording, std::nullopt, activeJobId};
    return {Outcome::nothingRecording, std::nullopt, std::nullopt};
}

// Takes a claimed recording to its end: stops the recorder, checks the files, frees the place,
// then writes the job as recorded or failed. A failure is saved first and thrown to the caller
// afterwards.
RecordingSession RecordingAdapter::finishStop(Closing closing) {
    RecordingSession session = std::move(closing.session);
    const std::shared_ptr<AudioRecording> recorder = std::move(closing.recorder);

    // Kept instead of thrown at once, so that endClosing() and the job's save happen on both ways
    // out.
    std::exception_ptr failure;
    // Reads `session` when called, not when defined. It has to follow collectWriteWarnings, which
    // brings in a microphone mark set late; a paused or degraded microphone changes what is asked
    // of the files.
    const auto validate = [&] {
        validateOutputs(session.paths.systemWavURL, session.paths.micWavURL,
                        session.microphonePaused || session.microphoneDegraded);
    };
    // Writes that failed inside the recorder are lost audio: they go on the job either way.
    const auto collectWriteWarnings = [&] {
        // Starts from the stored session, because the watchdog may have marked it between the copy
        // in tryBeginClosing and its join. Must run before endClosing(), which drops that session.
        // A second run begins from the stored one again, so it does not build on the first.
        session = latestSession(session)
                      .withRecordingWarnings(recorder->trackWriteWarnings())
                      .withRecordingWarnings(recorder->captureGapWarnings());
    };
    // These are findings about a recording that is kept: they go on the job and into the log but
    // do not make the stop fail.
    const auto addQualityWarnings = [&](const std::vector<std::string>& warnings) {
        if (warnings.empty()) return;
        session = session.withRecordingWarnings(warnings);
        for (const auto& warning : warnings) {
            log("Recording quality warning for job " + session.jobId + ": " + warning, Level::warn);
        }
    };
    const auto lengthWarnings = [&] {
        return systemAudioLengthWarnings(session.paths.systemWavURL, session.paths.micWavURL);
    };
    try {
        try {
            // The order matters: the recorder's warnings are read and the files measured after it
            // has stopped, when the tracks have their final length.
            stopRecorder(recorder, session);
            collectWriteWarnings();
            validate();
            auto warnings = systemAudioQualityWarnings(session.paths.systemWavURL);
            for (auto& warning : lengthWarnings()) warnings.push_back(std::move(warning));
            addQualityWarnings(warnings);
        } catch (const RecorderAlreadyStoppedError& stopped) {
            collectWriteWarnings();
            // The tracks must still pass the same check. An error thrown here leaves this handler
            // for the outer one and fails the recording.
            validate();
            log("Recorder for job " + session.jobId +
                    " had already stopped before the stop request: " + stopped.what(),
                Level::warn);
            // A system capture that ended by itself is the usual way this happens; a track cut
            // short by it must not reach the pipeline unremarked.
            addQualityWarnings(lengthWarnings());
        }
    } catch (...) {
        failure = std::current_exception();
        // A recorder whose stop failed (a full disk, say) has the most reason to have lost audio.
        try {
            // Any error here is dropped so that the first failure stays the one reported.
            collectWriteWarnings();
        } catch (...) {
        }
    }

    // The place is freed before the job is saved, so a save that has to be retried does not hold
    // up the next recording.
    endClosing();

    if (failure) {
        // Uses the collected session, so the failed job keeps the warnings gathered up to the
        // failure.
        jobSaver_.save(updatedJob(session, JobStatus::failed, JobStage::recording,
                                  recordingErrorState(failure, JobStage::recording)));
        log("Recording failed for job " + session.jobId + ": " + errorDescription(failure), Level::error);
        appStateDidChange_(AppState::error);
        std::rethrow_exception(failure);
    }
    // A recording that passed leaves the job without an error; one stored earlier is cleared by
    // the empty state.
    jobSaver_.save(updatedJob(session, JobStatus::recorded, JobStage::recorded, std::nullopt));
    if (notificationService_) notificationService_->notifyRecordingStopped();
    return session;
}

void RecordingAdapter::stopRecorder(const std::shared_ptr<AudioRecording>& recorder,
                                    const RecordingSession& session) {
    // Logged before and after the stop, so the two lines show what the recorder still wrote while
    // it closed.
    logRecordingDiagnostics("Stopping recorder", session, recorder->outputActivity());
    // A degraded microphone track ends early, so it is filled with silence up to the present to
    // keep its length near the system track's. Stopped 30 minutes after startedAt, it is padded
    // through 1800 seconds. This has to come before stop(), while the recorder still has the track
    // open, and an exception from it is logged without giving up the stop.
    if (session.microphoneDegraded) {
        const double elapsed = secondsSince(session.startedAt);
        try {
            callRecorder(*recorder, [&](AudioRecording& r) { r.padMicrophoneSilence(elapsed); });
            log("Padded microphone output with silence through " + formatSeconds(elapsed) +
                    " before stopping degraded recording job " + session.jobId + ".",
                Level::warn);
        } catch (const std::exception& e) {
            log("Unable to pad degraded microphone output with silence before stopping job " + session.jobId +
                    ": " + e.what(),
                Level::warn);
        }
    }
    callRecorder(*recorder, [](AudioRecording& r) { r.stop(); });
    log("Stopped embedded recorder for job " + session.jobId, Level::info);
    logRecordingDiagnostics("Recorder stopped", session, recorder->outputActivity());
}

// Claims the recording as a stop does, but the id must match, or NoActiveRecordingError is thrown.
// Nothing is validated, as the audio is being given up.
Job RecordingAdapter::cancel(std::string_view jobId) {
    const Closing closing = beginClosing(jobId);
    const RecordingSession& session = closing.session;
    const std::shared_ptr<AudioRecording>& recorder = closing.recorder;
    try {
        // An error of the recorder is ignored: the recording is dropped whether or not it closed
        // well.
        callRecorder(*recorder, [](AudioRecording& r) { r.stop(); });
    } catch (...) {
    }
    endClosing();
    try {
        // Runs after the recorder's stop, so it is not cleaning up files still being written. A
        // failure here does not keep the job from being marked cancelled.
        storageService_->cleanupTemporaryArtifacts(session.paths);
        removeFolderLeftEmpty(session.paths.folderURL);
    } catch (...) {
    }
    const auto now = clock_->now();
    // Built anew from the session and not from the stored job, so warnings saved during the
    // recording are not carried into it.
    auto job = Job::newRecording(session.jobId, session.source, session.startedAt)
                   .movedTo(JobStatus::cancelled, JobStage::cancelled, now);
    job.completedAt = now;
    jobRepository_->upsert(job);
    log("Cancelled active recording for job " + session.jobId, Level::info);
    appStateDidChange_(AppState::idle);
    return job;
}

// Builds the job to save from the stored one, or from the session when the repository has none. A
// failed job is completed now; any other keeps the stored completion time, so one just recorded
// usually has none. `errorState` replaces the old error, and an empty one clears it.
Job RecordingAdapter::updatedJob(const RecordingSession& session, std::string_view status,
                                 std::string_view stage,
                                 const std::optional<Job::ErrorState>& errorState) const {
    const auto now = clock_->now();
    const auto stored = jobRepository_->get(session.jobId);
    auto job = (stored ? *stored : Job::newRecording(session.jobId, session.source, session.startedAt))
                   .movedTo(status, stage, now);
    job.completedAt =
        status == JobStatus::failed ? std::optional(now) : (stored ? stored->completedAt : std::nullopt);
    job.error = errorState;
    job.warnings =
        stored ? mergedWarnings(stored->warnings, session.recordingWarnings) : session.recordingWarnings;
    return job;
}

// Keeps the order and adds what is new: [a, b] with [b, c] gives [a, b, c]. This lets the same
// session be saved several times without its warnings piling up.
std::vector<std::string> RecordingAdapter::mergedWarnings(const std::vector<std::string>& existing,
                                                          const std::vector<std::string>& added) {
    auto merged = existing;
    for (const auto& warning : added) {
        if (std::find(merged.begin(), merged.end(), warning) == merged.end()) merged.push_back(warning);
    }
    return merged;
}

// Falls back to the caller's copy once the recording is gone or another has taken its place.
RecordingSession RecordingAdapter::latestSession(const RecordingSession& session) const {
    std::lock_guard lock(mutex_);
    if (activeSession_ && activeSession_->jobId == session.jobId) return *activeSession_;
    return session;
}

// --- Live controls ---

std::optional<RecordingSession> RecordingAdapter::currentSession() const {
    std::lock_guard lock(mutex_);
    // A copy, so the mark set below is for the reader. Written to activeSession_ it would outlast
    // the audio's return, and the stop would pad a track that needs none.
    auto session = activeSession_;
    // Its status says so while the microphone has no audio; the stop goes by the marks alone.
    if (session && std::find(tracksWithoutAudio_.begin(), tracksWithoutAudio_.end(),
                             CaptureTrack::microphone) != tracksWithoutAudio_.end())
        session->microphoneDegraded = true;
    return session;
}

std::vector<CaptureTrack> RecordingAdapter::tracksWithoutAudio() const {
    std::lock_guard lock(mutex_);
    return tracksWithoutAudio_;
}

void RecordingAdapter::setTracksWithoutAudioHandler(std::function<void()> handler) {
    // Replaced under the lock, but called later from the audio-loss task's thread without it. An
    // empty handler turns the calls off.
    std::lock_guard lock(mutex_);
    tracksWithoutAudioChanged_ = std::move(handler);
}

void RecordingAdapter::watchTracksWithoutAudio(const std::string& jobId,
                                               const std::shared_ptr<AudioRecording>& recorder,
                                               const std::shared_ptr<RecordingWatchdogWake>& wake,
                                               std::stop_token stop) {
    // Its own waits: a test's sleeper that returns at once would make this a busy loop.
    RealSleeper sleeper;
    // What was last passed on. Each look is compared with it, so both a loss and a return count as
    // a change.
    std::vector<CaptureTrack> told;
    while (!stop.stop_requested()) {
        // Taken before the look: a change during it wakes the next wait at once.
        std::stop_source wait = wake->nextWait();
        // The steady clock, not clock_: a change of the system's time neither hastens nor delays a
        // report.
        const auto now = std::chrono::steady_clock::now();
        std::vector<TrackWithoutAudio> lacking;
        std::vector<CaptureTrack> tracks;
        // With nothing about to fall due, the wait is long and the recorder's wake ends it.
        auto nextLook = now + std::chrono::hours(1);
        // Sorts the lacking tracks into those due and those still within the grace time. Lost at
        // 10.0 s and seen at 10.2 s, a track is due at 11.0, so the next look comes in 0.8 s; if
        // its audio is back by then, nothing is told.
        for (TrackWithoutAudio& track : recorder->tracksWithoutAudio()) {
            const auto due = track.since + kToldWithoutAudioAfter;
            if (due <= now) {
                tracks.push_back(track.track);
                lacking.push_back(std::move(track));
            } else {
                nextLook = std::min(nextLook, due);
            }
        }
        // Outside the comparison nothing happens, so a wake without a change neither notifies the
        // user nor calls the handler again.
        if (tracks != told) {
            followTracksWithoutAudio(jobId, lacking, told);
            told = std::move(tracks);
        }
        // The wait listens to its own stop source, so the task's stop has to be passed on to it.
        // If that stop was already requested, the callback runs at once and the sleep ends
        // directly.
        const std::stop_callback forward(stop, [&wait] { wait.request_stop(); });
        sleeper.sleepFor(std::chrono::duration_cast<nanoseconds>(nextLook - now), wait.get_token());
    }
}

void RecordingAdapter::followTracksWithoutAudio(const std::string& jobId,
                                                const std::vector<TrackWithoutAudio>& lacking,
                                                const std::vector<CaptureTrack>& told) {
    std::vector<CaptureTrack> starved;
    std::function<void()> changed;
    {
        // The recording may have ended or begun to close since the look. Its list has then been
        // cleared and must not be filled again.
        std::lock_guard lock(mutex_);
        if (!activeSession_ || activeSession_->jobId != jobId || isClosing_) return;
        tracksWithoutAudio_.clear();
        for (const TrackWithoutAudio& track : lacking) {
            // Picks the new losses: with the microphone already told and both tracks now lacking,
            // the system audio alone gets a notification, provided its device is still there.
            if (track.deviceStays && std::find(told.begin(), told.end(), track.track) == told.end())
                starved.push_back(track.track);
            tracksWithoutAudio_.push_back(track.track);
        }
        // Copied under the lock and called after it, so a handler may call tracksWithoutAudio() or
        // currentSession() without blocking on mutex_.
        changed = tracksWithoutAudioChanged_;
    }
    // Once for each loss of a device that stays, where the user looks while recording (the device
    // watch tells of one gone); its return is seen in the toolbar and the tray, which say it no
    // more.
    if (notificationService_) {
        for (const CaptureTrack track : starved) {
            notificationService_->publishInternal(
                "recording_error", kNotificationTitle,
                track == CaptureTrack::microphone
                    ? localized("The microphone stopped sending audio: its track records silence until the "
                                "audio is back.")
                    : localized("The system audio stopped reaching the recording: its track records silence "
                                "until the audio is back."));
        }
    }
    if (changed) changed();
}

RecordingSession RecordingAdapter::setMicrophonePaused(bool paused) {
    std::shared_ptr<AudioRecording> recorder;
    std::string jobId;
    {
        // Refused while closing, since the recorder may be stopped at any moment. The id is kept
        // to recognise the recording after the unlocked call below.
        std::lock_guard lock(mutex_);
        if (!activeSession_ || !activeRecorder_ || isClosing_) throw NoActiveRecordingError();
        recorder = activeRecorder_;
        jobId = activeSession_->jobId;
    }
    // The recorder switches first. If it throws, the session keeps its old state and goes on
    // telling what is really recorded.
    callRecorder(*recorder, [&](AudioRecording& r) { r.setMicrophonePaused(paused); });
    RecordingSession updated;
    {
        std::lock_guard lock(mutex_);
        // The recording may have ended while the recorder switched.
        if (!activeSession_ || activeSession_->jobId != jobId) throw NoActiveRecordingError();
        // Changes the stored session, not a copy taken earlier, so a warning added while the
        // recorder switched is kept.
        activeSession_ = activeSession_->withMicrophonePaused(paused);
        updated = *activeSession_;
    }
    log(paused ? "Microphone recording paused for job " + jobId + "; writing silence to mic.wav."
               : "Microphone recording resumed for job " + jobId + ".",
        Level::info);
    return updated;
}

void RecordingAdapter::setMicrophoneVoiceProcessingEnabled(bool enabled) {
    std::shared_ptr<AudioRecording> recorder;
    {
        std::lock_guard lock(mutex_);
        // Without a recording, or while one closes, this does nothing and does not throw: the
        // setting also reaches the next recorder through the factory.
        if (isClosing_) return;
        recorder = activeRecorder_;
    }
    if (!recorder) return;
    // The change and the description go in one call, so the device logged is the one in use after
    // the change.
    const auto inputDevice = callRecorder(*recorder, [&](AudioRecording& r) {
        r.setMicrophoneVoiceProcessingEnabled(enabled);
        return r.microphoneDiagnosticDescription();
    });
    log(std::string("Applied microphone voice processing setting to active recorder: enabled=") +
            (enabled ? "true" : "false") + ", inputDevice=" + inputDevice,
        Level::info);
}

bool RecordingAdapter::isMicrophonePaused() const {
    std::lock_guard lock(mutex_);
    return activeSession_ ? activeSession_->microphonePaused : false;
}

AudioLevelSnapshot RecordingAdapter::audioLevels() const {
    // The levels are read from the recorder without the lock, then marked with the tracks the
    // watch has reported. A loss shorter than the grace time is therefore not marked, and without
    // a recording the snapshot is empty.
    const auto [session, recorder] = activeState();
    if (!session || !recorder) return AudioLevelSnapshot{};
    AudioLevelSnapshot levels = recorder->audioLevels();
    for (const CaptureTrack track : tracksWithoutAudio())
        (track == CaptureTrack::microphone ? levels.microphoneWithoutAudio : levels.systemWithoutAudio) =
            true;
    return levels;
}

// Sets the mark for a calendar recording and drops its pending warning, as there is no longer a
// stop to warn of. Another source is refused.
RecordingSession RecordingAdapter::disableAutoStop() {
    RecordingSession updated;
    std::jthread preEnd;
    {
        std::lock_guard lock(mutex_);
        if (!activeSession_) throw NoActiveRecordingError();
        if (activeSession_->source != JobSource::calendar) throw NotCalendarRecordingError();
        activeSession_ = activeSession_->withAutoStopDisabled(true);
        updated = *activeSession_;
        preEnd = std::move(preEndNotificationTask_);
    }
    // Outside the lock, because the warning's task takes mutex_ before it notifies. If that task
    // is the caller, through a notification's callback, it is detached instead of joined.
    cancelTask(std::move(preEnd));
    return updated;
}

// --- What the watchdog sees and does ---

void RecordingAdapter::failHungRecorder(const RecordingSession& session, double stalledFor) {
    failWatchedRecording(session, std::make_exception_ptr(RecorderHungError(stalledFor)),
                         "Recorder watchdog marked job " + session.jobId + " as hung after " +
                             formatWholeSeconds(stalledFor) + " seconds without output growth.");
}

void RecordingAdapter::failLostAudioServer(const RecordingSession& session, const CaptureInterruption& lost) {
    failWatchedRecording(
        session,
        std::make_exception_ptr(AudioServerAwayError(lost.secondsWithoutAudio, lost.reason, session.paths)),
        "Recorder watchdog ended job " + session.jobId + " after its audio server was away for " +
            formatWholeSeconds(lost.secondsWithoutAudio) + " seconds: " + lost.reason);
}

void RecordingAdapter::failTrackWrite(const RecordingSession& session, const std::string& writeWarning) {
    // The warning's code is cut off because this error's text also goes into the user's
    // notification and the job's error.
    const auto error = std::make_exception_ptr(RecordingStorageError(withoutWarningCode(writeWarning)));
    failWatchedRecording(session, error,
                         "Recorder watchdog stopped job " + session.jobId + ": " + errorDescription(error));
}

// Ends a recording from the watchdog's own thread. It takes the session and recorder out under the
// lock, then stops the recorder, tells the user and saves the failed job. Unlike a stop it throws
// nothing for the recorder's failure and does not validate the files.
void RecordingAdapter::failWatchedRecording(const RecordingSession& session, const std::exception_ptr& error,
                                            const std::string& logLine) {
    std::shared_ptr<AudioRecording> recorder;
    std::jthread preEnd;
    std::jthread audioLossWatch;
    RecordingSession latest;
    {
        std::lock_guard lock(mutex_);
        // The caller's session may be out of date: one already ended or replaced by another
        // recording is left alone.
        if (!activeRecorder_ || !activeSession_ || activeSession_->jobId != session.jobId) return;
        // A stop or cancel is already closing this recording and will write its job.
        if (isClosing_ || isStarting_) return;
        // Moved out instead of marked as closing, so the place is free at once. A stop that comes
        // now finds no active recording and cannot close this recorder a second time.
        recorder = std::move(activeRecorder_);
        latest = std::move(*activeSession_);
        activeSession_.reset();
        preEnd = std::move(preEndNotificationTask_);
        audioLossWatch = std::move(audioLossWatchTask_);
        tracksWithoutAudio_.clear();
        // The watchdog is the caller: it ends when this returns, and the next start reaps it.
        recorderWatchdogTask_.request_stop();
    }
    log(logLine, Level::error);
    cancelTask(std::move(preEnd));
    cancelTask(std::move(audioLossWatch));
    try {
        // The recording already fails with `error`; a recorder that cannot even stop must not hide
        // that reason or keep the job from being saved.
        callRecorder(*recorder, [](AudioRecording& r) { r.stop(); });
    } catch (...) {
    }
    // Read after the stop, so writes that failed while the recorder closed are on the job as well.
    latest = latest.withRecordingWarnings(recorder->trackWriteWarnings())
                 .withRecordingWarnings(recorder->captureGapWarnings());
    // The user is told before the save, which may have to be retried. The notification is
    // translated here, while the log and the job keep the English text.
    appStateDidChange_(AppState::error);
    if (notificationService_)
        notificationService_->notify(NotificationService::Category::recordingInterrupted, kNotificationTitle,
                                     localizedRecorderMessage(errorDescription(error)));
    jobSaver_.save(updatedJob(latest, JobStatus::failed, JobStage::recording,
                              recordingErrorState(error, JobStage::recording)));
}

RecordingWatchdogHost::WatchState RecordingAdapter::watchState(const std::string& jobId) const {
    // A recording being closed still counts as recording until endClosing() clears the session;
    // the watchdog is ended by its stop request, not by this state.
    std::lock_guard lock(mutex_);
    if (!activeSession_ || activeSession_->jobId != jobId) return WatchState::ended;
    return isStarting_ ? WatchState::starting : WatchState::recording;
}

std::optional<RecordingWatchdogHost::Watched> RecordingAdapter::watchedRecording(
    const std::string& jobId) const {
    std::lock_guard lock(mutex_);
    if (!activeSession_ || activeSession_->jobId != jobId) return std::nullopt;
    return Watched{*activeSession_, activeRecorder_};
}

// A plain function beside the template of the same name, for callers that hold a std::function.
// The call is wrapped in a lambda so that the template is chosen; passing `call` itself would pick
// this overload again and recurse without end.
void RecordingAdapter::callRecorder(AudioRecording& recorder,
                                    const std::function<void(AudioRecording&)>& call) const {
    callRecorder(recorder, [&](AudioRecording& r) { call(r); });
}

// Takes effect once per recording: a later call finds the mark and returns, so neither the job nor
// the log repeats it. The capture goes on, and the mark later makes stopRecorder pad the track.
void RecordingAdapter::markMicrophoneDegraded(const RecordingSession& session, const std::string& warning) {
    RecordingSession updated;
    {
        std::lock_guard lock(mutex_);
        if (!activeSession_ || activeSession_->jobId != session.jobId || activeSession_->microphoneDegraded)
            return;
        activeSession_ = activeSession_->withMicrophoneDegraded(warning);
        updated = *activeSession_;
    }
    // The job stays in its recording state with the warning added. Saved from a copy outside the
    // lock, so a slow write does not block the status reads.
    jobRepository_->upsert(updatedJob(updated, JobStatus::recording, JobStage::recording, std::nullopt));
    log("Marked recording job " + updated.jobId +
            " as microphone_degraded; continuing system audio capture. " + warning,
        Level::warn);
}

void RecordingAdapter::markSystemAudioDegraded(const RecordingSession& session, const std::string& warning) {
    RecordingSession updated;
    {
        std::lock_guard lock(mutex_);
        if (!activeSession_ || activeSession_->jobId != session.jobId) return;
        const auto& warnings = activeSession_->recordingWarnings;
        // The system track has no mark of its own, so the warning's text tells a repeat: the same
        // text is dropped, a different one is added.
        if (std::find(warnings.begin(), warnings.end(), warning) != warnings.end()) return;
        activeSession_ = activeSession_->withRecordingWarning(warning);
        updated = *activeSession_;
    }
    jobRepository_->upsert(updatedJob(updated, JobStatus::recording, JobStage::recording, std::nullopt));
    log("Marked recording job " + updated.jobId + " as system_audio_degraded. " + warning, Level::warn);
}

void RecordingAdapter::logRecordingDiagnostics(std::string_view label, const RecordingSession& session,
                                               const std::optional<AudioOutputActivity>& activity) {
    std::string inputDevice = "unavailable";
    std::string outputDevice = "unavailable";
    AudioLevelSnapshot levels;
    // Asks the active recorder, so the devices read "unavailable" and the levels stay empty once
    // the recording has been released. That is why the line after a stop is logged before
    // endClosing().
    if (const auto recorder = currentRecorder()) {
        callRecorder(*recorder, [&](AudioRecording& r) {
            inputDevice = r.microphoneDiagnosticDescription();
            outputDevice = r.systemOutputDiagnosticDescription();
        });
        levels = recorder->audioLevels();
    }
    log(recordingDiagnosticsLine(label, session, activity, clock_->now(), levels, inputDevice, outputDevice),
        Level::info);
}

// --- Pre-end warning ---

void RecordingAdapter::schedulePreEndWarning(const RecordingSession& session) {
    // A warning left from before is ended first, even if this recording needs none. It is taken
    // out under the lock and joined outside, since the task may be waiting for mutex_.
    std::jthread pending;
    {
        std::lock_guard lock(mutex_);
        pending = std::move(preEndNotificationTask_);
    }
    cancelTask(std::move(pending));
    // runPreEndWarning reads the stop time and the notification service without checking them, so
    // both must be there before its task starts.
    if (session.source != JobSource::calendar || !session.autoStopAt || !notificationService_) return;
    std::lock_guard lock(mutex_);
    preEndNotificationTask_ =
        std::jthread([this, session](std::stop_token stop) { runPreEndWarning(session, std::move(stop)); });
}

void RecordingAdapter::runPreEndWarning(const RecordingSession& session, std::stop_token stop) {
    const AppSettings settings = appSettingsStore_->load(*loggingService_);
    const auto leadSeconds =
        calendarAutopilotSettings(settings.automation).usableTimes().preEndNotificationSec;
    const auto lead = std::chrono::seconds(leadSeconds);
    // With a stop at 10:30:00 and a lead of 60 seconds the warning falls at 10:29:00. A task begun
    // at 10:28:00 sleeps one minute; one begun at 10:29:30 has a delay of minus 30 seconds and
    // ends without a warning. The lead is read once, so a later change of the setting does not
    // move it.
    const auto warnAt = *session.autoStopAt - lead;
    const auto delay = warnAt - clock_->now();
    if (delay <= decltype(delay)::zero()) return;  // a warning time that has passed is never made up
    sleeper_->sleepFor(duration_cast<nanoseconds>(delay), stop);
    // The sleep also returns early when the task is stopped, so its return alone does not mean
    // that the time has come.
    if (stop.stop_requested()) return;
    {
        // Checked again after the sleep, as the recording may have ended or lost its automatic
        // stop. The lock is released before the notification, whose callback may call
        // disableAutoStop() and take it again.
        std::lock_guard lock(mutex_);
        if (!activeSession_ || activeSession_->jobId != session.jobId || activeSession_->autoStopDisabled)
            return;
    }
    notificationService_->notifyPreEndWarning(leadSeconds);
}

}  // namespace corvane
