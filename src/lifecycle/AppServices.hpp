#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/common/BackgroundTasks.hpp"
#include "core/lifecycle/AppState.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/notifications/InAppNotificationItem.hpp"
#include "core/notifications/NotificationService.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/SettingsFileWatch.hpp"
#include "lifecycle/SettingsFileNotices.hpp"
#include "lifecycle/ShownAppState.hpp"
#include "pipeline/FinalizationService.hpp"
#include "recording/RecordingAdapter.hpp"

namespace corvane {

class AppEnvironment;
class AutopilotService;
class PipelineOrchestrator;
class RecordingControl;
struct AppSettings;
class StartupRecoveryService;
namespace localapi {
class LocalAPIService;
}

// The services of a running application above the environment, each built once on first use
// and wired to the others, the local API among them. It holds no Qt, so every front end (the
// tray shell, the dashboard) takes its services from this one owner instead of keeping copies
// of its own.
//
// The recording is started and stopped through one `RecordingControl`, which the local API and
// the autopilot are given too; the user's own actions (tray, dashboard) go through the actions
// below, which keep the duplicate-action rule.
//
// What a service reports to the front end goes through `Reports`; nothing reported after the
// owner is gone reaches it.
class AppServices : public std::enable_shared_from_this<AppServices> {
  public:
    struct Options {
        // Replaces the recorders and the watchdog's timing (tests).
        RecordingAdapter::Options recording{};
        // Replaces the MP3 conversion, the bundle and the duration of the last stages (tests).
        FinalizationService::Options finalization{};
        // Replaces the desktop notification (tests); empty: the desktop's server.
        NotificationService::DeliverFunction deliver{};
        // How often a settings file that cannot be read is read again.
        std::chrono::nanoseconds settingsFileCheckInterval = SettingsFileWatch::defaultInterval;
        // How often the microphone and the system audio are looked at while the app runs.
        std::chrono::nanoseconds requiredPermissionsCheckInterval = std::chrono::seconds(5);
    };
    // Called from any thread; each may be empty.
    struct Reports {
        // The state to show, numbered in the order it was decided (ShownAppState).
        std::function<void(AppState, std::uint64_t sequence)> applyState;
        std::function<void(const std::string& category, const std::string& title, const std::string& body)>
            deliverUserNotification;
        std::function<void(const InAppNotificationItem&)> didDeliverInAppNotification;
    };

    static std::shared_ptr<AppServices> make(AppEnvironment& environment, Options options, Reports reports);
    // Waits for the tasks still running.
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    AppEnvironment& environment() const { return environment_; }
    std::shared_ptr<NotificationService> notificationService();
    std::shared_ptr<RecordingAdapter> recordingAdapter();
    std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator();
    std::shared_ptr<StartupRecoveryService> startupRecoveryService();
    std::shared_ptr<AutopilotService> autopilotService();
    std::shared_ptr<RecordingControl> recordingControl();
    // Restarts its listener after every save of the settings, whoever made it.
    std::shared_ptr<localapi::LocalAPIService> localAPIService();

    // The user's recording actions (tray, dashboard). Each returns at once and runs on a task of
    // these services; a failure goes to handleRecordingActionError().
    void startRecording();
    // A stop while another of these stops is under way is only logged.
    void stopRecording();
    // Cancels the running recording, if any.
    void forceStopRecording();
    void toggleMicrophonePause();
    void disableAutoStop();
    // Stops a running recording before the system sleeps and hands it to the pipeline; runs on
    // the caller's thread.
    void stopRecordingBeforeSleep();
    // What a failed action of the user leaves: a refused duplicate start shows the recording
    // again, a stop with nothing recording shows idle; anything else is logged and told in the
    // notification list ("Failed to <action> recording: …"), and a failed start shows the error.
    void handleRecordingActionError(std::exception_ptr error, std::string_view action);
    // Who asked for a start that failed: the user in the window or the tray, or the local API
    // or automation, whose failure is also told as a desktop notification.
    enum class StartedBy { user, someoneElse };
    // Logs and tells a failed start and leaves the application in the error state with its reason.
    void tellStartFailure(const std::exception_ptr& error, StartedBy startedBy);
    struct RequiredPermissions {
        PermissionService::PermissionStatus microphone;
        PermissionService::PermissionStatus screenRecording;
    };
    // The user made the summary of this job's meeting again: a notice that names the meeting as
    // one without a summary stops doing so. Returns at once.
    void noteSummaryRepeated(const std::string& jobId);
    // Looks at the microphone and screen recording and brings the state shown in line (see
    // ShownAppState::followRequiredPermissions); a device found missing is told in the
    // notification list once, until it is back. Returns what it found. Looks made at once are
    // decided in the order they were made.
    RequiredPermissions followRequiredPermissions();
    // From now on looks at them every `requiredPermissionsCheckInterval`, so that a device that
    // goes or comes back is told and shown also while nothing else looks (no dashboard, no
    // local API); whatever look finds the change brings it in. Once is enough; later calls do
    // nothing.
    void watchRequiredPermissions();
    // The state decided to be shown, and why the user's last start failed, read together; the
    // failure stays until a service reports a state of its own (a new start reports "recording"
    // first thing) or the required devices come back.
    ShownAppState::Snapshot shownState() const { return shownState_->snapshot(); }
    // A state as the pipeline reports it, or the recording when it is `recording` (tests stand in
    // for them with it).
    void reportServiceState(AppState state) {
        stateReport(state == AppState::recording ? ReportSide::recording : ReportSide::processing)(state);
    }
    std::optional<std::string> recordingStartFailure() const { return shownState().startFailure; }
    // Runs `work` on a thread of its own, joined by waitForTasks() and when these services go;
    // what it throws is logged. The user's recording actions run there too.
    void runTask(std::function<void()> work);
    // Joins every task still running, including those started while it waits (tests and
    // shutdown).
    void waitForTasks();

