// The application shell with the real services behind it: a private audio server with flite
// speech, private session and system buses (a stand-in for logind on the latter), the real
// recorder, stt, ffmpeg and zip. The test drives the tray menu's own actions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <QAction>
#include <QMenu>
#include <future>
#include <map>
#include <mutex>

#include "app/AppDelegate.hpp"
#include "app/AppShellFixture.hpp"
#include "app/DashboardWindowController.hpp"
#include "core/lifecycle/ReopenDashboardService.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/notifications/NotificationService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "localapi/LocalAPIService.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "pipeline/FinalizationService.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "support/ChildProcess.hpp"
#include "support/PulseAudioServer.hpp"
#include "support/QtApplication.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/StatusPill.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/window/DashboardToolbar.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// What logind says before a suspend, sent from its well-known name on the private system bus.
void announceSleep(const std::string& address) {
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_new(&bus), 0);
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    ASSERT_GE(sd_bus_start(bus), 0);
    ASSERT_GE(sd_bus_request_name(bus, "org.freedesktop.login1", 0), 0);
    ASSERT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 "PrepareForSleep", "b", 1),
              0);
    sd_bus_flush_close_unref(bus);
}

class AppShellTest : public test::AppShellFixture {
  protected:
    static void SetUpTestSuite() {
        if (!test::PulseAudioServer::available()) GTEST_SKIP() << "PulseAudio is not installed";
    }

    // Triggers the item of the tray menu as it is now, as a click would.
    void click(const char* title) {
        for (QAction* action : delegate->menuBarManager().menu()->actions())
            if (action->text() == QString::fromUtf8(title)) {
                ASSERT_TRUE(action->isEnabled()) << title;
                action->trigger();
                return;
            }
        FAIL() << "no item " << title;
    }
    bool recording() {
        const auto& context = delegate->menuContext();
        return context.appState == AppState::recording && context.currentSession.has_value();
    }
    // What the window's toolbar shows once the services' tasks are done and a refresh has landed.
    ToolbarState toolbarAfterRefresh(DashboardWindowController& window) {
        delegate->waitForBackgroundTasks();
        auto applied = window.viewModel().refresh();
        EXPECT_TRUE(test::waitWithEvents([&] { return applied.isFinished(); }, 10s));
        QCoreApplication::processEvents();
        return window.view().toolbar()->state();
    }
    // The stop's task hands the session to the pipeline; then the pipeline runs it to its end.
    void finishProcessing() {
        delegate->waitForBackgroundTasks();
        delegate->pipelineOrchestrator()->waitForActiveJobs();
    }
};

TEST_F(AppShellTest, AMeetingRecordedFromTheMenuEndsAsAFolderWithTranscriptSummaryAndBundle) {
    environment->appSettingsStore()->save(test::summarySettings());
    const fs::path speech = pulse->folder() / "speech.wav";
    test::PulseAudioServer::makeSpeech(speech, "Please send me the numbers from finance before Friday.");

    click("Start Recording");
    ASSERT_TRUE(test::waitWithEvents([&] { return recording(); }, 20s));
    pulse->play("speakers", speech);
    click("Stop Recording");
    ASSERT_TRUE(
        test::waitWithEvents([&] { return !jobs().empty() && jobs()[0].status != "recording"; }, 30s));
    finishProcessing();
    ASSERT_TRUE(
        test::waitWithEvents([&] { return delegate->menuContext().appState != AppState::recording; }, 10s));

    const Job job = jobs().at(0);
    EXPECT_EQ(job.status, "completed");
    const auto paths = environment->storageService()->findMeetingPaths(job.id, job.createdAt);
    ASSERT_TRUE(paths);
    const std::string transcript = test::readText(paths->folderURL / "transcript.txt");
    int heard = 0;
    for (const char* word : {"send", "numbers", "finance", "friday"})
        heard += transcript.find(word) != std::string::npos;
    EXPECT_GE(heard, 2) << transcript;
    const std::string summary = test::readText(paths->folderURL / "summary.md");
    EXPECT_TRUE(summary.starts_with("---\n")) << summary;
    EXPECT_NE(summary.find("The team agreed on the plan."), std::string::npos) << summary;
    const auto listing = test::runCommand({"unzip", "-l", (paths->folderURL / "bundle.zip").string()});
    ASSERT_EQ(listing.exitStatus, 0);
    for (const char* member : {"system_audio.mp3", "microphone_audio.mp3", "transcript.txt", "summary.md"})
        EXPECT_NE(listing.output.find(member), std::string::npos) << member;
    EXPECT_FALSE(fs::exists(paths->tmpURL));
}

