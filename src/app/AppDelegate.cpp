#include "app/AppDelegate.hpp"

#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <tuple>

#include "BuildInfo.hpp"
#include "app/AboutWindowController.hpp"
#include "app/AppRelaunchPrompt.hpp"
#include "app/DashboardWindowController.hpp"
#include "app/DesktopPorts.hpp"
#include "automation/AutopilotService.hpp"
#include "automation/LocalHTTPAPISettings.hpp"
#include "core/common/Error.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/SessionBus.hpp"
#include "core/common/TestRun.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/keychain/LibsecretSecretStore.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "core/lifecycle/LaunchAtLoginController.hpp"
#include "core/lifecycle/ReopenDashboardService.hpp"
#include "core/lifecycle/SystemSleepObserver.hpp"
#include "core/localization/Localized.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "lifecycle/StartupRecoveryService.hpp"
#include "localapi/LocalAPIService.hpp"
#include "recording/EmbeddedAudioRecorder.hpp"
#include "summary/providers/CLISummaryProvider.hpp"
#include "transcription/FluidAudioSTTModelService.hpp"
#include "views/window/DashboardWarmUp.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;

constexpr std::string_view kApp = "App";
constexpr std::string_view kRecordingComponent = "Recording";
constexpr std::string_view kPermissions = "Permissions";

}  // namespace

AppDelegate::AppDelegate(AppEnvironment& environment) : AppDelegate(environment, Options{}) {}

AppDelegate::AppDelegate(AppEnvironment& environment, Options options)
    : environment_(environment), options_(std::move(options)) {
    lifeline_->delegate = this;
    AppServices::Reports reports;
    reports.applyState = weakly(
        [](AppDelegate& self, AppState state, std::uint64_t sequence) { self.apply(state, sequence); });
    reports.deliverUserNotification =
        weakly([](AppDelegate& self, const std::string& category, const std::string& title,
                  const std::string& body) { self.deliverUserNotification(category, title, body); });
    reports.didDeliverInAppNotification = weakly(
        [](AppDelegate& self, const InAppNotificationItem& item) { self.handleNewInAppNotification(item); });
    services_ = AppServices::make(environment_, options_.services, std::move(reports));
    launchAtLoginController_ = options_.launchAtLoginController ? options_.launchAtLoginController
                                                                : std::make_shared<LaunchAtLoginController>();
    if (!options_.arguments) {
        options_.arguments.emplace();
        for (const QString& argument : QCoreApplication::arguments())
            options_.arguments->push_back(argument.toStdString());
    }
}

AppDelegate::~AppDelegate() {
    dashboardWindowController_.reset();
    reopenDashboardObserver_.reset();
    workspaceSleepObserver_.reset();
    waitForBackgroundTasks();
    std::unique_lock gone(lifeline_->mutex);
    lifeline_->delegate = nullptr;
}

// --- start-up ---------------------------------------------------------------

bool AppDelegate::isRunningUnderTestRunner() {
    return isTestRun();
}

std::string AppDelegate::applicationVersion() {
    return build::kVersion.empty() ? std::string("unknown") : std::string(build::kVersion);
}

void AppDelegate::applicationDidFinishLaunching() {
    if (isRunningUnderTestRunner()) return;
    acquireSingleInstanceLock();
    if (handedOff_) return;
    // The start-up task's first secret waits for the connection to the secret store: it is
    // opened meanwhile, while the tray goes up and the storage is prepared.
    if (auto store = std::dynamic_pointer_cast<LibsecretSecretStore>(environment_.keychainStore()))
        runTask([store] { store->prewarm(); });
    menuContext_ = MenuBarContext{environment_.appState(), std::nullopt};
    menuBarManager_.install(menuContext_, *this);
    // Without a tray the window is the only way in; it opens once the storage folders exist,
    // since it reads the jobs and the meetings at once.
    openDashboardOnceStorageIsPrepared_ =
        !MenuBarManager::trayAvailable() || relaunchedDashboard_.has_value();
    // After the tray, so that the icon's request to dock does not wait for their bus
    // connections; both are still in place before the event loop runs.
    installReopenDashboardObserver();
    installSleepObserver();
    runTask([this] { runStartupSequence(); });
}

AppDelegate::SingleInstanceClaim AppDelegate::claimSingleInstance() {
    if (isRunningUnderTestRunner()) return {};
    return SingleInstanceClaim::claim();
}