    // Start-up steps that need no front end.
    // Gives the local API a key in the secret store when it has none, and saves its reference.
    void ensureLocalAPIKey(AppSettings& settings);
    // Logs where the speech-to-text tool and ffmpeg were found, or that they were not.
    void resolveBundledCLIPaths();

  private:
    AppServices(AppEnvironment& environment, Options options, Reports reports);
    // Under the look's lock.
    void tellMissingPermissions(const RequiredPermissions& found);
    void applyState(const ShownAppState::Decision& decision) const;
    // What the recording, or the pipeline, reports, decided with whether the recorder runs now.
    enum class ReportSide { recording, processing };
    std::function<void(AppState)> stateReport(ReportSide side) const;
    // Start-up recovery's jobs are over, run or failed unrun: processing shown for them ends.
    void endCountedProcessing() const;
    void log(const std::string& message, LoggingService::LogLevel level, std::string_view component) const;
    // A callback that runs `call` on these services while they exist, and does nothing after.
    template <typename Call>
    auto weakly(Call call) {
        return [weak = weak_from_this(), call](auto&&... args) {
            if (const auto self = weak.lock()) call(*self, std::forward<decltype(args)>(args)...);
        };
    }

    AppEnvironment& environment_;
    const Options options_;
    const Reports reports_;

    // Shared with the services' state reports, which may come after these services are gone.
    const std::shared_ptr<ShownAppState> shownState_ = std::make_shared<ShownAppState>();
    // Held over a look at the permissions and its decision, so that looks are decided in order.
    std::mutex permissionLookMutex_;
    // What the last notice of missing devices named (under the look's lock); none while all are
    // there.
    std::optional<std::string> toldMissingPermissions_;
    // The adapter once made, for the state reports, which may come after these services are gone.
    struct AdapterForReports {
        std::mutex mutex;
        std::weak_ptr<RecordingAdapter> adapter;
        // Whether its recorder runs: a recording session is active.
        bool recorderRunning();
    };
    const std::shared_ptr<AdapterForReports> adapterForReports_ = std::make_shared<AdapterForReports>();
    // The pipeline once made, for the same reports: one meeting's end leaves the others
    // processed shown. Held, not owned, under the lock while asked, and let go before these
    // services go, so that the pipeline never ends on a thread of its own jobs.
    struct PipelineForReports {
        std::mutex mutex;
        PipelineOrchestrator* pipeline = nullptr;
        bool hasUnfinishedJobs();
    };
    const std::shared_ptr<PipelineForReports> pipelineForReports_ = std::make_shared<PipelineForReports>();

    std::once_flag notificationServiceOnce_;
    std::shared_ptr<NotificationService> notificationService_;
    std::once_flag recordingAdapterOnce_;
    std::shared_ptr<RecordingAdapter> recordingAdapter_;
    std::once_flag pipelineOrchestratorOnce_;
    std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator_;
    std::once_flag startupRecoveryServiceOnce_;
    std::shared_ptr<StartupRecoveryService> startupRecoveryService_;
    std::once_flag autopilotServiceOnce_;
    std::shared_ptr<AutopilotService> autopilotService_;
    std::once_flag recordingControlOnce_;
    std::shared_ptr<RecordingControl> recordingControl_;
    std::once_flag localAPIServiceOnce_;
    std::shared_ptr<localapi::LocalAPIService> localAPIService_;

    std::atomic<bool> isStoppingRecording_ = false;
    SettingsFileNotices settingsFileNotices_;
    // Its reads stop before the services they may restart go.
    SettingsFileWatch settingsFileWatch_;
    // Last: its tasks are joined before anything they use goes.
    BackgroundTasks tasks_;
    // Joined before the tasks it may start.
    std::once_flag requiredPermissionsWatchOnce_;
    std::jthread requiredPermissionsWatch_;
};

}  // namespace corvane
