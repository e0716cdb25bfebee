/*
 * Builds the services that report to a front end on first use, and turns user actions, permission
 * looks and service reports into shown states. A getter builds its service under its own once flag
 * and calls the getters of what it needs; these calls must never form a circle, or a flag would
 * wait for itself. The user's actions run as tasks, except the stop before sleep, and their
 * failures meet in handleRecordingActionError. States are decided by the shared ShownAppState and
 * passed on with a sequence number. The report functions hold small shared holders instead of this
 * object, so services may still report while it is being torn down.
 */
#include "lifecycle/AppServices.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "automation/AutopilotService.hpp"
#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/cli/CLIPathResolver.hpp"
#include "core/common/Error.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/Sleeper.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/localization/Localized.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/Job.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "lifecycle/StartupRecoveryService.hpp"
#include "localapi/LocalAPIService.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecorderMessages.hpp"
#include "recording/RecordingErrors.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;

constexpr std::string_view kApp = "App";
constexpr std::string_view kCLIComponent = "CLIPathResolver";
constexpr std::string_view kRecordingComponent = "Recording";

// What the user is told when one of their recording actions failed, in their language.
std::string actionFailureText(std::string_view action, const std::string& reason) {
    // Each known action has a whole sentence as its translation key, because word order differs
    // between languages; the reason takes the place of %@.
    if (action == "start") return localized("Failed to start recording: %@", reason);
    if (action == "stop") return localized("Failed to stop recording: %@", reason);
    if (action == "force-stop") return localized("Failed to force-stop recording: %@", reason);
    if (action == "toggle microphone pause")
        return localized("Failed to toggle microphone pause recording: %@", reason);
    if (action == "disable auto-stop") return localized("Failed to disable auto-stop recording: %@", reason);
    // An action without a sentence of its own gets this English text, so a new action should be
    // added above to be translated.
    return "Failed to " + std::string(action) + " recording: " + reason;
}

}  // namespace

// The object is fully built and owned by a shared_ptr before its handlers are registered, so no
// handler can reach a half-built object.
std::shared_ptr<AppServices> AppServices::make(AppEnvironment& environment, Options options,
                                               Reports reports) {
    auto services =
        std::shared_ptr<AppServices>(new AppServices(environment, std::move(options), std::move(reports)));
    // Looked at on its own task: the change is seen inside whoever's check found it.
    environment.permissionService()->setRequiredPermissionChangeHandler(services->weakly(
        [](AppServices& self) { self.runTask([&self] { self.followRequiredPermissions(); }); }));
    // Said where the user looks, once each way (the log line is the store's own), and looked
    // at again until it reads.
    environment.appSettingsStore()->subscribeReadState(
        services->weakly([](AppServices& self, const std::optional<SettingsFileReadProblem>& problem) {
            self.settingsFileNotices_.follow(problem);
            self.settingsFileWatch_.follow(problem);
        }));
    return services;
}

// Reads the check interval from options_, since the parameter has been moved from by then; this
// needs options_ to be declared before settingsFileWatch_. The notice callbacks ask for the
// notification service when they are called, so the constructor does not build it.
AppServices::AppServices(AppEnvironment& environment, Options options, Reports reports)
    : environment_(environment),
      options_(std::move(options)),
      reports_(std::move(reports)),
      settingsFileNotices_(
          environment.appSettingsStore(),
          [this](const std::optional<SettingsFileReadProblem>& problem,
                 const std::vector<std::string>& meetingsOnDefaults) {
              return notificationService()->notifySettingsFileReadState(problem, meetingsOnDefaults);
          },
          [this](const std::vector<std::string>& meetingsOnDefaults) {
              notificationService()->reviseSettingsFileReadableNotice(meetingsOnDefaults);
          }),
      settingsFileWatch_(environment.appSettingsStore(), environment.loggingService(),
                         options_.settingsFileCheckInterval) {}

