#pragma once
#include <QObject>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/DashboardPlacement.hpp"
#include "app/MenuBarContext.hpp"
#include "app/MenuBarManager.hpp"
#include "app/SingleInstanceClaim.hpp"
#include "core/lifecycle/SingleInstanceLock.hpp"
#include "core/notifications/InAppNotificationItem.hpp"
#include "core/notifications/NotificationService.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/PostedWork.hpp"
#include "lifecycle/AppServices.hpp"
#include "recording/RecordingAdapter.hpp"

class QWidget;

namespace corvane {

class AppEnvironment;
class DashboardWindowController;
struct DashboardDependencies;
namespace localapi {
class LocalAPIService;
}
class LaunchAtLoginControlling;
class ReopenDashboardService;
class SystemSleepObserver;
struct AppSettings;

// The application itself: takes the single-instance lock, installs the tray and the bus
// listeners, runs the start-up sequence, and turns menu actions, service reports, sleep and
// quit into calls on the services. The services, the local API and the recording actions
// among them, are built and wired by `AppServices`, which any other front end shares. The
// services that call back into the delegate hold it weakly: after it is gone their reports do
// nothing.
//
// Lives on the UI thread. Work that waits on a service runs on background tasks, which hop
// back to the UI thread only to touch the tray, the windows and the menu context.
class AppDelegate : public QObject, public MenuActionTarget {
    Q_OBJECT
  public:
    struct Options {
        // The recorders, the last stages and the desktop notification (tests).
        AppServices::Options services{};
        // Ends the application; empty: leave the event loop.
        std::function<void()> terminate{};
        // Shows a folder; empty: the desktop's file manager.
        std::function<void(const std::filesystem::path&)> openFolder{};
        // Empty: the XDG autostart file.
        std::shared_ptr<LaunchAtLoginControlling> launchAtLoginController{};
        // The command line, for the launch line of the log; none: the process's own.
        std::optional<std::vector<std::string>> arguments{};
        // Listen for reopen requests and system sleep on the buses.
        bool listenOnBuses = true;
    };

    explicit AppDelegate(AppEnvironment& environment);
    AppDelegate(AppEnvironment& environment, Options options);
    ~AppDelegate() override;

    using SingleInstanceClaim = corvane::SingleInstanceClaim;
    // Takes the lock, waiting for the instance that a relaunch replaces, or hands off. The entry
    // point calls it before anything reads the settings or the jobs, which a second launch must
    // leave to the running instance. Under the test runner it takes nothing.
    static SingleInstanceClaim claimSingleInstance();
    // The claim the entry point made; the launch uses it instead of claiming again.
    void adoptSingleInstanceClaim(SingleInstanceClaim claim) { adoptedClaim_.emplace(std::move(claim)); }

    // Everything of a launch: the test-runner guard, the lock hand-off, the reopen listener,
    // the tray, the sleep listener, then the start-up task (not waited for).
    void applicationDidFinishLaunching();
    // The start-up task itself, run on the calling thread.
    void runStartupSequence();

    // True in a process the test suite marks as a test run (CORVANE_TEST_RUN, any value).
    static bool isRunningUnderTestRunner();
    static std::string applicationVersion();
    // Set when this process handed off to a running instance and ends.
    bool handedOff() const { return handedOff_; }

    // The services, each built once on first use.
    AppServices& services() { return *services_; }
    std::shared_ptr<NotificationService> notificationService() { return services_->notificationService(); }
    std::shared_ptr<RecordingAdapter> recordingAdapter() { return services_->recordingAdapter(); }
    std::shared_ptr<PipelineOrchestrator> pipelineOrchestrator() { return services_->pipelineOrchestrator(); }
    std::shared_ptr<StartupRecoveryService> startupRecoveryService() {
        return services_->startupRecoveryService();
    }
    std::shared_ptr<AutopilotService> autopilotService() { return services_->autopilotService(); }
    std::shared_ptr<localapi::LocalAPIService> localAPIService() { return services_->localAPIService(); }