TEST_F(AppShellTest, SystemSleepStopsTheRecordingAndHandsItToThePipeline) {
    click("Start Recording");
    ASSERT_TRUE(test::waitWithEvents([&] { return recording(); }, 20s));
    std::this_thread::sleep_for(1s);

    announceSleep(systemBus->address());

    ASSERT_TRUE(test::waitWithEvents([&] { return !delegate->recordingAdapter()->currentSession(); }, 20s))
        << log();
    EXPECT_NE(log().find("[WARN] [Recording] System will sleep; stopping active recording before suspend."),
              std::string::npos);
    finishProcessing();
    EXPECT_TRUE(jobs().at(0).isTerminal()) << jobs().at(0).status;
    EXPECT_NE(jobs().at(0).status, "cancelled");
}

TEST_F(AppShellTest, AReopenRequestOnTheSessionBusShowsTheWindow) {
    ASSERT_TRUE(session->waitForName(std::string(ReopenDashboardService::busName())));
    EXPECT_TRUE(ReopenDashboardService::requestRunningInstanceToOpenDashboard());
    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            return delegate->dashboardWindowController() &&
                   delegate->dashboardWindowController()->window()->isVisible();
        },
        5s));
    EXPECT_EQ(delegate->dashboardWindowController()->window()->windowTitle(), "Corvane Dashboard");
}

// A microphone that goes while the app runs, with no window open and nothing else looking, is
// told as at start-up, once, and the tray no longer offers a start and says why; its return is
// seen as well. Without a tray the dashboard opens at launch: it is closed first, so that only
// the app's own looks at the devices can find the change.
TEST_F(AppShellTest, AMicrophoneThatGoesWhileTheAppRunsIsToldOnce) {
    const auto told = [&] {
        std::vector<std::string> bodies;
        for (const auto& item : environment->inAppNotificationStore()->notifications())
            if (item.category == "permissions_error") bodies.push_back(item.body);
        return bodies;
    };
    ASSERT_TRUE(test::waitWithEvents([&] { return delegate->dashboardWindowController() != nullptr; }, 10s));
    delegate->dashboardWindowController()->closeWithoutAsking();
    ASSERT_TRUE(test::waitWithEvents([&] { return delegate->dashboardWindowController() == nullptr; }, 5s));
    ASSERT_EQ(delegate->menuContext().appState, AppState::idle);
    ASSERT_TRUE(told().empty());
    const auto offersStart = [&] { return delegate->menuBarManager().menu()->actions().at(0)->isEnabled(); };
    ASSERT_TRUE(offersStart());
    const QString missing = QStringLiteral("No microphone found: plug one in or choose an input.");
    pulse->pactl({"unload-module", "module-remap-source"});
    pulse->setDefaultSource("micsink.monitor");
    ASSERT_TRUE(test::waitWithEvents(
        [&] { return delegate->menuContext().appState == AppState::needsPermissions; }, 15s));
    EXPECT_THAT(told(), ::testing::ElementsAre(missing.toStdString()));
    EXPECT_FALSE(offersStart());
    EXPECT_TRUE(MenuBarManager::toolTip(delegate->menuContext()).contains(missing));
    // Two more looks find it still away: nothing more is told.
    test::waitWithEvents([] { return false; }, 11s);
    EXPECT_EQ(told().size(), 1u);
    EXPECT_EQ(delegate->dashboardWindowController(), nullptr);

    pulse->addMicrophone();
    EXPECT_TRUE(
        test::waitWithEvents([&] { return delegate->menuContext().appState == AppState::idle; }, 15s));
    EXPECT_TRUE(offersStart());
    EXPECT_FALSE(MenuBarManager::toolTip(delegate->menuContext()).contains(missing));
}

