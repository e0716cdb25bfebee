/*
 * Drives a real `AppDelegate` and `AppEnvironment` in a temporary home, with doubles for the
 * recorder, the permissions, the secret store and launch at login. A test stores what the delegate
 * should find, calls `make()`, triggers an action and then lets `settle()` bring the background
 * results to the UI thread before it looks. Outcomes are read from the log, the job repository,
 * the in-app notifications, the menu and the open dashboard, so that one action can be checked in
 * several places at once. The later tests cover start-up, recovery, quitting and relaunching, some
 * with a real event loop, a helper thread or a shell script in place of a tool.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/AppDelegate.hpp"
#include "app/DashboardWindowController.hpp"
#include "automation/AutomationActionHandler.hpp"
#include "automation/AutopilotService.hpp"
#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/SetAsideFiles.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/lifecycle/LaunchAtLoginController.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/permissions/PermissionPlatform.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "localapi/LocalAPIService.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingErrors.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "recording/WavFixture.hpp"
#include "support/ChildProcess.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/TestRun.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/StatusPill.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/panes/RecentMeetingRow.hpp"
#include "views/settings/SettingsSaveFooter.hpp"
#include "views/window/DashboardToolbar.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Registered while static variables are initialised, so that the environment's set-up runs before
// the first test. GoogleTest takes ownership of the pointer.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Answers the permission questions as the test says.
class FakePermissionPlatform : public PermissionPlatform {
  public:
    int captureDeviceAuthorizationStatus() override { return microphone; }
    // Asking does not change the answer: an undetermined microphone stays undetermined, and the
    // request succeeds only where access was authorized already.
    bool requestCaptureDeviceAccess() override { return microphone == captureAuthorized; }
    bool preflightScreenCaptureAccess() override { return screenRecording; }
    bool requestScreenCaptureAccess() override { return screenRecording; }
    int notificationAuthorizationStatus() override { return notificationsAuthorized; }
    bool requestNotificationAuthorization() override { return true; }

    // Atomic because a test changes them on its own thread while a permission check may be reading
    // them on another.
    std::atomic<int> microphone = captureAuthorized;
    std::atomic<bool> screenRecording = true;
};

class FakeLaunchAtLogin : public LaunchAtLoginControlling {
  public:
    void setEnabled(bool enabled) override {
        // Thrown before the request is noted, so `requested` lists only the calls that succeeded.
        if (fail) throw std::runtime_error("autostart folder is read-only");
        requested.push_back(enabled);
    }
    bool fail = false;
    std::vector<bool> requested;
};

// The environment exists from the start, but the delegate does not: a test can first change the
// platform, store settings or write files, and then call `make()`. Helpers that use `delegate`
// need that call to have happened.
class AppDelegateTest : public ::testing::Test {
  protected:
    AppDelegateTest() {
        AppEnvironment::Options options;
        options.homeDirectory = home.path();
        options.loggingService = log;
        options.permissionService = std::make_shared<PermissionService>(platform);
        options.keychainStore = secrets;
        environment = std::make_unique<AppEnvironment>(options);
    }
    // The delegate goes here, not with the members: `recorders`, `mutex` and the other fields
    // declared after it are destroyed before it, and its callbacks use them through `this`.
    // Background tasks end first, so that none of them starts a recording after the check for one.
    ~AppDelegateTest() override {
        if (delegate) {
            delegate->waitForBackgroundTasks();
            // Stopping without a session throws `NoActiveRecordingError`, which must not leave a
            // destructor, hence the look at the session first.
            if (const auto adapter = delegate->recordingAdapter(); adapter->currentSession()) adapter->stop();
            delegate.reset();
        }
    }

    // `quitsForReal`: the delegate ends the application's event loop as the app does, which
    // closes every window first.
    AppDelegate& make(bool quitsForReal = false) {
        AppDelegate::Options options;
        // Called when a recorder is needed, not in `make()`. A test may therefore set
        // `refusedStart` or `recorderStart` after the delegate exists, as long as it does so
        // before the start it wants to affect.
        options.services.recording.recorderFactory = [this](const MeetingPaths& paths) {
            auto recorder = std::make_shared<test::FakeRecorder>(paths, events);
            if (refusedStart) recorder->fail("start", refusedStart);
            recorder->onStart = recorderStart;
            recorders.push_back(recorder);
            return recorder;
        };
        options.services.deliver = [this](const std::string& title, const std::string& body) {
            // Guards the list against deliveries from different threads. Tests read it without the
            // lock, after `settle()` has let the tasks end.
            std::lock_guard lock(mutex);
            desktopNotifications.push_back(title + ": " + body);
        };
        // Replaced by a flag in most tests, since ending the application would affect the tests
        // that follow. Left unset, the delegate's own way of ending the event loop is what gets
        // tested.
        if (!quitsForReal) options.terminate = [this] { terminated = true; };
        options.openFolder = [this](const fs::path& folder) { opened.push_back(folder); };
        options.launchAtLoginController = launchAtLogin;
        options.arguments = std::vector<std::string>{};
        options.listenOnBuses = false;
        delegate = std::make_unique<AppDelegate>(*environment, options);
        return *delegate;
    }

    // Lets the background tasks end and the UI thread take their results.
    void settle() {
        // A result taken on the UI thread can start another background task, whose result then
        // needs the UI thread again. Three rounds cover such short chains; a longer chain would
        // need more.
        for (int round = 0; round < 3; ++round) {
            delegate->waitForBackgroundTasks();
            QCoreApplication::processEvents();
        }
    }
    // Gives "title: body" in the store's order, so a test can compare both the wording and the
    // number of notifications in one category.
    std::vector<std::string> inApp(const std::string& category) const {
        std::vector<std::string> bodies;
        for (const auto& item : environment->inAppNotificationStore()->notifications())
            if (item.category == category) bodies.push_back(item.title + ": " + item.body);
        return bodies;
    }
    std::vector<Job> jobs() const { return environment->jobRepository()->load(); }
    // The open dashboard's toolbar after a refresh made now; `settled`: once the services'
    // tasks have ended (a start held at its recorder keeps them busy).
    ToolbarState lookAtToolbar(bool settled = true) {
        if (settled) settle();
        DashboardWindowController& window = *delegate->dashboardWindowController();
        // The refresh needs this thread to deliver its results, so waiting has to go on processing
        // events; blocking on the future here could keep it from ever finishing.
        auto applied = window.viewModel().refresh();
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return applied.isFinished();
        }));
        // One more pass for whatever the finished refresh has queued, so that the toolbar holds
        // the new state when it is read.
        QCoreApplication::processEvents();
        return window.view().toolbar()->state();
    }
    // The microphone as the platform now answers, looked at again from the open dashboard.
    ToolbarState recheckMicrophone(int microphone) {
        // The platform's answer changes before the recheck starts, because the check would
        // otherwise read the old one. The wait ends when the section no longer reports a recheck,
        // and the toolbar is read after that.
        platform->microphone = microphone;
        DashboardViewModel& model = delegate->dashboardWindowController()->viewModel();
        model.permissions().recheckPermissions();
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !model.permissions().isRecheckingPermissions();
        }));
        return lookAtToolbar();
    }
    // A job the last run left unfinished, made `age` ago.
    static Job interruptedJob(const std::string& id, const char* status, const char* stage,
                              std::chrono::system_clock::duration age) {
        Job job;
        job.id = id;
        // The job's id doubles as its meeting id, which lets a test make the meeting folder from
        // the same value.
        job.meetingId = id;
        job.status = status;
        job.stage = stage;
        job.source = "manual";
        job.createdAt = job.updatedAt = std::chrono::system_clock::now() - age;
        return job;
    }
    // Makes the storage folders that a normal start would make, then empties the log so that tests
    // can compare exact lines without those of the preparation.
    void prepare() {
        environment->storageService()->prepareStorage(*log);
        log->clear();
    }
    // The dashboard, open with `edit` typed into its settings and `question` answering for the
    // user; a quit that goes through closes it.
    DashboardWindowController* openWithAnEdit(DashboardWindowController::UnsavedSettingsQuestion question,
                                              const std::function<void(SettingsWorkingCopy&)>& edit) {
        delegate->presentDashboard();
        DashboardWindowController* controller = delegate->dashboardWindowController();
        SettingsSection& settings = controller->viewModel().settings();
        // Waits up to 10 seconds, 1000 turns of 10 ms. The edit below is made on a copy of the
        // loaded settings, so it differs from what is stored in the edited fields alone.
        for (int i = 0; i < 1000 && settings.needsLoad(); ++i) QTest::qWait(10);
        EXPECT_FALSE(settings.needsLoad());
        controller->setUnsavedSettingsQuestion(std::move(question));
        SettingsWorkingCopy edited = settings.settingsCopy();
        edit(edited);
        settings.setSettingsCopy(edited);
        return controller;
    }
    // Turns the local API on at `port` with a key in the secret store; returns the key.
    std::string enableLocalAPI(std::uint16_t port) {
        // 64 characters from the hexadecimal digits, the same form as the keys the delegate
        // generates. Key and port are stored, not passed on, so the service finds them as it would
        // in a real start.
        const std::string key(64, 'a');
        test::storeAPIKey(*environment->appSettingsStore(), *secrets, key, port);
        return key;
    }

    // Declared first and so destroyed last: the log, the environment and the delegate all work in
    // this folder.
    test::TempDir home;
    std::shared_ptr<test::CapturingLog> log = std::make_shared<test::CapturingLog>(home.path() / "logs");
    std::shared_ptr<FakePermissionPlatform> platform = std::make_shared<FakePermissionPlatform>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakeLaunchAtLogin> launchAtLogin = std::make_shared<FakeLaunchAtLogin>();
    std::shared_ptr<test::EventLog> events = std::make_shared<test::EventLog>();
    // The delegate is made with a reference to the environment, which is why the environment is
    // declared before it.
    std::unique_ptr<AppEnvironment> environment;
    std::unique_ptr<AppDelegate> delegate;

    std::mutex mutex;
    // What every recorder's start fails with, when set.
    std::exception_ptr refusedStart;
    // Run inside every recorder's start (a test holds it there).
    std::function<void(const MeetingPaths&)> recorderStart;
    // Shared with the code under test, so a test can still count a recorder's calls after its
    // recording has ended. The size also tells whether a refused start got as far as making a
    // recorder.
    std::vector<std::shared_ptr<test::FakeRecorder>> recorders;
    std::vector<std::string> desktopNotifications;
    std::vector<fs::path> opened;
    std::atomic<bool> terminated = false;
};

// One failed action and what it should lead to. The error is a function, so the exception is made
// when the test runs and not while static data is set up.
struct ErrorCase {
    const char* name;
    const char* action;
    std::function<std::exception_ptr()> error;
    const char* logLine;
    bool notified;
    AppState stateAfter;  // from "processing"
};

// The fixture already derives from `::testing::Test`, so the parameter comes from
// `WithParamInterface`; `TestWithParam` would bring in a second `Test` base.
class ErrorTable : public AppDelegateTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTable, FailedActionsAreLoggedShownAndAppliedByTheTable) {
    const ErrorCase& c = GetParam();
    // The state is set to processing first because a change away from it is what the table would
    // catch. The log is cleared afterwards so that the error's line stands alone.
    make().services().reportServiceState(AppState::processing);
    settle();
    log->clear();

    delegate->services().handleRecordingActionError(c.error(), c.action);
    settle();

    EXPECT_THAT(log->lines(), ElementsAre(c.logLine));
    // The notification repeats the log line without its level and category. For "ERROR [Recording]
    // Failed to stop recording: disk full", the pointer moves from "]" two characters on, past the
    // space, to "Failed to stop recording: disk full".
    if (c.notified)
        EXPECT_THAT(inApp("recording_error"),
                    ElementsAre(std::string("Corvane: ") + (std::strchr(c.logLine, ']') + 2)));
    else
        EXPECT_THAT(environment->inAppNotificationStore()->notifications(), IsEmpty());
    EXPECT_THAT(desktopNotifications, IsEmpty());
    // The environment and the menu are checked separately, since the menu reads its own context
    // and could be left behind.
    EXPECT_EQ(environment->appState(), c.stateAfter);
    EXPECT_EQ(delegate->menuContext().appState, c.stateAfter);
}

// This and the two functions below wrap an error as a failed action would hand it over, already
// caught and without its original throw.
std::exception_ptr alreadyActive() {
    return std::make_exception_ptr(RecordingAlreadyActiveError());
}
std::exception_ptr noActive() {
    return std::make_exception_ptr(NoActiveRecordingError());
}
std::exception_ptr diskFull() {
    return std::make_exception_ptr(std::runtime_error("disk full"));
}

// The same error is judged by the action it came from. Without an active recording, a stop or
// force-stop just resets the display with a warning, while a microphone toggle counts as a failure
// the user is told of. A duplicate start is information and not an error.
INSTANTIATE_TEST_SUITE_P(
    Actions, ErrorTable,
    ::testing::Values(
        ErrorCase{
            "startDuplicate", "start", alreadyActive,
            "INFO [Recording] Start requested while recording is already active. Ignoring duplicate action.",
            false, AppState::processing},
        // A meeting processed stays shown whatever becomes of a recording beside it.
        ErrorCase{"startOther", "start", diskFull, "ERROR [Recording] Failed to start recording: disk full",
                  true, AppState::processing},
        ErrorCase{"stopNone", "stop", noActive,
                  "WARN [Recording] Stop requested but no active recording. Resetting UI.", false,
                  AppState::processing},
        ErrorCase{"forceStopNone", "force-stop", noActive,
                  "WARN [Recording] Stop requested but no active recording. Resetting UI.", false,
                  AppState::processing},
        ErrorCase{"stopOther", "stop", diskFull, "ERROR [Recording] Failed to stop recording: disk full",
                  true, AppState::processing},
        ErrorCase{
            "toggleNone", "toggle microphone pause", noActive,
            "ERROR [Recording] Failed to toggle microphone pause recording: There is no active recording "
            "session.",
            true, AppState::processing},
        ErrorCase{
            "disableAutoStop", "disable auto-stop",
            [] { return std::make_exception_ptr(NotCalendarRecordingError()); },
            "ERROR [Recording] Failed to disable auto-stop recording: Auto-stop can only be disabled for "
            "calendar recordings.",
            true, AppState::processing}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one recording through start, a competing report, a refused second start, pause, stop and
// pipeline, all on the same delegate. The steps build on each other, so their order matters.
TEST_F(AppDelegateTest, RecordingFromTheMenuShowsRecordingWhateverElseIsReported) {
    prepare();
    make().startRecording();
    settle();
    ASSERT_EQ(delegate->menuContext().appState, AppState::recording);
    ASSERT_TRUE(delegate->menuContext().currentSession);
    EXPECT_EQ(delegate->menuContext().currentSession->source, "manual");
    EXPECT_EQ(delegate->menuContext().currentSession->title, "Manual recording");
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].status, "recording");

    // An earlier meeting's pipeline going idle does not hide the recording.
    delegate->services().reportServiceState(AppState::idle);
    settle();
    // The idle report came through the same call the services use for the pipeline's state. While
    // a session is active, it must not win over the recording.
    EXPECT_EQ(environment->appState(), AppState::recording);

    // A second start is refused by the adapter and shown as recording again.
    delegate->startRecording();
    settle();
    // The number of jobs shows that the second start was refused before it stored anything; the
    // state alone would look the same either way.
    EXPECT_EQ(jobs().size(), 1u);
    EXPECT_THAT(log->lines(), Contains(HasSubstr("Start requested while recording is already active.")));

    // Pausing the microphone rebuilds the menu with the other title; resuming brings it back.
    delegate->toggleMicrophonePause();
    settle();
    EXPECT_TRUE(delegate->menuContext().currentSession->microphonePaused);
    // The menu is fetched anew for each look because it is rebuilt on a change. Index 3 is the
    // place of the pause entry while recording, so adding an entry above it means changing this
    // number.
    EXPECT_EQ(delegate->menuBarManager().menu()->actions().at(3)->text().toStdString(),
              "Disable Microphone Silence Recording");
    delegate->toggleMicrophonePause();
    settle();
    EXPECT_EQ(delegate->menuBarManager().menu()->actions().at(3)->text().toStdString(),
              "Enable Microphone Silence Recording");

    // Two quick stops: the second is only logged.
    log->clear();
    // No `settle()` between the two calls: the second has to arrive while the first is still in
    // progress. With a wait between them it would find no recording and log a different line.
    delegate->stopRecording();
    delegate->stopRecording();
    settle();
    EXPECT_THAT(
        log->containing("Stop requested while another stop request is already in progress."),
        ElementsAre("INFO [Recording] Stop requested while another stop request is already in progress. "
                    "Ignoring duplicate action."));
    // The log shows that the second request was recognised, the count that it never reached the
    // recorder.
    EXPECT_EQ(recorders.at(0)->count("stop"), 1);
    EXPECT_NE(jobs()[0].status, "recording");

    // The stopped recording went to the pipeline, whose reports end the recording state.
    delegate->pipelineOrchestrator()->waitForActiveJobs();
    // The pipeline's end alone is not enough, since its reports still have to reach the UI thread
    // before the menu's state changes.
    settle();
    EXPECT_TRUE(jobs()[0].isTerminal());
    EXPECT_FALSE(delegate->menuContext().currentSession);
    // The check is for a state other than recording, so it holds whether the pipeline succeeded or
    // failed; the job above just has to be finished.
    EXPECT_NE(delegate->menuContext().appState, AppState::recording);
}

// The first call is made with nothing recording and has to leave both the log and the state alone.
// The second part then shows that a force-stop ends the job as cancelled.
TEST_F(AppDelegateTest, ForceStopCancelsTheRecordingAndIsSilentWithoutOne) {
    prepare();
    make().forceStopCurrentRecording();
    settle();
    EXPECT_THAT(log->lines(), IsEmpty());
    EXPECT_EQ(delegate->menuContext().appState, AppState::idle);

    delegate->startRecording();
    settle();
    delegate->forceStopCurrentRecording();
    settle();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].status, "cancelled");
    EXPECT_FALSE(delegate->recordingAdapter()->currentSession());
}

TEST_F(AppDelegateTest, SleepStopsARunningRecordingAndIsSilentWithoutOne) {
    prepare();
    make().handleSystemWillSleep();
    // Checked straight after the call, without `settle()`: with nothing recording, the sleep
    // handler itself must write no line.
    EXPECT_THAT(log->lines(), IsEmpty());

    delegate->startRecording();
    settle();
    // Going to sleep counts as an ordinary stop and not as a cancellation, so the job is handed to
    // the pipeline and finishes there.
    delegate->handleSystemWillSleep();
    settle();
    EXPECT_THAT(log->lines(),
                Contains("WARN [Recording] System will sleep; stopping active recording before suspend."));
    delegate->pipelineOrchestrator()->waitForActiveJobs();
    EXPECT_TRUE(jobs()[0].isTerminal());
    EXPECT_FALSE(delegate->recordingAdapter()->currentSession());
}

// The tray, the dashboard, the local API and automation start and stop through the services'
// one recording control: while a recording runs each is refused a second one by the same rule,
// in its own words, and a stop by one leaves the others nothing to stop.
TEST_F(AppDelegateTest, EveryCallerIsRefusedASecondRecordingByTheOneControl) {
    prepare();
    const std::uint16_t port = test::freeLoopbackPort();
    // Stored before `make()` and the service's start, so that the listener comes up on this port
    // with this key.
    const std::string key = enableLocalAPI(port);
    make().localAPIService()->start();
    // Without a bound port the requests below would fail for a reason that has nothing to do with
    // recording, so the test ends here in that case.
    ASSERT_TRUE(delegate->localAPIService()->listener().boundPort());

    delegate->startRecording();
    settle();
    ASSERT_EQ(jobs().size(), 1u);
    const std::string jobId = jobs()[0].id;
    // Cleared once the first recording runs, so that the start messages found later come from the
    // refused attempts alone.
    log->clear();

    delegate->startRecording();
    delegate->dashboardDependencies().startRecordingAction();
    settle();
    const std::string answer = test::apiRequest(port, "POST", "/recording/start", key, "{}");
    AutomationActionHandler autopilot(delegate->services().recordingControl(), log);
    // The match is made up; no such window has to exist, because the handler is given the action
    // directly. It logs the refusal itself, so nothing is thrown here.
    autopilot.handle(AutomationAction{AutomationAction::StartWindowRecording{
        WindowObserverMatch{"rule", "Calls", "Calls", "Standup", 42}, AppSettings::defaultSettings()}});

    const std::string refusedStart =
        "INFO [Recording] Start requested while recording is already active. Ignoring duplicate action.";
    // Exactly two lines, one from the tray's start and one from the dashboard's. The API and the
    // automation report the same refusal in other ways, checked below.
    EXPECT_THAT(log->containing("Start requested"), ElementsAre(refusedStart, refusedStart));
    EXPECT_EQ(test::statusLineOf(answer), "HTTP/1.1 500 Internal Server Error") << answer;
    EXPECT_EQ(nlohmann::json::parse(test::bodyOf(answer))["error"]["message"],
              "A recording session is already active.");
    EXPECT_THAT(log->lines(), Contains("ERROR [Autopilot] Autopilot action failed: A recording session is "
                                       "already active."));
    EXPECT_EQ(jobs().size(), 1u);
    // One recorder for five start requests: the refused ones were turned away before the factory
    // was called.
    EXPECT_EQ(recorders.size(), 1u);
    EXPECT_EQ(environment->appState(), AppState::recording);

    // The API stops the tray's recording and hands it to the pipeline; the tray's stop then finds
    // nothing to stop.
    const std::string stopped = test::apiRequest(port, "POST", "/recording/stop", key, "{}");
    // The API answers with the id of the job the tray started, which shows that both work on the
    // same session.
    EXPECT_EQ(nlohmann::json::parse(test::bodyOf(stopped))["jobId"], jobId) << stopped;
    log->clear();
    delegate->stopRecording();
    settle();
    EXPECT_THAT(log->containing("Stop requested"),
                ElementsAre("WARN [Recording] Stop requested but no active recording. Resetting UI."));
    delegate->pipelineOrchestrator()->waitForActiveJobs();
    EXPECT_TRUE(jobs()[0].isTerminal());
    // Two callers asked for a stop, but the recorder was stopped once, by the API.
    EXPECT_EQ(recorders.at(0)->count("stop"), 1);
}

// A start refused over the local API or by automation leaves the application as the window's own
// refused Record does: nothing recording, the reason in the toolbar and the Status pane; the user,
// who did not ask for it, is also told on the desktop. The toolbar then follows the microphone as
// it goes and comes back, and the error of the refused start goes with its cause.
TEST_F(AppDelegateTest, ARefusedStartWhoeverAskedShowsWhyAndTheToolbarFollowsTheMicrophone) {
    // Puts the same failure through three callers and expects the same picture in the window and
    // the menu each time. What differs is how the user is told, so the notifications are checked
    // apart from the shared expectations.
    prepare();
    const std::uint16_t port = test::freeLoopbackPort();
    const std::string key = enableLocalAPI(port);
    const std::string reason = "No audio input source is available for the microphone.";
    // Every recorder made from now on fails its start with this error. The reason is compared word
    // for word later, so it is kept in one variable.
    refusedStart = std::make_exception_ptr(std::runtime_error(reason));
    make().localAPIService()->start();
    delegate->presentDashboard();
    DashboardWindowController& window = *delegate->dashboardWindowController();
    DashboardToolbar& toolbar = *window.view().toolbar();
    const auto look = [&] { return lookAtToolbar(); };
    // Takes a fresh look first, since the window learns of a refusal by others through its
    // refresh. `who` names the caller in a failure message, as the same checks run three times.
    const auto expectRefused = [&](const std::string& who) {
        const ToolbarState state = look();
        EXPECT_EQ(state.effectiveAppState, AppState::error) << who;
        EXPECT_TRUE(state.canStartRecording) << who;
        EXPECT_FALSE(state.needsPermissionSetup) << who;
        EXPECT_EQ(toolbar.subtitleLabel()->text().toStdString(), "Error \u00B7 " + reason) << who;
        EXPECT_EQ(window.viewModel().activity().startFailure(), reason) << who;
        // An assertion and not an expectation, because the next line dereferences the optional. No
        // stored job stands behind this activity: the list of jobs is still empty at the end.
        ASSERT_TRUE(window.viewModel().activity().currentActivity()) << who;
        EXPECT_TRUE(window.viewModel().activity().currentActivity()->isRuntime()) << who;
        EXPECT_EQ(delegate->menuContext().appState, AppState::error) << who;
        EXPECT_FALSE(delegate->menuContext().currentSession) << who;
    };
    const std::string told = "Corvane: Failed to start recording: " + reason;

    const std::string answer = test::apiRequest(port, "POST", "/recording/start", key, "{}");
    EXPECT_EQ(test::statusLineOf(answer), "HTTP/1.1 500 Internal Server Error") << answer;
    expectRefused("the local API");
    AutomationActionHandler autopilot(delegate->services().recordingControl(), log);
    autopilot.handle(AutomationAction{AutomationAction::StartWindowRecording{
        WindowObserverMatch{"rule", "Calls", "Calls", "Standup", 42}, AppSettings::defaultSettings()}});
    expectRefused("automation");
    // One message per outside caller, with the same text, so a caller that stays silent or tells
    // twice shows up in the count.
    EXPECT_THAT(desktopNotifications, ElementsAre(told, told));
    // The list may keep one of the two while the first is unread.
    EXPECT_THAT(inApp("recording_interrupted"), AllOf(Not(IsEmpty()), Each(told)));
    // The window's own Record is told in the window and the notification list.
    window.viewModel().startRecording();
    expectRefused("the window");
    // Still two: the window's own start added nothing on the desktop, because the user is looking
    // at the window already.
    EXPECT_EQ(desktopNotifications.size(), 2u);
    EXPECT_THAT(inApp("recording_error"), ElementsAre(told));
    // After three refused starts no job remains, so the meetings list gains no entries for
    // recordings that never began.
    EXPECT_THAT(jobs(), IsEmpty());

    const auto recheck = [&](int microphone) { return recheckMicrophone(microphone); };
    // The same denied answer from the platform gives three effects: the setup is asked for,
    // starting is off and the button follows. The button is checked on the widget, as a correct
    // state could still be drawn wrongly.
    const auto expectPermissionsNeeded = [&](const ToolbarState& state) {
        EXPECT_TRUE(state.needsPermissionSetup);
        EXPECT_FALSE(state.canStartRecording);
        EXPECT_FALSE(toolbar.recordButton()->isEnabled());
        // The microphone is missing, not a permission: the toolbar says so.
        EXPECT_EQ(toolbar.subtitleLabel()->text(), "No microphone found: plug one in or choose an input.");
    };
    // Idle has to mean that the old failure is gone as well; otherwise the reason of the refused
    // start would come back with the next refresh.
    const auto expectIdle = [&](const ToolbarState& state) {
        EXPECT_EQ(state.effectiveAppState, AppState::idle);
        EXPECT_TRUE(state.canStartRecording);
        EXPECT_EQ(toolbar.subtitleLabel()->text(), "No active job.");
        EXPECT_FALSE(window.viewModel().activity().startFailure());
        EXPECT_EQ(delegate->menuContext().appState, AppState::idle);
    };
    // Runs from error to missing microphone to idle. Coming back does not return to the error,
    // since its cause has gone.
    expectPermissionsNeeded(recheck(PermissionPlatform::captureDenied));
    expectIdle(recheck(PermissionPlatform::captureAuthorized));
    // From idle too, and the tray's state with it.
    expectPermissionsNeeded(recheck(PermissionPlatform::captureDenied));
    // Checked in the second round, which starts from idle, where no error state could hide the
    // change in the tray.
    EXPECT_EQ(delegate->menuContext().appState, AppState::needsPermissions);
    expectIdle(recheck(PermissionPlatform::captureAuthorized));
}

// A start that takes a moment shows as starting, never as a recording, until its recorder runs.
// Beside a meeting processed, the processing stays shown throughout: a refused start says why in
// the toolbar, a microphone that goes is said there, told once in the notification list and no
// Record is offered, and its return leaves the meeting shown as processing with Record back.
TEST_F(AppDelegateTest, AMeetingProcessedStaysShownThroughAStartAndTheMicrophoneGoing) {
    prepare();
    make();
    // The job in the repository gives the window its meeting, stage and summary, while the report
    // below gives the application its state. Both are needed for a meeting that looks as if it
    // were being processed.
    Job processed =
        interruptedJob("job-processed", "processing", "transcribing_mic", std::chrono::minutes(2));
    environment->jobRepository()->upsert(processed);
    delegate->services().reportServiceState(AppState::processing);
    delegate->presentDashboard();
    DashboardWindowController& window = *delegate->dashboardWindowController();
    DashboardToolbar& toolbar = *window.view().toolbar();
    const auto look = [&] { return lookAtToolbar(); };
    const auto subtitle = [&] { return toolbar.subtitleLabel()->text().toStdString(); };
    // Checks the state, the drawn pill, the stop button and the menu together. The stop button
    // stays off because there is a meeting in work but no recording to stop.
    const auto expectProcessingShown = [&](const ToolbarState& state, const char* when) {
        EXPECT_EQ(state.effectiveAppState, AppState::processing) << when;
        EXPECT_EQ(toolbar.statusPill()->text(), "Processing") << when;
        EXPECT_FALSE(toolbar.stopButton()->isEnabled()) << when;
        EXPECT_EQ(delegate->menuContext().appState, AppState::processing) << when;
    };

    // A handshake between two threads: the recorder sets `held` when its start has been reached
    // and then waits in steps of 5 ms until the test sets `release`.
    std::atomic<bool> held = false;
    std::atomic<bool> release = false;
    recorderStart = [&](const MeetingPaths&) {
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    window.viewModel().startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return held.load(); }));
    // Passes false because `settle()` would wait for the held start, which ends only when this
    // thread sets `release`, so neither would go on.
    ToolbarState state = lookAtToolbar(false);
    EXPECT_TRUE(state.isStartingRecording);
    expectProcessingShown(state, "while the recorder starts");
    // The start takes the subtitle over from the meeting's stage, while the pill goes on saying
    // "Processing".
    EXPECT_EQ(subtitle(), "Starting recording");
    EXPECT_FALSE(toolbar.recordButton()->isEnabled());
    release = true;
    // An ordinary look now, as the released start can finish. Only here, with its recorder
    // running, does the state turn to recording.
    state = look();
    EXPECT_FALSE(state.isStartingRecording);
    EXPECT_EQ(state.effectiveAppState, AppState::recording);
    EXPECT_TRUE(toolbar.stopButton()->isEnabled());
    // Cleared so that later recorders do not run the hook, which refers to local variables of this
    // test.
    recorderStart = nullptr;
    // Cancelled straight at the adapter, with the job id of its session. The session is there
    // because the state was recording just before.
    delegate->recordingAdapter()->cancel(delegate->recordingAdapter()->currentSession()->jobId);
    expectProcessingShown(look(), "after the recording was thrown away");

    const std::string reason = "No audio input source is available for the microphone.";
    refusedStart = std::make_exception_ptr(std::runtime_error(reason));
    window.viewModel().startRecording();
    state = look();
    expectProcessingShown(state, "after a refused start");
    // The reason stands alone here, without the "Error" prefix an otherwise idle application
    // shows, because the state is processing and the pill keeps saying so.
    EXPECT_EQ(subtitle(), reason);
    EXPECT_THAT(inApp("recording_error"), ElementsAre("Corvane: Failed to start recording: " + reason));

    const std::string microphoneNote = "No microphone found: plug one in or choose an input.";
    const auto recheck = [&](int microphone) { return recheckMicrophone(microphone); };
    state = recheck(PermissionPlatform::captureDenied);
    expectProcessingShown(state, "with the microphone gone");
    EXPECT_EQ(subtitle(), microphoneNote);
    EXPECT_FALSE(toolbar.recordButton()->isEnabled());
    // The list holds the note once although several refreshes have run since the microphone went.
    EXPECT_THAT(inApp("permissions_error"), ElementsAre("Corvane: " + microphoneNote));
    // Told once while it stays away, read or not.
    environment->inAppNotificationStore()->markAllAsRead();
    recheck(PermissionPlatform::captureDenied);
    // Reading the notification does not make the missing microphone new. A rule that looked at
    // unread entries alone would add a second one here.
    EXPECT_EQ(inApp("permissions_error").size(), 1u);

    state = recheck(PermissionPlatform::captureAuthorized);
    expectProcessingShown(state, "with the microphone back");
    // With the microphone back, the subtitle returns to the meeting's own stage. The refused
    // start's reason must not reappear, which the check on `startFailure()` below confirms.
    EXPECT_EQ(subtitle(), "Transcribing microphone \u00B7 Processing");
    EXPECT_TRUE(toolbar.recordButton()->isEnabled());
    EXPECT_FALSE(window.viewModel().activity().startFailure());
    // Gone again: told again.
    recheck(PermissionPlatform::captureDenied);
    // Two in total: the one read earlier still counts, and the microphone's return in between made
    // its second loss a new event.
    EXPECT_EQ(inApp("permissions_error").size(), 2u);
}

// Two platform answers and the result expected from them. `notifications` is the whole list for
// the category, so an empty one means that nothing may be told.
struct PermissionCase {
    const char* name;
    int microphone;
    bool screenRecording;
    std::vector<std::string> notifications;
    AppState state;
};

class PermissionTable : public AppDelegateTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionTable, DeniedPermissionsAreNotifiedOnceAndSetTheState) {
    const PermissionCase& c = GetParam();
    platform->microphone = c.microphone;
    platform->screenRecording = c.screenRecording;
    // Refreshed twice in a row on purpose: the expected lists hold one entry at most, so a repeat
    // of the message would fail the comparison.
    make().refreshPermissionAppState();
    delegate->refreshPermissionAppState();
    settle();
    EXPECT_EQ(inApp("permissions_error"), c.notifications);
    EXPECT_EQ(environment->appState(), c.state);
    EXPECT_THAT(desktopNotifications, IsEmpty());
}

// Two denied permissions share one notification, with their sentences joined. An undetermined
// microphone is not a denied one: nothing is told and the state stays idle, as when access is
// granted.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PermissionTable,
    ::testing::Values(
        PermissionCase{"bothDenied",
                       PermissionPlatform::captureDenied,
                       false,
                       {"Corvane: No microphone found: plug one in or choose an input. Screen Recording "
                        "permission is denied."},
                       AppState::needsPermissions},
        PermissionCase{"microphoneDenied",
                       PermissionPlatform::captureDenied,
                       true,
                       {"Corvane: No microphone found: plug one in or choose an input."},
                       AppState::needsPermissions},
        PermissionCase{"screenRecordingDenied",
                       PermissionPlatform::captureAuthorized,
                       false,
                       {"Corvane: Screen Recording permission is denied."},
                       AppState::needsPermissions},
        PermissionCase{
            "microphoneUndetermined", PermissionPlatform::captureNotDetermined, true, {}, AppState::idle},
        PermissionCase{"granted", PermissionPlatform::captureAuthorized, true, {}, AppState::idle}),
    [](const auto& info) { return std::string(info.param.name); });

// The first category resembles a real one but is unknown, and is dropped without a trace in the
// list. The second passes with its title and text unchanged.
TEST_F(AppDelegateTest, PipelineNotificationsPassOnlyKnownCategories) {
    make().deliverUserNotification("summary_is_here", "Corvane", "x");
    EXPECT_THAT(environment->inAppNotificationStore()->notifications(), IsEmpty());
    delegate->deliverUserNotification("summary_ready", "Corvane", "Brief ready");
    EXPECT_THAT(inApp("summary_ready"), ElementsAre("Corvane: Brief ready"));
}

TEST_F(AppDelegateTest, LocalAPIKeyIsMadeWhenItsSecretIsGoneAndKeptWhenPresent) {
    AppSettings settings = AppSettings::defaultSettings();
    auto api = localHTTPAPISettings(settings.automation);
    api.apiKeyKeychainRef = "stale-ref";
    setLocalHTTPAPISettings(settings.automation, api);
    // The settings are changed in place as well as saved, so the caller goes on with the new
    // reference. "stale-ref" has no entry in the secret store, which is what makes the delegate
    // generate a key.
    make().ensureLocalAPIKey(settings);

    const auto reference = localHTTPAPISettings(settings.automation).apiKeyKeychainRef;
    ASSERT_TRUE(reference);
    EXPECT_NE(*reference, "stale-ref");
    // 36 characters is the length of a UUID in text form, 32 digits and 4 hyphens. The key itself,
    // 64 hexadecimal digits, stands for 32 bytes.
    EXPECT_EQ(reference->size(), 36u);
    const auto key = secrets->load(*reference);
    ASSERT_TRUE(key);
    EXPECT_THAT(*key, ::testing::MatchesRegex("[0-9a-f]{64}"));
    // Read back through a second store on the same folder, which shows that the reference reached
    // the disk and not just the object in memory.
    EXPECT_EQ(
        localHTTPAPISettings(AppSettingsStore(home.path()).loadSynchronously().automation).apiKeyKeychainRef,
        reference);
    EXPECT_THAT(log->lines(), ElementsAre("INFO [App] Generated local API key on first launch."));

    log->clear();
    // The second call finds the secret behind the reference, so it must neither replace the key
    // nor write a line. A new key at every start would lock out clients that hold the old one.
    delegate->ensureLocalAPIKey(settings);
    EXPECT_EQ(localHTTPAPISettings(settings.automation).apiKeyKeychainRef, reference);
    EXPECT_THAT(log->lines(), IsEmpty());
}

TEST_F(AppDelegateTest, LocalAPIKeyThatCannotBeStoredLeavesTheSettingsAsTheyWere) {
    AppSettings settings = AppSettings::defaultSettings();
    secrets->failSavesWith(-25308);
    make().ensureLocalAPIKey(settings);
    // No reference is left behind, since it would point to a key that was never stored.
    EXPECT_EQ(localHTTPAPISettings(settings.automation).apiKeyKeychainRef, std::nullopt);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_THAT(log->lines()[0],
                HasSubstr("ERROR [App] Failed to save generated local API key to keychain: "));
}

TEST_F(AppDelegateTest, ToolLinesReportSizeExecutableFlagAndSource) {
    test::TempDir tools;
    // The sizes are chosen for the rounding: 1023 bytes are reported as 0KB and 2048 as 2KB, so
    // kilobytes are whole units of 1024, rounded down.
    std::ofstream(tools.path() / "stt") << std::string(1023, 'x');
    std::ofstream(tools.path() / "ffmpeg") << std::string(2048, 'x');
    fs::permissions(tools.path() / "ffmpeg", fs::perms::owner_all);
    // Read and write without execute, so `stt` is found but cannot be run, which turns its line
    // into a warning.
    fs::permissions(tools.path() / "stt", fs::perms::owner_read | fs::perms::owner_write);
    test::ScopedEnvironment variables(
        std::map<std::string, std::string>{{"CORVANE_CLI_DIR", tools.path().string()}});

    make().resolveBundledCLIPaths();

    const std::string dir = tools.path().string();
    // The filter ": " plus the folder selects the lines of the tools. The source line has "="
    // before the folder, so it is left out and checked by itself below.
    EXPECT_THAT(log->containing(": " + dir),
                ElementsAre("WARN [CLIPathResolver] stt: " + dir + "/stt [0KB, executable=false]",
                            "INFO [CLIPathResolver] ffmpeg: " + dir + "/ffmpeg [2KB, executable=true]"));
    EXPECT_THAT(log->lines().back(), "INFO [CLIPathResolver] CLI source: env CORVANE_CLI_DIR=" + dir);

    log->clear();
    variables.set("CORVANE_CLI_DIR", "");
    // Points the search path at a folder that does not exist, so a copy of ffmpeg installed on the
    // test machine cannot be found.
    variables.set("PATH", "/nonexistent");
    delegate->resolveBundledCLIPaths();
    EXPECT_THAT(log->lines(),
                Contains("ERROR [CLIPathResolver] ffmpeg: NOT FOUND — CLI binary 'ffmpeg' was not found."));
    EXPECT_EQ(log->lines().back(), "INFO [CLIPathResolver] CLI source: env CORVANE_CLI_DIR=");
}

TEST_F(AppDelegateTest, StartupLogsInOrderAndRecoversInterruptedRecordings) {
    prepare();
    const Job cutShort = interruptedJob("rec1", "recording", "recording", std::chrono::hours(1));
    environment->jobRepository()->upsert(cutShort);
    // The recording a quit cut short: its folder still named as in progress, its tracks kept.
    const MeetingPaths paths = environment->storageService()->createMeetingFolder("rec1", cutShort.createdAt);
    // The recording's temporary folder and one track, as a process that ended in mid-recording
    // would leave them. The text is no real audio; it only has to be there to be kept.
    fs::create_directories(paths.tmpURL);
    std::ofstream(paths.micWavURL) << "audio";
    // A denied permission and a failing launch-at-login setting are added so that the order is
    // checked with problems on the way: neither may end the start-up.
    platform->screenRecording = false;
    launchAtLogin->fail = true;

    make().runStartupSequence();
    settle();

    std::vector<std::string> order;
    // Keeps the log's own order and skips lines without a marker, so further log lines do not
    // break the test, whereas a missing, repeated or moved step does.
    for (const auto& line : log->lines())
        for (const char* marker : {"Permission status:", "Loaded settings from",
                                   "Launch executable:", "Failed to apply launch-at-login", "Loaded 1 job(s)",
                                   "CLI source:", "Marked interrupted recording job rec1",
                                   "Screen Recording status:", "Corvane started, version"})
            if (line.find(marker) != std::string::npos) order.push_back(marker);
    EXPECT_THAT(order, ElementsAre("Permission status:", "Loaded settings from",
                                   "Launch executable:", "Failed to apply launch-at-login", "Loaded 1 job(s)",
                                   "CLI source:", "Marked interrupted recording job rec1",
                                   "Screen Recording status:", "Corvane started, version"));
    EXPECT_THAT(log->lines(), Contains("INFO [App] Launch executable: unknown"));
    EXPECT_THAT(log->lines(), Contains("WARN [Permissions] Screen Recording status: denied"));
    // Nothing is announced as prewarmed during the start.
    EXPECT_THAT(log->lines(), Not(Contains(HasSubstr("Prewarmed"))));
    EXPECT_EQ(log->lines().back(),
              "INFO [App] Corvane started, version " + AppDelegate::applicationVersion());
    // In the in-app list only, never on the desktop.
    EXPECT_THAT(inApp("recording_interrupted"),
                ElementsAre("Corvane: Recovery found 1 interrupted recording. Its audio is kept in " +
                            paths.folderURL.string() + "; the meetings list shows it as interrupted."));
    EXPECT_THAT(desktopNotifications, IsEmpty());
    // The denied screen recording decides the state after the start, and the recovered job does
    // not hide it.
    EXPECT_EQ(environment->appState(), AppState::needsPermissions);

    // The meetings list shows it, failed, like any other meeting.
    delegate->presentDashboard();
    DashboardWindowController* controller = delegate->dashboardWindowController();
    controller->view().navigation().selectPane(DashboardPane::meetings);
    std::vector<RecentMeetingRow*> rows;
    // Collected again on every try because the pane may replace its rows. `isVisibleTo` leaves out
    // rows that are hidden, or inside a hidden part of the window.
    const auto rowsShown = [&] {
        rows.clear();
        for (RecentMeetingRow* row : controller->window()->findChildren<RecentMeetingRow*>())
            if (row->isVisibleTo(controller->window())) rows.push_back(row);
        return !rows.empty();
    };
    // The list is filled in the background, so the test looks up to 300 times with 10 ms between,
    // about 3 seconds.
    for (int i = 0; i < 300 && !rowsShown(); ++i) QTest::qWait(10);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]->meeting().folderURL, paths.folderURL);
    EXPECT_EQ(rows[0]->meeting().status, "interrupted");
    // An interrupted meeting is finished business: the row must not look as if work on it were
    // going on.
    EXPECT_FALSE(rows[0]->isBusy());
}

// A settings file set aside before the services exist (a flat one copied into a home that has
// started before) is told about as the notifications come up, inside the making of the recorder:
// the telling must not wait for the recorder, or the start hangs.
TEST_F(AppDelegateTest, AFileSetAsideBeforeTheServicesIsToldWithoutHangingTheStart) {
    prepare();
    setSetAsideFileHandler(nullptr);  // earlier tests' services are gone
    // A proper save first, so that the folder exists and counts as one that has started before.
    // The flat content then replaces the file.
    environment->appSettingsStore()->save(AppSettings::defaultSettings());
    std::ofstream(home.path() / "corvane" / "config" / "settings.json") << R"({"storageRoot": "~/old"})";
    // As the environment's first load does, before any service exists.
    EXPECT_EQ(AppSettingsStore(home.path()).loadSynchronously(), AppSettings::defaultSettings());
    make();
    // Built on another thread so that a deadlock shows as a timeout here and does not freeze the
    // whole test run.
    auto built = std::async(std::launch::async, [this] { return delegate->recordingAdapter() != nullptr; });
    // Ten seconds are far more than the making takes. After a timeout the test cannot simply
    // return, because the destructor of a future from `std::async` waits for its task.
    if (built.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the recorder waits on its own making";
        std::_Exit(1);  // the blocked thread can be neither joined nor ended
    }
    EXPECT_TRUE(built.get());
    settle();
    // Exactly one, so the early event was neither lost nor told twice. The text names the file
    // under its new name.
    ASSERT_EQ(environment->inAppNotificationStore()->notifications().size(), 1U);
    EXPECT_THAT(environment->inAppNotificationStore()->notifications().front().body,
                HasSubstr("settings.legacy-"));
}

// Recovery resumes a job through its whole pipeline; the API answers meanwhile and shows it.
TEST_F(AppDelegateTest, TheLocalAPIAnswersWhileRecoveryResumesAJob) {
    prepare();
    const std::uint16_t port = test::freeLoopbackPort();
    const std::string key = enableLocalAPI(port);

    // Left in a processing stage and not in recording, so the recovery resumes it and does not
    // mark it as interrupted.
    const Job interrupted =
        interruptedJob("resumed1", "processing", "transcribing_system", std::chrono::minutes(5));
    const auto paths =
        environment->storageService()->createMeetingFolder(interrupted.id, interrupted.createdAt);
    // Two real tracks of 2 seconds, so the resumed job has audio to hand to the speech-to-text
    // tool.
    test::writeTone(paths.systemWavURL, 2.0);
    test::writeTone(paths.micWavURL, 2.0);
    environment->jobRepository()->upsert(interrupted);

    // The speech-to-text tool holds the resumed job until the test lets it go.
    test::TempDir tools;
    const fs::path started = tools.path() / "started";
    const fs::path release = tools.path() / "release";
    // The script reports its start through one file and then looks for the other, 600 times with
    // 0.1 seconds between, so it ends by itself after about a minute. It exits with 1 in either
    // case; the test asks what the API says before that.
    std::ofstream(tools.path() / "stt")
        << "#!/bin/sh\ntouch '" << started.string() << "'\nfor i in $(seq 600); do [ -e '" << release.string()
        << "' ] && exit 1; sleep 0.1; done\nexit 1\n";
    fs::permissions(tools.path() / "stt", fs::perms::owner_all);
    test::ScopedEnvironment variables(
        std::map<std::string, std::string>{{"CORVANE_CLI_DIR", tools.path().string()}});

    make();
    // Runs on its own thread because the start-up does not return while the tool is held, and this
    // thread has to send the request meanwhile.
    std::thread startup([this] { delegate->runStartupSequence(); });
    const bool held = test::waitUntil([&] { return fs::exists(started); }, std::chrono::seconds(30));
    std::string answer;
    if (held) answer = test::apiRequest(port, "GET", "/jobs/resumed1", key);
    // Written whether or not the tool was reached. Without it, the join below would have to wait
    // until the script gives up.
    std::ofstream(release) << "go";
    startup.join();
    settle();

    // The assertions come after the join: an early return with the thread still joinable would end
    // the whole process through `std::terminate`.
    ASSERT_TRUE(held) << ::testing::PrintToString(log->lines());
    ASSERT_EQ(test::statusLineOf(answer), "HTTP/1.1 200 OK") << answer;
    EXPECT_EQ(nlohmann::json::parse(test::bodyOf(answer))["status"], "processing") << answer;
}

// Folders that summary runs of a crashed instance left (the prompt holds the transcript) go at
// the start; a folder a live run holds, other names, and links stay.
TEST_F(AppDelegateTest, StartRemovesTheFoldersOfCrashedSummaryRunsOnly) {
    test::TempDir runtime;
    test::TempDir temporary;
    test::TempDir elsewhere;
    test::ScopedEnvironment variables(std::map<std::string, std::string>{
        {"XDG_RUNTIME_DIR", runtime.path().string()}, {"TMPDIR", temporary.path().string()}});
    // Makes a folder with one file in it, so that removal has to deal with content, and returns
    // the path for the checks below.
    const auto folderWith = [](const fs::path& folder, const char* file) {
        fs::create_directories(folder);
        std::ofstream(folder / file) << "Alice: the whole transcript";
        return folder;
    };
    const fs::path crashed =
        folderWith(runtime.path() / "corvane-summary-cli-Ab12Cd", "corvane-summary-cli-1.txt");
    const fs::path crashedInTemporary = folderWith(temporary.path() / "corvane-summary-cli-Xy34Zw", "p.txt");
    const fs::path opencode = folderWith(temporary.path() / "corvane-opencode-5B1F", "agent.md");
    const fs::path live =
        folderWith(runtime.path() / "corvane-summary-cli-Live01", "corvane-summary-cli-2.txt");
    // Stands in the same runtime folder and shares the "corvane-" beginning, but is no summary
    // folder, so a pattern that is too wide would remove it.
    const fs::path other = folderWith(runtime.path() / "corvane-session-Qw56Er", "bus");
    const fs::path target = folderWith(elsewhere.path() / "kept", "keep.txt");
    // A link under a matching name to a folder elsewhere. Following it would delete the target's
    // content, which is why the target is checked and not the link.
    fs::create_directory_symlink(target, runtime.path() / "corvane-summary-cli-Link01");
    // The lock is what marks a run as live. `flock` belongs to the open file description, so the
    // start-up's own attempt is refused even though it comes from the same process. The descriptor
    // has to stay open until the start-up has settled.
    const int hold = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(hold, 0);
    ASSERT_EQ(::flock(hold, LOCK_EX), 0);

    make().runStartupSequence();
    settle();
    ::close(hold);

    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(crashedInTemporary));
    EXPECT_FALSE(fs::exists(opencode));
    EXPECT_TRUE(fs::exists(live / "corvane-summary-cli-2.txt"));
    EXPECT_TRUE(fs::exists(other / "bus"));
    EXPECT_TRUE(fs::exists(target / "keep.txt"));
    // The three are both crashed summary folders and the opencode one. Live, foreign and linked
    // folders are not counted.
    EXPECT_THAT(log->lines(),
                Contains("INFO [Summary] Removed 3 folder(s) left by interrupted summary runs."));
}

// A plain file takes the place of the storage root, so the folders below it cannot be made.
TEST_F(AppDelegateTest, StartupStopsAfterAFailedStoragePreparation) {
    std::ofstream(home.path() / "corvane") << "a file where the storage root belongs";
    make().runStartupSequence();
    settle();
    const auto lines = log->lines();
    // Guards the index two from the end, which would wrap around on a shorter list.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2], HasSubstr("ERROR [Storage] Failed to prepare storage: "));
    EXPECT_EQ(lines.back(), "INFO [App] Corvane started, version " + AppDelegate::applicationVersion());
    // Settings and tools are left out once the storage has failed, yet the closing line about the
    // start is still written.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Loaded settings"))));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("CLI source"))));
}

// The marker has to exist before the launch is called. The lock file, the menu and the log are
// three effects of a normal launch, and none of them may appear.
TEST_F(AppDelegateTest, ATestRunKeepsLaunchingFromDoingAnything) {
    test::ScopedTestRun testRun;
    make().applicationDidFinishLaunching();
    settle();
    EXPECT_FALSE(fs::exists(home.path() / "corvane" / ".app.lock"));
    EXPECT_EQ(delegate->menuBarManager().menu(), nullptr);
    EXPECT_THAT(log->lines(), IsEmpty());
}

TEST_F(AppDelegateTest, ASecondInstanceHandsOffAndEndsBeforeInstallingAnything) {
    // The test plays the first instance and keeps the lock in `held` until the end, so the
    // delegate's own attempt has to fail.
    auto held = SingleInstanceLock::acquire();
    make().applicationDidFinishLaunching();
    settle();
    EXPECT_TRUE(delegate->handedOff());
    // Ending goes through the replaced `terminate`, so the flag shows that the second instance
    // asked to quit without stopping the test run.
    EXPECT_TRUE(terminated);
    EXPECT_EQ(delegate->menuBarManager().menu(), nullptr);
    EXPECT_THAT(log->lines(), IsEmpty());
}

TEST_F(AppDelegateTest, TodayFolderAndLogsAreCreatedAndOpened) {
    prepare();
    make().openTodayFolder();
    delegate->openLogs();
    ASSERT_EQ(opened.size(), 2u);
    // The folder's own name depends on the day, so the test compares its parent and leaves the
    // name alone.
    EXPECT_EQ(opened[0].parent_path(), environment->storageService()->meetingsDirectoryURL());
    EXPECT_TRUE(fs::is_directory(opened[0]));
    // Compared with the HOME variable and not with the fixture's folder, since that is where the
    // delegate looks for the logs.
    EXPECT_EQ(opened[1], fs::path(std::getenv("HOME")) / "corvane" / "logs");
    EXPECT_TRUE(fs::is_directory(opened[1]));
}

TEST_F(AppDelegateTest, ServicesAreBuiltOnceAndReportsAfterTheDelegateIsGoneDoNothing) {
    make();
    // The test's own reference keeps the adapter alive after the delegate has been destroyed,
    // which is the case examined at the end.
    const auto adapter = delegate->recordingAdapter();
    // Asking again must return the same object. A second adapter would have its own idea of
    // whether a recording runs.
    EXPECT_EQ(delegate->recordingAdapter(), adapter);
    EXPECT_EQ(delegate->notificationService(), delegate->notificationService());
    EXPECT_EQ(delegate->startupRecoveryService(), delegate->startupRecoveryService());
    delegate.reset();
    // The adapter outlives the delegate here; its state report must not reach it.
    EXPECT_THROW(adapter->stop(), NoActiveRecordingError);
    EXPECT_EQ(environment->appState(), AppState::idle);
}

TEST_F(AppDelegateTest, TheDashboardIsOneWindowRefreshingWhileOpenAndNewAfterClosing) {
    prepare();
    make().openDashboard();
    delegate->openDashboard();
    QCoreApplication::processEvents();
    DashboardWindowController* controller = delegate->dashboardWindowController();
    ASSERT_NE(controller, nullptr);
    QWidget* window = controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Corvane Dashboard");
    EXPECT_EQ(window->size(), QSize(940, 620));
    // The smallest size is the one `DashboardView` sets for itself, and the window opens 40 pixels
    // larger each way.
    EXPECT_EQ(window->minimumSize(), QSize(900, 580));
    EXPECT_TRUE(controller->viewModel().isRefreshing());

    delegate->presentDashboard();
    EXPECT_EQ(delegate->dashboardWindowController(), controller) << "one window however often it opens";
    EXPECT_EQ(controller->window(), window);

    // A `QPointer` becomes null when its object is destroyed, so the test can watch the view model
    // go without touching freed memory.
    QPointer<DashboardViewModel> first = &controller->viewModel();
    window->close();
    // The controller is dropped at once and the refreshing stops with it, but the view model may
    // live on until its loads have ended.
    EXPECT_EQ(delegate->dashboardWindowController(), nullptr);
    EXPECT_FALSE(first->isRefreshing());
    // It goes once the loads it started have landed, so no answer reaches a destroyed object. A
    // busy machine (or a sanitizer's pace) may take seconds to land them.
    const QDeadlineTimer landing(20000);
    // Deferred deletions are sent explicitly because `processEvents()` outside a running event
    // loop does not carry them out. The short sleep leaves time to the threads that do the
    // loading.
    while (!first.isNull() && !landing.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    EXPECT_TRUE(first.isNull()) << "the view model goes with its window";

    // The new window gets a controller and a view model of its own and refreshes again, so closing
    // leaves nothing that blocks a later opening.
    delegate->presentDashboard();
    ASSERT_NE(delegate->dashboardWindowController(), nullptr);
    EXPECT_TRUE(delegate->dashboardWindowController()->viewModel().isRefreshing());
    EXPECT_TRUE(delegate->dashboardWindowController()->window()->isVisible());
}

// Quitting drops the dashboard's working copy: edits not saved are asked about first, as closing
// the window does, and Ctrl+Q, which the tray menu shows, quits from the dashboard too.
TEST_F(AppDelegateTest, QuittingWithUnsavedSettingsAsksAndCtrlQQuitsFromTheDashboard) {
    using Choice = DashboardWindowController::UnsavedSettingsChoice;
    prepare();
    make();
    std::vector<Choice> answers;
    int asked = 0;
    // Takes the next prepared answer, so one has to be queued before every step that asks. `asked`
    // goes on counting over the whole test, which is how a question too many is noticed.
    const auto answering = [&](QWidget*) {
        ++asked;
        const Choice answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    const auto typed = [](const std::string& context) {
        return [context](SettingsWorkingCopy& copy) { copy.summarySpeakerContext = context; };
    };

    answers = {Choice::cancel};
    QWidget* window = openWithAnEdit(answering, typed("typed, not saved"))->window();
    // Shortcuts go to the active window, so the key press has to wait for the activation.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 1) << "Ctrl+Q in the dashboard quits as the tray's Quit does";
    EXPECT_FALSE(terminated);
    EXPECT_TRUE(window->isVisible());

    answers = {Choice::save};
    delegate->quit();
    // Saving runs in the background and the quit follows when it is done, hence the wait of up to
    // 10 seconds. The other answers are checked straight after the call.
    QTRY_VERIFY_WITH_TIMEOUT(terminated, 10000);
    EXPECT_EQ(asked, 2);
    // Read back from the store, as the working copy has gone with the window.
    EXPECT_EQ(environment->appSettingsStore()->load(*log).summary.speakerContext, "typed, not saved");
    EXPECT_EQ(delegate->dashboardWindowController(), nullptr) << "the window goes with the quit";

    terminated = false;
    openWithAnEdit(answering, typed("typed again"));
    answers = {Choice::discard};
    delegate->quit();
    EXPECT_TRUE(terminated);
    // The text saved in the previous step is still stored: Discard dropped the new edit and did
    // not touch the older one.
    EXPECT_EQ(environment->appSettingsStore()->load(*log).summary.speakerContext, "typed, not saved");

    terminated = false;
    openWithAnEdit(answering, typed("typed, not saved"));  // what is stored
    // Typing the stored value again does not count as a change, since the copy is compared with
    // what is saved.
    ASSERT_FALSE(delegate->dashboardWindowController()->viewModel().settings().hasUnsavedSettings());
    delegate->quit();
    EXPECT_TRUE(terminated) << "nothing unsaved: nothing asked";
    // Three questions in four quits: cancelled, saved and discarded. The last had nothing to ask
    // about.
    EXPECT_EQ(asked, 3);
}

// Quitting for real closes every window: the question about unsaved settings is asked once,
// Discard then quits, Cancel leaves the app and its autopilot running, and a Save that the
// calendar set-up refuses shows the refusal on the Calendar tab instead of quitting.
TEST_F(AppDelegateTest, QuittingForRealAsksOnceAndOnlyAQuitStopsTheAutopilot) {
    using Choice = DashboardWindowController::UnsavedSettingsChoice;
    prepare();
    const bool quitOnLastWindow = QApplication::quitOnLastWindowClosed();
    // Otherwise Qt would end the loop by itself when the dashboard closes, and the exit code 0
    // would not show that the delegate had quit.
    QApplication::setQuitOnLastWindowClosed(false);  // as the app runs
    make(true).autopilotService()->start();
    // Runs the event loop until the app quits (0) or `patience` passes (1).
    const auto quitFromTheTray = [&](std::chrono::milliseconds patience) {
        // Posted with a zero timer so that the quit runs inside `exec()`; an exit requested before
        // the loop starts has no effect.
        QTimer::singleShot(0, delegate.get(), [&] { delegate->quit(); });
        // Ends the loop with code 1 when the application stays open, so that a cancelled quit can
        // be tested without hanging. The timer is local and stops when the function returns.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(patience);
        return QCoreApplication::exec();
    };
    std::vector<Choice> asked;
    Choice answer = Choice::cancel;
    const auto answering = [&](QWidget*) {
        asked.push_back(answer);
        return answer;
    };

    DashboardWindowController* controller =
        openWithAnEdit(answering, [](SettingsWorkingCopy& copy) { copy.summarySpeakerContext = "typed"; });
    // Nothing is expected to end the loop here, so this waits the full 300 ms. Where a quit is
    // expected the patience is 5 seconds, which is used up only on failure.
    EXPECT_EQ(quitFromTheTray(std::chrono::milliseconds(300)), 1) << "cancelled: still running";
    EXPECT_EQ(asked, std::vector<Choice>{Choice::cancel});
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->viewModel().settings().hasUnsavedSettings());
    // The autopilot must not be stopped before the question is answered, as a cancelled quit would
    // then leave it off.
    EXPECT_TRUE(delegate->autopilotService()->isRunning()) << "Cancel leaves the autopilot on";

    // CalDAV on with no address: the save is refused and shown beside its fields.
    asked.clear();
    answer = Choice::save;
    // Moves away from the settings first, so the later check on the pane shows that the refusal
    // brought the user there.
    controller->view().navigation().selectPane(DashboardPane::meetings);
    // Starts from the working copy and not from the stored settings, so the speaker context typed
    // before stays among the unsaved edits.
    controller->viewModel().settings().setSettingsCopy([&] {
        SettingsWorkingCopy copy = controller->viewModel().settings().settingsCopy();
        copy.calDAVEnabled = true;
        return copy;
    }());
    EXPECT_EQ(quitFromTheTray(std::chrono::milliseconds(300)), 1) << "refused: still running";
    EXPECT_EQ(asked, std::vector<Choice>{Choice::save});
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->view().navigation().selectedPane(), DashboardPane::settings);
    EXPECT_EQ(controller->view().navigation().selectedSettingsCategory(), SettingsCategory::calendar);
    const auto* footer = controller->window()->findChild<SettingsSaveFooter*>();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->message()->isVisible());
    EXPECT_EQ(footer->message()->text(), "Enter CalDAV URL, username, and password first.");
    EXPECT_TRUE(delegate->autopilotService()->isRunning());
    // The refused save stored nothing at all, including the valid edit made beside the incomplete
    // calendar settings.
    EXPECT_EQ(environment->appSettingsStore()->load(*log).summary.speakerContext, "");

    // Discard: one question, the app quits, and nothing of the edit is stored.
    asked.clear();
    answer = Choice::discard;
    EXPECT_EQ(quitFromTheTray(std::chrono::seconds(5)), 0) << "Discard quits";
    // Closing the window while quitting could raise the question a second time, so the whole list
    // of answers is compared, not just the last.
    EXPECT_EQ(asked, std::vector<Choice>{Choice::discard}) << "asked once";
    delegate->waitForBackgroundTasks();
    // Looked at once the background tasks have ended, which is also when the stores below can be
    // read without a write under way.
    EXPECT_FALSE(delegate->autopilotService()->isRunning());
    EXPECT_EQ(environment->appSettingsStore()->load(*log).summary.speakerContext, "");
    EXPECT_FALSE(calDAVSettings(environment->appSettingsStore()->load(*log).automation).enabled);

    // Save: one question, the app quits once the edit is stored.
    delegate->autopilotService()->start();
    asked.clear();
    answer = Choice::save;
    // The last quit closed the dashboard, so this opens a new one with a fresh working copy. The
    // autopilot was started again above, because that quit had stopped it.
    openWithAnEdit(answering, [](SettingsWorkingCopy& copy) { copy.summarySpeakerContext = "kept"; });
    // Code 0 comes from the delegate's quit after the background save, so the stored value can be
    // checked straight away.
    EXPECT_EQ(quitFromTheTray(std::chrono::seconds(5)), 0) << "a save that succeeded quits";
    EXPECT_EQ(asked, std::vector<Choice>{Choice::save}) << "asked once";
    EXPECT_EQ(environment->appSettingsStore()->load(*log).summary.speakerContext, "kept");
    // The flag belongs to the application that all tests share, so the value found at the
    // beginning is put back.
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
}

TEST_F(AppDelegateTest, ADesktopWithoutATrayOpensTheDashboardAtLaunch) {
    // The test depends on this: with a tray present, the launch would have no reason to open the
    // window by itself.
    ASSERT_FALSE(MenuBarManager::trayAvailable()) << "the offscreen platform has no tray";
    // A first start: no folder exists yet, and the window reads the jobs as soon as it opens.
    make().applicationDidFinishLaunching();
    settle();
    ASSERT_NE(delegate->dashboardWindowController(), nullptr);
    EXPECT_TRUE(delegate->dashboardWindowController()->window()->isVisible());
    DashboardViewModel& viewModel = delegate->dashboardWindowController()->viewModel();
    // The time of the last refresh is absent until the first has finished, so the log is not
    // judged before the jobs have been read.
    QTRY_VERIFY_WITH_TIMEOUT(viewModel.activity().lastRefreshAt().has_value(), 10000);
    // A first start has no job file yet, and reading the jobs that early must not count as an
    // error. The file checked below exists by then.
    EXPECT_THAT(log->lines(), Not(Contains(HasSubstr("ERROR"))));
    EXPECT_TRUE(fs::is_regular_file(home.path() / "corvane" / "state" / "jobs.json"));
}

// After "Restart Now" for a language change, the new instance opens the dashboard where the old
// one stood, on the pane and tab it showed.
TEST_F(AppDelegateTest, ARelaunchReopensTheDashboardWhereItStood) {
    {
        // The inner scope ends the change of the environment before the window is examined. The
        // text holds left, top, width, height, pane and settings tab, in that order.
        test::ScopedEnvironment variables;
        variables.set("CORVANE_RELAUNCH_DASHBOARD", "40,30,1000,640,settings,app");
        make().applicationDidFinishLaunching();
        settle();
        // The launch removes the variable after reading it, so programs and relaunches started
        // later do not inherit an old position.
        EXPECT_EQ(std::getenv("CORVANE_RELAUNCH_DASHBOARD"), nullptr) << "handed on to no later launch";
    }
    DashboardWindowController* controller = delegate->dashboardWindowController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->view().navigation().selectedPane(), DashboardPane::settings);
    EXPECT_EQ(controller->view().navigation().selectedSettingsCategory(), SettingsCategory::app);
    // The first four numbers of the text, 40, 30, 1000 and 640, come back as the window's geometry
    // without its frame.
    EXPECT_EQ(controller->window()->geometry(), QRect(40, 30, 1000, 640));
}

}  // namespace
}  // namespace corvane