// The order matters: assigning an empty jthread asks the watch to stop and joins it, then the
// tasks are waited for, and only then is the pipeline taken from the reports.
AppServices::~AppServices() {
    // Its looks start no task once it is joined.
    requiredPermissionsWatch_ = {};
    // Tasks hold a plain pointer to this object, so they have to end while its members still
    // exist.
    tasks_.waitForAll();
    // Report functions share this holder and can outlive the object. Clearing the pointer under
    // the mutex waits out a question in progress and makes later ones answer that no jobs are
    // unfinished.
    const std::lock_guard lock(pipelineForReports_->mutex);
    pipelineForReports_->pipeline = nullptr;
}

std::shared_ptr<NotificationService> AppServices::notificationService() {
    // Racing first callers wait here until the one build is done. If the build throws, the flag
    // stays unset and the next call tries again; the other getters work the same way.
    std::call_once(notificationServiceOnce_, [this] {
        NotificationService::Hooks hooks;
        hooks.deliver = options_.deliver;
        hooks.didDeliverInAppNotification = reports_.didDeliverInAppNotification;
        notificationService_ = std::make_shared<NotificationService>(
            environment_.appSettingsStore(), environment_.inAppNotificationStore(),
            environment_.permissionService(), environment_.loggingService(), std::move(hooks));
        // Files set aside before now (settings are read first thing) are told about at once.
        setSetAsideFileHandler([notifications = std::weak_ptr<NotificationService>(notificationService_)](
                                   const SetAsideFile& file) {
            // Uses the captured pointer and not notificationService(): files told about during
            // registration arrive while this once flag is still running, and entering it again
            // would deadlock. Once the service is gone, lock() gives null and the file is passed
            // over.
            if (const auto service = notifications.lock()) service->notifyFileSetAside(file);
        });
    });
    return notificationService_;
}

std::shared_ptr<RecordingAdapter> AppServices::recordingAdapter() {
    std::call_once(recordingAdapterOnce_, [this] {
        auto notifications = notificationService();
        recordingAdapter_ = std::make_shared<RecordingAdapter>(
            environment_.storageService(), environment_.appSettingsStore(), environment_.jobRepository(),
            environment_.loggingService(), stateReport(ReportSide::recording), std::move(notifications),
            options_.recording);
        // A track that loses its audio, or has it back, is shown beside the state at once.
        recordingAdapter_->setTracksWithoutAudioHandler(
            weakly([](AppServices& self) { self.applyState(self.shownState_->current()); }));
        // Lets stateReport ask whether a recording runs. A report that comes before this finds no
        // adapter and counts as no recording.
        const std::lock_guard lock(adapterForReports_->mutex);
        adapterForReports_->adapter = recordingAdapter_;
    });
    return recordingAdapter_;
}

std::shared_ptr<StartupRecoveryService> AppServices::startupRecoveryService() {
    std::call_once(startupRecoveryServiceOnce_, [this] {
        StartupRecoveryService::Callbacks callbacks;
        callbacks.notifyInterruptedRecording = weakly([](AppServices& self, const std::string& message) {
            // The in-app list only, whatever the notification settings say.
            self.notificationService()->publishInternal("recording_interrupted", "Corvane", message);
        });
        callbacks.resumeJob =
            weakly([](AppServices& self, const RecordingSession& session, const std::string& stage) {
                // The pipeline is asked for at the time of the call, so building the recovery
                // service does not build it as well.
                self.pipelineOrchestrator()->run(session, stage);
            });
        callbacks.expectResumes = weakly([](AppServices& self, const std::vector<std::string>& jobIds) {
            // The pipeline hears of the jobs before the state is decided, because that decision is
            // given hasUnfinishedJobs to ask. With two jobs to resume, processing is reported;
            // with an empty list, endCountedProcessing decides what is shown instead.
            self.pipelineOrchestrator()->expectRuns(jobIds);
            if (!jobIds.empty())
                self.stateReport(ReportSide::processing)(AppState::processing);
            else
                self.endCountedProcessing();
        });
        callbacks.activeRecordingFolder = [adapter =
                                               recordingAdapter()]() -> std::optional<std::filesystem::path> {
            // Read anew at each call, so a recording started after the recovery service was built
            // is seen too.
            if (const auto session = adapter->currentSession()) return session->paths.folderURL;
            return std::nullopt;
        };
        startupRecoveryService_ = std::make_shared<StartupRecoveryService>(
            environment_.jobRepository(), environment_.storageService(), environment_.loggingService(),
            std::move(callbacks));
    });
    return startupRecoveryService_;
}