void AppDelegate::acquireSingleInstanceLock() {
    SingleInstanceClaim claim = adoptedClaim_ ? std::move(*adoptedClaim_) : claimSingleInstance();
    adoptedClaim_.reset();
    if (claim.handedOff) {
        handedOff_ = true;
        terminate();
        return;
    }
    if (!claim.failure.empty()) log("Failed to acquire app lock: " + claim.failure, Level::error, kApp);
    singleInstanceLock_ = std::move(claim.lock);
    // A relaunch for a language change reopens the dashboard that was open, where it stood.
    if (claim.relaunchedDashboard)
        relaunchedDashboard_ = DashboardPlacement::fromText(*claim.relaunchedDashboard);
}

void AppDelegate::installReopenDashboardObserver() {
    if (!options_.listenOnBuses) return;
    auto observer = std::make_unique<ReopenDashboardService>(
        weakly([](AppDelegate& self) { self.onMainThread([&self] { self.presentDashboard(); }); }));
    try {
        observer->start();
        reopenDashboardObserver_ = std::move(observer);
    } catch (const std::exception& error) {
        log(std::string("Failed to listen for reopen requests: ") + error.what(), Level::warn, kApp);
    }
}

void AppDelegate::installSleepObserver() {
    if (!options_.listenOnBuses) return;
    auto observer = std::make_unique<SystemSleepObserver>(weakly([](AppDelegate& self) {
        // The sleep is not held up: the stop runs on its own task and may end after the wake.
        self.runTask([&self] { self.handleSystemWillSleep(); });
    }));
    try {
        observer->start();
        workspaceSleepObserver_ = std::move(observer);
    } catch (const std::exception& error) {
        log(std::string("Failed to watch for system sleep: ") + error.what(), Level::warn, kApp);
    }
}

void AppDelegate::runStartupSequence() {
    refreshPermissionAppState();
    LoggingService& logger = *environment_.loggingService();
    // A crash during a summary leaves the prompt, the whole transcript, in a private folder.
    if (const auto removed = CLISummaryProvider::removeLeftoverRunFolders(); removed > 0)
        log("Removed " + std::to_string(removed) + " folder(s) left by interrupted summary runs.",
            Level::info, "Summary");
    try {
        environment_.storageService()->prepareStorage(logger);
    } catch (const SettingsReadError&) {
        // The folders are there: only the settings' part waits for a start that can read them.
    } catch (const std::exception& error) {
        log(std::string("Failed to prepare storage: ") + error.what(), Level::error, "Storage");
        if (openDashboardOnceStorageIsPrepared_) onMainThread([this] { presentDashboard(); });
        log("Corvane started, version " + applicationVersion(), Level::info, kApp);
        return;
    }
    if (openDashboardOnceStorageIsPrepared_) onMainThread([this] { presentDashboard(); });
    const std::size_t jobCount = environment_.jobRepository()->load().size();
    AppSettings settings;
    bool read = true;
    try {
        settings = environment_.appSettingsStore()->loadForChange(logger);
        ensureLocalAPIKey(settings);
    } catch (const SettingsReadError&) {
        // The file stays for the next start; nothing is saved over settings nobody could read.
        // The start goes on with what every service gets meanwhile (the store said which).
        settings = environment_.appSettingsStore()->load(logger);
        read = false;
    }
    const auto api = localHTTPAPISettings(settings.automation);
    log(std::string(read ? "Loaded settings from ~/corvane/config/settings.json"
                         : "Settings not loaded: ~/corvane/config/settings.json cannot be read; in use") +
            " (locale=" + settings.application.locale + ", localHTTPAPIEnabled=" +
            (api.enabled ? "true" : "false") + ", localHTTPAPIPort=" + std::to_string(api.port) + ")",
        Level::info, "Settings");
    // A speech model nobody can put in place fails every transcription: say so at once.
    if (const auto missing = FluidAudioSTTModelService().status().unavailableDescription(); !missing.empty())
        log(missing + ".", Level::warn, "Transcription");
    log("Launch executable: " +
            (options_.arguments->empty() ? std::string("unknown") : options_.arguments->front()),
        Level::info, kApp);
    const bool hideDockIcon = settings.application.hideDockIcon;
    onMainThread([hideDockIcon] { DockIconController::apply(hideDockIcon); });
    try {
        launchAtLoginController_->setEnabled(settings.application.launchAtLogin);
    } catch (const std::exception& error) {
        log(std::string("Failed to apply launch-at-login setting: ") + error.what(), Level::warn, "Settings");
    }
    log("Loaded " + std::to_string(jobCount) + " job(s) from ~/corvane/state/jobs.json", Level::info,
        "Storage");
    resolveBundledCLIPaths();
    // Recovery runs every interrupted job to its end, which can take minutes: the API answers
    // meanwhile (those jobs show as processing) instead of leaving its clients unanswered.
    localAPIService()->start();
    startupRecoveryService()->recoverJobs();
    autopilotService()->start();
    const auto screenRecording =
        environment_.permissionService()->check(PermissionService::PermissionKind::screenRecording);
    log("Screen Recording status: " + std::string(rawValue(screenRecording)),
        screenRecording == PermissionService::PermissionStatus::granted ? Level::info : Level::warn,
        kPermissions);
    if (screenRecording == PermissionService::PermissionStatus::granted) prewarmRecordingCapture();
    log("Corvane started, version " + applicationVersion(), Level::info, kApp);
    // The dashboard's first opening would pay the interface's one-time set-up in the turn that
    // shows it, freezing the window for a good part of a second: it is paid now, in idle turns,
    // once the start's own work has had its time.
    onMainThread([] { warmUpDashboardWhenIdle(std::chrono::seconds(2)); });
}