// A microphone lost during a recording: the recording goes on, and the tray says the microphone
// is missing until it is back; the meeting's row then marks the silence its track holds.
TEST_F(AppShellTest, AMicrophoneLostWhileRecordingIsSaidUntilItIsBack) {
    ASSERT_TRUE(test::waitWithEvents([&] { return delegate->dashboardWindowController() != nullptr; }, 10s));
    delegate->dashboardWindowController()->closeWithoutAsking();
    ASSERT_TRUE(test::waitWithEvents([&] { return delegate->dashboardWindowController() == nullptr; }, 5s));
    const QString missing = QStringLiteral("No microphone: its track records silence.");
    const auto tip = [&] { return MenuBarManager::toolTip(delegate->menuContext()); };
    click("Start Recording");
    ASSERT_TRUE(test::waitWithEvents([&] { return recording(); }, 20s));
    QMenu* menu = delegate->menuBarManager().menu();
    std::this_thread::sleep_for(1s);

    pulse->pactl({"unload-module", "module-remap-source"});
    pulse->setDefaultSource("micsink.monitor");
    ASSERT_TRUE(test::waitWithEvents([&] { return tip().contains(missing); }, 15s)) << tip().toStdString();
    EXPECT_TRUE(recording());
    EXPECT_TRUE(tip().startsWith(QStringLiteral("REC — Corvane recording"))) << tip().toStdString();
    // The menu the user may hold open is the same one, changed in place.
    EXPECT_EQ(delegate->menuBarManager().menu(), menu);
    EXPECT_TRUE(menu->actions().at(1)->isEnabled());  // "Stop Recording"

    pulse->addMicrophone();
    ASSERT_TRUE(test::waitWithEvents([&] { return !tip().contains(missing); }, 15s)) << tip().toStdString();
    EXPECT_TRUE(recording());
    click("Stop Recording");
    ASSERT_TRUE(
        test::waitWithEvents([&] { return !jobs().empty() && jobs()[0].status != "recording"; }, 30s));
    finishProcessing();
    const Job job = jobs().at(0);
    EXPECT_TRUE(std::ranges::any_of(job.warnings, [](const std::string& warning) {
        return warning.starts_with("recording_gap: ") || warning.starts_with("microphone_degraded: ");
    })) << ::testing::PrintToString(job.warnings);
    delegate->presentDashboard();
    auto& viewModel = delegate->dashboardWindowController()->viewModel();
    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            const auto& rows = viewModel.meetings().recentMeetings();
            return !rows.empty() && rows.front().jobId == job.id && !rows.front().isBusy();
        },
        20s));
    EXPECT_TRUE(viewModel.meetings().recentMeetings().front().hasAudioGaps);
}