std::shared_ptr<PipelineOrchestrator> AppServices::pipelineOrchestrator() {
    std::call_once(pipelineOrchestratorOnce_, [this] {
        // Finalization and the pipeline both report for the processing side, so their states are
        // decided with the recorder and the unfinished jobs taken into account.
        auto finalization = std::make_shared<FinalizationService>(
            environment_.storageService(), environment_.jobRepository(), environment_.loggingService(),
            stateReport(ReportSide::processing), options_.finalization);
        pipelineOrchestrator_ = std::make_shared<PipelineOrchestrator>(
            environment_.jobRepository(), environment_.appSettingsStore(),
            environment_.transcriptionService(), environment_.transcriptMergeService(),
            environment_.summarizationService(), std::move(finalization), environment_.loggingService(),
            stateReport(ReportSide::processing), reports_.deliverUserNotification,
            weakly([](AppServices& self, const RecordingSession& session) {
                self.settingsFileNotices_.noteProcessedOnDefaults(session);
            }));
        // A plain pointer, not an owner: the destructor has to clear it under this mutex before
        // the pipeline member is released.
        const std::lock_guard lock(pipelineForReports_->mutex);
        pipelineForReports_->pipeline = pipelineOrchestrator_.get();
    });
    return pipelineOrchestrator_;
}

std::shared_ptr<AutopilotService> AppServices::autopilotService() {
    std::call_once(autopilotServiceOnce_, [this] {
        AutopilotService::Dependencies dependencies;
        // The same control as the user's buttons and the local API use, so a recording started by
        // one can be stopped by another.
        dependencies.recordingControl = recordingControl();
        // Holds the notification service, not these services: a match is still told after
        // they are gone.
        dependencies.notifyWindowMatch = [notifications =
                                              notificationService()](const WindowObserverMatch& match) {
            const std::string body = localized("Window matched: %@", match.recordingTitle());
            notifications->notify(NotificationService::Category::windowObserver, "Corvane", body);
        };
        // Not the local API's instance; both share the process's fetch cache.
        dependencies.calendarService = std::make_shared<CalDAVCalendarService>();
        dependencies.appSettingsStore = environment_.appSettingsStore();
        dependencies.keychainStore = environment_.keychainStore();
        dependencies.jobRepository = environment_.jobRepository();
        dependencies.loggingService = environment_.loggingService();
        autopilotService_ = std::make_shared<AutopilotService>(std::move(dependencies));
    });
    return autopilotService_;
}

std::shared_ptr<RecordingControl> AppServices::recordingControl() {
    std::call_once(recordingControlOnce_, [this] {
        recordingControl_ =
            std::make_shared<RecordingControl>(recordingAdapter(), pipelineOrchestrator(),
                                               weakly([](AppServices& self, const std::exception_ptr& error) {
                                                   // Start failures that come through this callback
                                                   // were not the user's own press of Record, so they
                                                   // are told through notify. startRecording handles
                                                   // its own failures.
                                                   self.tellStartFailure(error, StartedBy::someoneElse);
                                               }));
    });
    return recordingControl_;
}

std::shared_ptr<localapi::LocalAPIService> AppServices::localAPIService() {
    std::call_once(localAPIServiceOnce_, [this] {
        localapi::LocalAPIRouteServices routes;
        routes.jobRepository = environment_.jobRepository();
        routes.permissionService = environment_.permissionService();
        routes.storageService = environment_.storageService();
        routes.recordingAdapter = recordingAdapter();
        routes.pipelineOrchestrator = pipelineOrchestrator();
        routes.recordingControl = recordingControl();
        // Holds the environment, not these services; the state is kept under its lock.
        routes.appStateProvider = [&environment = environment_] { return environment.appState(); };
        localAPIService_ =
            localapi::LocalAPIService::make(environment_.appSettingsStore(), environment_.keychainStore(),
                                            environment_.loggingService(), std::move(routes));
    });
    return localAPIService_;
}

// --- the user's recording actions ----------------------------------------------