    // Menu actions; each returns at once. The recording ones are the services' own.
    void startRecording() override;
    void stopRecording() override;
    void forceStopCurrentRecording() override;
    void toggleMicrophonePause() override;
    void disableAutoStopForCurrentMeeting() override;
    void openDashboard() override;
    void openTodayFolder() override;
    void openLogs() override;
    void openAbout() override;
    void quit() override;

    // State, errors and notifications; callable from any thread.
    void apply(AppState state, std::uint64_t sequence);
    void handleSystemWillSleep() { services_->stopRecordingBeforeSleep(); }
    void deliverUserNotification(const std::string& category, const std::string& title,
                                 const std::string& body);
    void refreshPermissionAppState();
    void handleNewInAppNotification(const InAppNotificationItem& item);

    // Brings the open dashboard window forward, or opens a new one over a new view model.
    void presentDashboard();
    // What a new dashboard's view model is given: the services and the shell's own parts.
    DashboardDependencies dashboardDependencies();

    // Start-up steps.
    void ensureLocalAPIKey(AppSettings& settings) { services_->ensureLocalAPIKey(settings); }
    void resolveBundledCLIPaths() { services_->resolveBundledCLIPaths(); }
    void prewarmRecordingCapture();

    const MenuBarContext& menuContext() const { return menuContext_; }
    MenuBarManager& menuBarManager() { return menuBarManager_; }
    // The open dashboard window's controller, or null.
    DashboardWindowController* dashboardWindowController() const { return dashboardWindowController_.get(); }
    // Joins every background task the delegate started (tests and shutdown).
    void waitForBackgroundTasks();

  private:
    struct Lifeline {
        std::shared_mutex mutex;
        AppDelegate* delegate = nullptr;
    };
    // A callback that runs `call` on the delegate while it exists, and does nothing after.
    template <typename Call>
    auto weakly(Call call) {
        return [lifeline = std::weak_ptr<Lifeline>(lifeline_), call](auto&&... args) {
            const auto alive = lifeline.lock();
            if (!alive) return;
            std::shared_lock hold(alive->mutex);
            if (alive->delegate) call(*alive->delegate, std::forward<decltype(args)>(args)...);
        };
    }

    void acquireSingleInstanceLock();
    void installReopenDashboardObserver();
    // Quits without asking: the autopilot stops and the application ends.
    void quitNow();
    void installSleepObserver();
    void onMainThread(std::function<void()> work);
    // On a task of the services, which the delegate waits for when it goes.
    void runTask(std::function<void()> work);
    void terminate();
    void log(const std::string& message, LoggingService::LogLevel level, std::string_view component) const;

    AppEnvironment& environment_;
    Options options_;
    std::shared_ptr<Lifeline> lifeline_ = std::make_shared<Lifeline>();
    // What other threads hand to the GUI thread (a child: it goes with the delegate).
    PostedWorkTarget* mainThreadWork_ = new PostedWorkTarget(this);

    MenuBarManager menuBarManager_;
    MenuBarContext menuContext_;
    std::unique_ptr<DashboardWindowController> dashboardWindowController_;
    std::shared_ptr<LaunchAtLoginControlling> launchAtLoginController_;
    std::optional<SingleInstanceLock> singleInstanceLock_;
    std::optional<SingleInstanceClaim> adoptedClaim_;
    std::unique_ptr<ReopenDashboardService> reopenDashboardObserver_;
    std::unique_ptr<SystemSleepObserver> workspaceSleepObserver_;
    // Set at launch on a desktop without a tray, before the start-up task starts.
    bool openDashboardOnceStorageIsPrepared_ = false;
    // Where the dashboard stood in the instance this one relaunched; taken by its first opening.
    std::optional<DashboardPlacement> relaunchedDashboard_;
    bool handedOff_ = false;

    std::shared_ptr<AppServices> services_;
};

}  // namespace corvane