// A microphone that stays plugged in and stops sending audio (its source suspended) is said within
// seconds where a lost microphone is: the tray, the toolbar and one entry in the list, and the
// recording's status; the first two until its audio is back, however often its stream is made anew
// meanwhile.
TEST_F(AppShellTest, AStarvedMicrophoneIsSaidWithinSecondsUntilItsAudioIsBack) {
    const fs::path tone = pulse->folder() / "tone.wav";
    test::PulseAudioServer::makeTone(tone, 1000, 40.0);
    auto playing = pulse->startPlaying("micsink", tone);
    const QString starved = QStringLiteral("No microphone audio: its track records silence.");
    const auto tip = [&] { return MenuBarManager::toolTip(delegate->menuContext()); };
    const auto entries = [&] {
        const auto all = environment->inAppNotificationStore()->notifications();
        return std::ranges::count_if(all, [](const InAppNotificationItem& entry) {
            return entry.body ==
                   "The microphone stopped sending audio: its track records silence until the audio is back.";
        });
    };
    const auto degraded = [&] {
        const auto session = delegate->recordingAdapter()->currentSession();
        return session && session->microphoneDegraded;
    };
    delegate->presentDashboard();
    DashboardWindowController& window = *delegate->dashboardWindowController();
    click("Start Recording");
    ASSERT_TRUE(test::waitWithEvents([&] { return recording(); }, 20s));
    // Only a stream that had audio can be starved of it.
    ASSERT_TRUE(test::waitWithEvents(
        [&] { return delegate->recordingAdapter()->audioLevels().microphone > 0; }, 10s));
    std::this_thread::sleep_for(500ms);

    const auto cut = std::chrono::steady_clock::now();
    pulse->stopFeeding("Corvane microphone", "microphone");
    ASSERT_TRUE(test::waitWithEvents([&] { return tip().contains(starved); }, 10s)) << tip().toStdString();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count(), 4.0);
    EXPECT_TRUE(tip().startsWith(QStringLiteral("REC"))) << tip().toStdString();
    EXPECT_TRUE(degraded());
    // The open window follows at once, not at its next look.
    EXPECT_TRUE(test::waitWithEvents(
        [&] { return window.view().toolbar()->subtitleLabel()->text() == starved; }, 1500ms));
    EXPECT_EQ(entries(), 1);
    // Its stream made anew and starved again meanwhile: the same loss, told once.
    std::this_thread::sleep_for(4s);
    EXPECT_TRUE(tip().contains(starved));
    EXPECT_EQ(entries(), 1);

    pulse->resumeDevice("microphone");
    ASSERT_TRUE(test::waitWithEvents([&] { return !tip().contains(starved); }, 15s)) << tip().toStdString();
    EXPECT_FALSE(degraded());
    EXPECT_NE(toolbarAfterRefresh(window).microphoneWithoutAudio, true);
    EXPECT_NE(window.view().toolbar()->subtitleLabel()->text(), starved);
    EXPECT_TRUE(recording());
    click("Stop Recording");
    ASSERT_TRUE(
        test::waitWithEvents([&] { return !jobs().empty() && jobs()[0].status != "recording"; }, 30s));
    finishProcessing();
}

// A start with the settings file unreadable runs on the defaults, which summarise nothing: the
// notice that the file reads again names the meeting recorded meanwhile, and stops naming it once
// its summary is repeated from its row in the dashboard.
class AppShellUnreadableSettingsTest : public AppShellTest {
  protected:
    void SetUp() override {
        // In place before the environment's first read, so nothing is read since the start.
        fs::create_directories(settingsFile());
        AppShellTest::SetUp();
    }
    void adjustServices(AppServices::Options& options) override { options.settingsFileCheckInterval = 200ms; }
    fs::path settingsFile() const { return home.path() / "corvane" / "config" / "settings.json"; }
    // The entry that the file reads again, if listed.
    std::optional<InAppNotificationItem> readableNotice() const {
        for (const auto& item : environment->inAppNotificationStore()->notifications())
            if (item.category == NotificationService::settingsReadableCategory) return item;
        return std::nullopt;
    }
};

TEST_F(AppShellUnreadableSettingsTest, TheNoticeThatTheFileReadsStopsNamingAMeetingSummarizedSince) {
    click("Start Recording");
    ASSERT_TRUE(test::waitWithEvents([&] { return recording(); }, 20s));
    std::this_thread::sleep_for(1s);
    click("Stop Recording");
    ASSERT_TRUE(
        test::waitWithEvents([&] { return !jobs().empty() && jobs()[0].status != "recording"; }, 30s));
    finishProcessing();
    const Job job = jobs().at(0);
    ASSERT_EQ(summaryProvider->calls, 0) << "the defaults summarise nothing";

    fs::remove(settingsFile());
    environment->appSettingsStore()->save(test::summarySettings());
    ASSERT_TRUE(test::waitWithEvents([&] { return readableNotice().has_value(); }, 20s)) << log();
    EXPECT_NE(readableNotice()->body.find("without a summary: Manual recording ("), std::string::npos)
        << readableNotice()->body;

    delegate->presentDashboard();
    auto& viewModel = delegate->dashboardWindowController()->viewModel();
    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            const auto& rows = viewModel.meetings().recentMeetings();
            return !rows.empty() && rows.front().jobId == job.id &&
                   viewModel.summaryActions().canRepeatSummary(rows.front());
        },
        20s));
    const std::string id = readableNotice()->id;
    auto repeated = viewModel.repeatSummary(viewModel.meetings().recentMeetings().front());
    ASSERT_TRUE(test::waitWithEvents([&] { return repeated.isFinished(); }, 30s));
    EXPECT_EQ(summaryProvider->calls, 1);
    delegate->waitForBackgroundTasks();
    const auto notice = readableNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->body, "Corvane works with the settings in settings.json again.");
    EXPECT_EQ(notice->id, id) << "the same entry, rewritten";
}