void AppServices::startRecording() {
    runTask([this] {
        try {
            RecordingAdapter::StartOptions start;
            start.source = std::string(JobSource::manual);
            start.title = "Manual recording";
            // byCaller goes together with the catch below, which tells the failure as the user's
            // own; changing one without the other would change who tells it.
            recordingControl()->start(start, RecordingControl::FailureTold::byCaller);
        } catch (...) {
            // The exception is passed on whole, not as text, because the handler sorts failures by
            // type.
            handleRecordingActionError(std::current_exception(), "start");
        }
    });
}

void AppServices::stopRecording() {
    // exchange sets the flag and returns its old value in one step: the first press gets false and
    // goes on, while a second one during that stop gets true and is ignored. A separate test and
    // set could let both through.
    if (isStoppingRecording_.exchange(true)) {
        log("Stop requested while another stop request is already in progress. Ignoring duplicate action.",
            Level::info, kRecordingComponent);
        return;
    }
    runTask([this] {
        // Whatever the stop ends in, the next one is taken.
        struct Done {
            std::atomic<bool>& stopping;
            // The guard lives outside the try block, so the flag clears only after a failure has
            // been handled, on every way out of the task.
            ~Done() { stopping = false; }
        } done{isStoppingRecording_};
        try {
            recordingControl()->stop();
        } catch (...) {
            handleRecordingActionError(std::current_exception(), "stop");
        }
    });
}

void AppServices::forceStopRecording() {
    runTask([this] {
        const auto adapter = recordingAdapter();
        // Taken once, so that the cancel names the job that was running at this moment. Without a
        // session there is nothing to cancel and nothing is told.
        const auto session = adapter->currentSession();
        if (!session) return;
        try {
            // Goes straight to the adapter's cancel, where stopRecording goes through the
            // recording control's stop.
            adapter->cancel(session->jobId);
        } catch (...) {
            handleRecordingActionError(std::current_exception(), "force-stop");
        }
    });
}

void AppServices::toggleMicrophonePause() {
    runTask([this] {
        try {
            const auto adapter = recordingAdapter();
            adapter->setMicrophonePaused(!adapter->isMicrophonePaused());
            // The pause changed but no new state was decided, so the current one is applied again
            // to have the front end look.
            applyState(shownState_->current());
        } catch (...) {
            handleRecordingActionError(std::current_exception(), "toggle microphone pause");
        }
    });
}

void AppServices::disableAutoStop() {
    runTask([this] {
        try {
            recordingAdapter()->disableAutoStop();
            // As with the pause, the state itself is unchanged and is only applied again.
            applyState(shownState_->current());
        } catch (...) {
            handleRecordingActionError(std::current_exception(), "disable auto-stop");
        }
    });
}

// Runs on the caller's thread, unlike the other actions, so the stop call has returned before this
// method does. Failures go to the log alone, with no notice and no change of the shown state from
// here.
void AppServices::stopRecordingBeforeSleep() {
    if (!recordingAdapter()->currentSession()) return;
    log("System will sleep; stopping active recording before suspend.", Level::warn, kRecordingComponent);
    try {
        recordingControl()->stop();
    } catch (const NoActiveRecordingError&) {
        // The recording can end between the look above and the stop. Nothing is left to stop then,
        // so this is logged as information and not as an error.
        log("Sleep handler found no active recording by the time stop executed.", Level::info,
            kRecordingComponent);
    } catch (const std::exception& error) {
        log(std::string("Failed to stop recording before sleep: ") + error.what(), Level::error,
            kRecordingComponent);
    }
}