void AppDelegate::prewarmRecordingCapture() {
    runTask([logger = environment_.loggingService()] {
        const auto started = std::chrono::steady_clock::now();
        try {
            EmbeddedAudioRecorder::prewarmSystemAudioCapture();
            const auto elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
            logger->log("Prewarmed system audio capture in " +
                            std::to_string(static_cast<long long>(elapsed.count())) + "ms.",
                        Level::debug, kRecordingComponent);
        } catch (const std::exception& error) {
            logger->log(std::string("Failed to prewarm system audio capture: ") + error.what(), Level::warn,
                        kRecordingComponent);
        }
    });
}

// --- services ---------------------------------------------------------------

// --- actions ----------------------------------------------------------------

void AppDelegate::startRecording() {
    services_->startRecording();
}

void AppDelegate::stopRecording() {
    services_->stopRecording();
}

void AppDelegate::forceStopCurrentRecording() {
    services_->forceStopRecording();
}

void AppDelegate::toggleMicrophonePause() {
    services_->toggleMicrophonePause();
}

void AppDelegate::disableAutoStopForCurrentMeeting() {
    services_->disableAutoStop();
}

void AppDelegate::openDashboard() {
    onMainThread([this] { presentDashboard(); });
}

void AppDelegate::openTodayFolder() {
    const fs::path folder = environment_.storageService()->meetingsDirectoryURL() /
                            formatTime(std::chrono::system_clock::now(), currentTimeZone(), "%Y-%m-%d");
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (options_.openFolder)
        options_.openFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void AppDelegate::openLogs() {
    const fs::path folder = currentHomeDirectoryOrWorkingDirectory() / "corvane" / "logs";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (options_.openFolder)
        options_.openFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void AppDelegate::openAbout() {
    AboutWindowController::shared().show(dashboardWindowController_ ? dashboardWindowController_->window()
                                                                    : nullptr);
}

void AppDelegate::quit() {
    // Settings edited in the dashboard and not saved are asked about, as closing its window does.
    if (dashboardWindowController_) {
        dashboardWindowController_->settleUnsavedSettings(weakly([](AppDelegate& self) { self.quitNow(); }));
        return;
    }
    quitNow();
}

void AppDelegate::quitNow() {
    // Its unsaved settings are settled: the window goes now, so that the application's closing
    // of its windows finds nothing left to ask about and no close to refuse.
    if (dashboardWindowController_) dashboardWindowController_->closeWithoutAsking();
    runTask([this] { autopilotService()->stop(); });
    // Nothing is waited for: a running
    // recording or job is taken up by start-up recovery at the next launch.
    terminate();
}

void AppDelegate::terminate() {
    if (options_.terminate) {
        options_.terminate();
        return;
    }
    // Queued, so that it also ends a loop that has not started yet.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// --- state, errors and notifications -------------------------------------------

void AppDelegate::apply(AppState state, std::uint64_t sequence) {
    const auto session = recordingAdapter()->currentSession();
    // Read after the decision numbered `sequence`: it holds that decision's devices or newer ones.
    const auto shown = services_->shownState();
    MenuBarContext context{session ? AppState::recording : state, session, shown.requiredDeviceMissing,
                           shown.microphoneMissing, shown.startingRecording};
    for (const CaptureTrack track : recordingAdapter()->tracksWithoutAudio())
        (track == CaptureTrack::microphone ? context.microphoneWithoutAudio
                                           : context.systemAudioWithoutAudio) = true;
    onMainThread([this, sequence, context = std::move(context)] {
        if (!environment_.setAppState(context.appState, sequence)) return;
        // Every look at the devices is reported, most of them changing nothing shown.
        const auto shownPart = [](const MenuBarContext& each) {
            return std::tuple(each.appState, each.currentSession.has_value(), each.requiredDeviceMissing,
                              each.microphoneMissing, each.startingRecording, each.microphoneWithoutAudio,
                              each.systemAudioWithoutAudio);
        };
        const bool changed = shownPart(context) != shownPart(menuContext_);
        menuContext_ = context;
        menuBarManager_.update(menuContext_, *this);
        // An open dashboard shows the change now, not at its next look.
        if (changed && dashboardWindowController_)
            dashboardWindowController_->viewModel().followAppStateChange();
    });
}

void AppDelegate::deliverUserNotification(const std::string& category, const std::string& title,
                                          const std::string& body) {
    const auto known = notificationCategoryFromRawValue(category);
    if (!known) return;
    notificationService()->notify(*known, title, body);
}

void AppDelegate::refreshPermissionAppState() {
    // The services tell a missing device themselves, here as whenever a later look finds one go.
    const auto [microphone, screenRecording] = services_->followRequiredPermissions();
    log("Permission status: microphone=" + std::string(rawValue(microphone)) +
            ", screenRecording=" + std::string(rawValue(screenRecording)),
        Level::info, kPermissions);
    services_->watchRequiredPermissions();
}

void AppDelegate::handleNewInAppNotification(const InAppNotificationItem&) {
    // Heard also while the services are being built (a file set aside before them is told about
    // as the notifications come up): asking for the recorder here would wait on its own making.
    // The UI thread knows from the tray's state whether a recording runs.
    onMainThread([this] {
        if (!menuContext_.currentSession) return;
        if (dashboardWindowController_ && dashboardWindowController_->window()->isVisible())
            QApplication::alert(dashboardWindowController_->window());
    });
}

void AppDelegate::presentDashboard() {
    if (dashboardWindowController_) {
        dashboardWindowController_->show();
        return;
    }
    dashboardWindowController_ = std::make_unique<DashboardWindowController>(
        std::make_unique<DashboardViewModel>(dashboardDependencies()), environment_.inAppNotificationStore(),
        weakly([](AppDelegate& self) {
            // Called from the closing window's own event.
            DashboardWindowController::dispose(std::move(self.dashboardWindowController_));
        }));
    dashboardWindowController_->setQuitAction(weakly([](AppDelegate& self) { self.quit(); }));
    if (relaunchedDashboard_) dashboardWindowController_->restore(*std::exchange(relaunchedDashboard_, {}));
    dashboardWindowController_->show();
}

DashboardDependencies AppDelegate::dashboardDependencies() {
    DashboardDependencies dependencies = makeDashboardDependencies(services_);
    useDesktopPorts(dependencies);
    dependencies.launchAtLoginController = launchAtLoginController_;
    // The new instance opens the dashboard where this one stood, on the pane it showed.
    // The view model asking belongs to the dashboard, which the delegate outlives.
    dependencies.offerRelaunchForLanguageChange = [this] {
        AppRelaunchPrompt::offerForLanguageChange({}, [this]() -> std::optional<std::string> {
            if (!dashboardWindowController_) return std::nullopt;
            return dashboardWindowController_->placement().toText();
        });
    };
    return dependencies;
}

// --- plumbing ----------------------------------------------------------------

void AppDelegate::onMainThread(std::function<void()> work) {
    mainThreadWork_->post(std::move(work));
}

void AppDelegate::runTask(std::function<void()> work) {
    services_->runTask(std::move(work));
}

void AppDelegate::waitForBackgroundTasks() {
    services_->waitForTasks();
}

void AppDelegate::log(const std::string& message, Level level, std::string_view component) const {
    environment_.loggingService()->log(message, level, component);
}

}  // namespace corvane