// Two meetings processed at once, each held in its last stages: the first ends once the second
// is processed, and the tray and the toolbar go on showing processing, with the microphone and
// without it, until the second ends too.
class AppShellTwoMeetingsTest : public AppShellTest {
  protected:
    void adjustServices(AppServices::Options& options) override {
        options.finalization.durationResolver = [holds = holds_](const RecordingSession& session) {
            if (const auto released = holds->of(session.jobId)) released->wait_for(60s);
            return FinalizationService::resolveDuration(session);
        };
    }

    // The meetings held until released, by job id.
    struct Holds {
        std::mutex mutex;
        std::map<std::string, std::promise<void>> releases;
        std::map<std::string, std::shared_future<void>> released;
        void hold(const std::string& jobId) {
            const std::lock_guard lock(mutex);
            released[jobId] = releases[jobId].get_future().share();
        }
        void release(const std::string& jobId) {
            const std::lock_guard lock(mutex);
            releases[jobId].set_value();
        }
        std::optional<std::shared_future<void>> of(const std::string& jobId) {
            const std::lock_guard lock(mutex);
            const auto it = released.find(jobId);
            if (it == released.end()) return std::nullopt;
            return it->second;
        }
    };
    std::shared_ptr<Holds> holds_ = std::make_shared<Holds>();
};

TEST_F(AppShellTwoMeetingsTest, TheFirstMeetingsEndLeavesTheSecondShownAsProcessed) {
    ASSERT_TRUE(test::waitWithEvents([&] { return delegate->dashboardWindowController() != nullptr; }, 10s));
    DashboardWindowController& window = *delegate->dashboardWindowController();
    DashboardToolbar& toolbar = *window.view().toolbar();
    const auto shown = [&] { return toolbarAfterRefresh(window); };
    const auto status = [&](const std::string& id) {
        for (const Job& job : jobs())
            if (job.id == id) return job.status;
        return std::string();
    };
    std::vector<std::string> ids;
    for (int meeting = 0; meeting < 2; ++meeting) {
        click("Start Recording");
        ASSERT_TRUE(test::waitWithEvents([&] { return recording(); }, 20s));
        ids.push_back(delegate->menuContext().currentSession->jobId);
        holds_->hold(ids.back());
        std::this_thread::sleep_for(1s);
        click("Stop Recording");
        ASSERT_TRUE(test::waitWithEvents([&] { return !recording(); }, 20s));
    }
    ASSERT_TRUE(test::waitWithEvents([&] { return status(ids[1]) == "processing"; }, 20s)) << status(ids[1]);
    holds_->release(ids[0]);
    ASSERT_TRUE(test::waitWithEvents([&] { return status(ids[0]) == "completed"; }, 60s)) << status(ids[0]);
    EXPECT_EQ(status(ids[1]), "processing");
    test::waitWithEvents([] { return false; }, 1s);
    EXPECT_EQ(delegate->menuContext().appState, AppState::processing);
    ToolbarState state = shown();
    EXPECT_EQ(state.effectiveAppState, AppState::processing);
    EXPECT_FALSE(state.needsPermissionSetup);
    EXPECT_TRUE(toolbar.statusPill()->isVisibleTo(&toolbar));
    EXPECT_TRUE(state.canStartRecording);

    // Without a microphone: still processing, and neither the toolbar nor the tray offers Record.
    pulse->pactl({"unload-module", "module-remap-source"});
    pulse->setDefaultSource("micsink.monitor");
    ASSERT_TRUE(test::waitWithEvents([&] { return delegate->menuContext().requiredDeviceMissing; }, 15s));
    EXPECT_EQ(delegate->menuContext().appState, AppState::processing);
    EXPECT_FALSE(delegate->menuBarManager().menu()->actions().at(0)->isEnabled());
    state = shown();
    EXPECT_EQ(state.effectiveAppState, AppState::processing);
    EXPECT_FALSE(state.needsPermissionSetup);
    EXPECT_FALSE(state.canStartRecording);

    holds_->release(ids[1]);
    finishProcessing();
    EXPECT_EQ(status(ids[1]), "completed");
    ASSERT_TRUE(test::waitWithEvents(
        [&] { return delegate->menuContext().appState == AppState::needsPermissions; }, 10s));
    EXPECT_EQ(shown().effectiveAppState, AppState::needsPermissions);
}