// The action words are compared as text here and in actionFailureText, so they must match what the
// callers pass, letter for letter.
void AppServices::handleRecordingActionError(std::exception_ptr error, std::string_view action) {
    bool alreadyActive = false;
    bool noActiveRecording = false;
    // An exception_ptr cannot be asked for its type, so it is thrown again and sorted by the catch
    // clauses. Any other type leaves both flags false and is treated as a real failure below.
    try {
        std::rethrow_exception(error);
    } catch (const RecordingAlreadyActiveError&) {
        alreadyActive = true;
    } catch (const NoActiveRecordingError&) {
        noActiveRecording = true;
    } catch (...) {
    }
    // A second press of Record is no failure: it gets a log line and no notice, and the state
    // shown is brought back in step with the recorder.
    if (action == "start" && alreadyActive) {
        log("Start requested while recording is already active. Ignoring duplicate action.", Level::info,
            kRecordingComponent);
        // The recording that runs is shown again; a start still under way goes on showing itself.
        applyState(adapterForReports_->recorderRunning()
                       ? shownState_->reportRecording(AppState::recording, true)
                       : shownState_->current());
        return;
    }
    // The recording may have ended on its own just before the action, for example between
    // forceStopRecording's look and its cancel. What the user wanted is already so, and only the
    // shown state needs putting right.
    if ((action == "stop" || action == "force-stop") && noActiveRecording) {
        log("Stop requested but no active recording. Resetting UI.", Level::warn, kRecordingComponent);
        applyState(shownState_->reportRecording(AppState::idle, false));
        return;
    }
    // A failed start also changes the shown state, through failStart; the failures handled further
    // down leave the state alone.
    if (action == "start") {
        tellStartFailure(error, StartedBy::user);
        return;
    }
    const std::string description = errorDescription(error);
    // The log gets the description as it came, while the notice below gets it through
    // localizedRecorderMessage.
    log("Failed to " + std::string(action) + " recording: " + description, Level::error, kRecordingComponent);
    notificationService()->publishInternal("recording_error", "Corvane",
                                           actionFailureText(action, localizedRecorderMessage(description)));
}

void AppServices::tellStartFailure(const std::exception_ptr& error, StartedBy startedBy) {
    const std::string description = errorDescription(error);
    log("Failed to start recording: " + description, Level::error, kRecordingComponent);
    const std::string shown = actionFailureText("start", localizedRecorderMessage(description));
    // The user who pressed Record sees the outcome in the window; a start made by a script or the
    // autopilot is told where the user may not be looking.
    if (startedBy == StartedBy::user)
        notificationService()->publishInternal("recording_error", "Corvane", shown);
    else
        notificationService()->notify(NotificationService::Category::recordingInterrupted, "Corvane", shown);
    // The state receives the plain description, not the sentence made for the notice.
    applyState(shownState_->failStart(description));
}

AppServices::RequiredPermissions AppServices::followRequiredPermissions() {
    using Kind = PermissionService::PermissionKind;
    using Status = PermissionService::PermissionStatus;
    const auto& permissions = environment_.permissionService();
    // Held over looking, deciding and telling, so that two looks cannot mix and an older finding
    // cannot overtake a newer one. A check made here may call the change handler, which only
    // starts a task; following the change directly would lock this mutex again on the same thread.
    const std::lock_guard lock(permissionLookMutex_);
    const RequiredPermissions found{permissions->check(Kind::microphone),
                                    permissions->check(Kind::screenRecording)};
    // Only "denied" counts as missing. The first argument says that either one is denied, the
    // second that the microphone is: with screen recording alone denied they are true and false.
    applyState(shownState_->followRequiredPermissions(
        found.microphone == Status::denied || found.screenRecording == Status::denied,
        found.microphone == Status::denied));
    tellMissingPermissions(found);
    return found;
}

// Runs with permissionLookMutex_ held by followRequiredPermissions, which keeps
// toldMissingPermissions_ consistent between looks.
void AppServices::tellMissingPermissions(const RequiredPermissions& found) {
    using Status = PermissionService::PermissionStatus;
    std::vector<std::string> missing;
    if (found.microphone == Status::denied) missing.emplace_back("Microphone");
    if (found.screenRecording == Status::denied) missing.emplace_back("Screen Recording");
    if (missing.empty()) {
        // Forgets what was told once nothing is missing, so that a later loss of the same
        // permission is told again.
        toldMissingPermissions_.reset();
        return;
    }
    // With both denied the signature is "Microphone|Screen Recording". If the microphone then
    // comes back it becomes "Screen Recording", which differs from the one told, so a new notice
    // goes out.
    std::string signature = missing.front();
    for (std::size_t i = 1; i < missing.size(); ++i) signature += "|" + missing[i];
    // An empty optional equals no string, so the first finding is always told; the same finding on
    // the next look is not.
    if (signature == toldMissingPermissions_) return;
    toldMissingPermissions_ = signature;
    // Nothing withholds the microphone here: "denied" means the audio server has no input, and
    // the notice says so, as the toolbar and the Permissions row do.
    std::string body;
    // The two sentences are joined by a space when both are denied. At least one of them applies
    // here, since an empty list has returned above.
    if (found.microphone == Status::denied)
        body = localized("No microphone found: plug one in or choose an input.");
    if (found.screenRecording == Status::denied) {
        if (!body.empty()) body += " ";
        body += localized("Screen Recording permission is denied.");
    }
    notificationService()->publishInternal("permissions_error", "Corvane", body);
}

void AppServices::watchRequiredPermissions() {
    std::call_once(requiredPermissionsWatchOnce_, [this] {
        // The once flag keeps repeated calls to a single thread. It uses this object directly,
        // which holds because the destructor joins it before anything else is torn down.
        requiredPermissionsWatch_ = std::jthread([this](std::stop_token stop) {
            using Kind = PermissionService::PermissionKind;
            const auto& permissions = environment_.permissionService();
            // The loop sleeps before it looks, so the first check comes one interval after the
            // start. The stop token is handed to the sleep so that the destructor need not wait
            // out a whole interval.
            RealSleeper sleeper;
            // A look that finds a change calls the change handler, which follows it.
            while (sleeper.sleepFor(options_.requiredPermissionsCheckInterval, stop)) {
                permissions->check(Kind::microphone);
                permissions->check(Kind::screenRecording);
            }
        });
    });
}

// The id is copied into the task, since the caller's string may be gone by the time the task runs.
void AppServices::noteSummaryRepeated(const std::string& jobId) {
    // Off the caller's thread: the notices may be waiting on a desktop notification being shown.
    runTask([this, jobId] { settingsFileNotices_.noteSummarized(jobId); });
}

void AppServices::waitForTasks() {
    tasks_.waitForAll();
}

// Turns a standard exception that escapes the work into a log line, since nobody waits for a
// result to throw it to. The recording actions catch their own failures first in order to tell the
// user.
void AppServices::runTask(std::function<void()> work) {
    tasks_.start([this, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& error) {
            log(std::string("Background task failed: ") + error.what(), Level::error, kApp);
        }
    });
}

void AppServices::applyState(const ShownAppState::Decision& decision) const {
    // The callback may be empty, in which case the decision is simply not passed on.
    if (reports_.applyState) reports_.applyState(decision.state, decision.sequence);
}

std::function<void(AppState)> AppServices::stateReport(ReportSide side) const {
    // Copies the shared holders and the callback instead of this, so a service can keep the
    // function without keeping these services alive.
    return [shown = shownState_, apply = reports_.applyState, adapter = adapterForReports_,
            pipeline = pipelineForReports_, side](AppState state) {
        // Asked before deciding: the adapter reports without its lock held, never under ours.
        const bool running = adapter->recorderRunning();
        // The recording side needs only the recorder's answer. The processing side is also given a
        // function to ask for unfinished jobs, so that ShownAppState can put the question while it
        // decides.
        const auto decision = side == ReportSide::recording
                                  ? shown->reportRecording(state, running)
                                  : shown->reportProcessing(state, running, [&pipeline] {
                                        return pipeline->hasUnfinishedJobs();
                                    });
        // No lock here spans deciding and applying, so two threads may apply their decisions in
        // reverse order. The sequence goes along so that the receiver can drop the older: after 8
        // has been stored, a late 7 is refused by setAppState.
        if (apply) apply(decision.state, decision.sequence);
    };
}

// Called when start-up recovery has no jobs to resume. The recorder is asked before the decision,
// as in stateReport.
void AppServices::endCountedProcessing() const {
    const bool running = adapterForReports_->recorderRunning();
    applyState(shownState_->endCountedProcessing(
        running, [pipeline = pipelineForReports_] { return pipeline->hasUnfinishedJobs(); }));
}

bool AppServices::PipelineForReports::hasUnfinishedJobs() {
    // The lock stays held during the pipeline's answer, because the pointer owns nothing: the
    // destructor cannot clear it and let the pipeline go until the answer is in.
    const std::lock_guard lock(mutex);
    return pipeline && pipeline->hasUnfinishedJobs();
}