// A machine whose only sources are the speakers' monitors, with the local API on.
class AppShellWithoutAnInputTest : public AppShellTest {
  protected:
    void beforeLaunch() override {
        pulse->pactl({"unload-module", "module-remap-source"});
        pulse->setDefaultSource("micsink.monitor");
        test::storeAPIKey(*environment->appSettingsStore(), *environment->keychainStore(), key, port);
    }

    const std::uint16_t port = test::freeLoopbackPort();
    const std::string key = std::string(64, 'k');
};

// A script asks for a recording on a machine without an input: it is refused, and the dashboard
// shows no recording but the reason, as after its own Record; once an input is plugged in and the
// user looks again, the error goes and Record is offered.
TEST_F(AppShellWithoutAnInputTest, AStartTheLocalAPIAskedForIsRefusedAndTheDashboardSaysWhy) {
    const std::string reason = "No audio input source is available for the microphone.";
    ASSERT_TRUE(test::waitWithEvents(
        [&] { return delegate->localAPIService()->listener().boundPort().has_value(); }, 10s));
    const std::string answer = test::apiRequest(port, "POST", "/recording/start", key, "{}");
    EXPECT_EQ(test::statusLineOf(answer), "HTTP/1.1 500 Internal Server Error") << answer;
    EXPECT_NE(test::bodyOf(answer).find(reason), std::string::npos) << answer;

    delegate->presentDashboard();
    DashboardWindowController& window = *delegate->dashboardWindowController();
    DashboardToolbar& toolbar = *window.view().toolbar();
    const auto look = [&] { return toolbarAfterRefresh(window); };
    ToolbarState state = look();
    EXPECT_EQ(state.effectiveAppState, AppState::error);
    EXPECT_EQ(window.viewModel().activity().startFailure(), reason);
    // The microphone is missing: the toolbar says so, not that a permission is, and offers
    // neither Record nor Stop.
    EXPECT_TRUE(state.needsPermissionSetup);
    EXPECT_EQ(toolbar.subtitleLabel()->text(), "No microphone found: plug one in or choose an input.");
    ASSERT_FALSE(window.viewModel().permissions().rows().empty());
    EXPECT_EQ(window.viewModel().permissions().rows().front().status, "Not found");
    EXPECT_FALSE(toolbar.recordButton()->isEnabled());
    EXPECT_FALSE(toolbar.stopButton()->isEnabled());
    EXPECT_FALSE(delegate->menuContext().currentSession);
    const std::string status = test::bodyOf(test::apiRequest(port, "GET", "/status", key));
    EXPECT_NE(status.find("\"recording\":false"), std::string::npos) << status;
    const auto told = environment->inAppNotificationStore()->notifications();
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const auto& item) {
        return item.category == "recording_interrupted" &&
               item.body == "Failed to start recording: " + reason;
    }));
    EXPECT_TRUE(jobs().empty());

    pulse->addMicrophone();
    window.viewModel().permissions().recheckPermissions();
    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            look();
            return !window.viewModel().activity().startFailure() &&
                   window.viewModel().effectiveAppState() == AppState::idle;
        },
        10s))
        << int(window.viewModel().effectiveAppState());
    EXPECT_TRUE(toolbar.recordButton()->isEnabled());
    EXPECT_EQ(toolbar.subtitleLabel()->text(), "No active job.");
}

}  // namespace
}  // namespace corvane