bool AppServices::AdapterForReports::recorderRunning() {
    // Here the lock covers only taking a shared pointer. That pointer keeps the adapter alive for
    // the question, so currentSession runs without the holder's mutex.
    std::shared_ptr<RecordingAdapter> made;
    {
        const std::lock_guard lock(mutex);
        made = adapter.lock();
    }
    return made && made->currentSession().has_value();
}

// --- start-up steps ------------------------------------------------------------

void AppServices::ensureLocalAPIKey(AppSettings& settings) {
    // A copy of the local API settings; changes take effect in the caller's settings only through
    // setLocalHTTPAPISettings.
    auto api = localHTTPAPISettings(settings.automation);
    const auto& keychain = environment_.keychainStore();
    // A reference alone is not enough: if the secret store has nothing under it, a new key is made
    // under a new reference.
    if (api.apiKeyKeychainRef && keychain->load(*api.apiKeyKeychainRef)) return;

    const std::string reference = makeLowercaseUUID();
    // 32 random bytes give a key of 64 hexadecimal digits.
    const std::string key = lowercaseHex(secureRandomBytes(32));
    try {
        // The key is stored before the settings mention it. A failure here returns with the
        // settings untouched, so they do not point to a key that was not stored.
        keychain->save(reference, key);
    } catch (const std::exception& error) {
        log(std::string("Failed to save generated local API key to keychain: ") + error.what(), Level::error,
            kApp);
        return;
    }
    const auto previous = api.apiKeyKeychainRef;
    api.apiKeyKeychainRef = reference;
    setLocalHTTPAPISettings(settings.automation, api);
    try {
        environment_.appSettingsStore()->save(settings);
        log("Generated local API key on first launch.", Level::info, kApp);
    } catch (const std::exception& error) {
        // Undoes both halves: the new key is removed, and the caller's settings get their earlier
        // reference back, as if nothing had been generated.
        keychain->remove(reference);
        api.apiKeyKeychainRef = previous;
        setLocalHTTPAPISettings(settings.automation, api);
        log(std::string("Failed to persist generated local API key settings: ") + error.what(), Level::error,
            kApp);
    }
}

void AppServices::resolveBundledCLIPaths() {
    using Resolver = fs::path (*)();
    const std::pair<const char*, Resolver> tools[] = {{"stt", &CLIPathResolver::resolveStt},
                                                      {"ffmpeg", &CLIPathResolver::resolveFfmpeg}};
    for (const auto& [name, resolve] : tools) {
        fs::path path;
        // A tool that cannot be found is logged and passed over, so the other one is still looked
        // at.
        try {
            path = resolve();
        } catch (const std::exception& error) {
            log(std::string(name) + ": NOT FOUND — " + error.what(), Level::error, kCLIComponent);
            continue;
        }
        // Asks the system whether this process may run the file; a tool that is found but not
        // executable is logged as a warning.
        const bool executable = ::access(path.c_str(), X_OK) == 0;
        // The size is cut down to whole kilobytes, so 1535 bytes show as 1KB and 1023 as 0KB. A
        // failed stat shows 0KB too.
        struct stat status {};
        const long long kilobytes =
            ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) / 1024 : 0;
        log(std::string(name) + ": " + path.string() + " [" + std::to_string(kilobytes) +
                "KB, executable=" + (executable ? "true" : "false") + "]",
            executable ? Level::info : Level::warn, kCLIComponent);
    }
    // getenv gives null only for a variable that is not set, so one set to an empty value is still
    // named as the source. This only logs; the paths were resolved above.
    if (const char* folder = std::getenv("CORVANE_CLI_DIR"))
        log(std::string("CLI source: env CORVANE_CLI_DIR=") + folder, Level::info, kCLIComponent);
    else
        log("CLI source: installed tools " + CLIPathResolver::bundledToolsDirectory().string(), Level::info,
            kCLIComponent);
}

void AppServices::log(const std::string& message, Level level, std::string_view component) const {
    environment_.loggingService()->log(message, level, component);
}

}  // namespace corvane
