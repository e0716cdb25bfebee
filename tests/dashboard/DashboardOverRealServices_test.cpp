// The view model over the application's own services and files: the settings file, the jobs
// file, the log, the recording adapter with a scripted recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/notifications/InAppNotificationStore.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "lifecycle/AppServices.hpp"
#include "recording/RecordingTestDoubles.hpp"

namespace corvane {
namespace {

// The variable exists so that registration runs during static initialisation, before the tests
// start. googletest takes ownership of the environment, so nothing here deletes it.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

TEST(DashboardOverRealServices, WatchesARecordingComeAndGo) {
    test::TempDir home("corvane-dashboard-home");
    // Denied from the start, so that the third permission row has a status to show that is checked
    // further down.
    const auto permissions = std::make_shared<test::FakePermissionService>();
    permissions->set(PermissionService::PermissionKind::notifications,
                     PermissionService::PermissionStatus::denied);
    AppEnvironment environment(AppEnvironment::Options{
        .homeDirectory = home.path(),
        .loggingService = std::make_shared<LoggingService>(home.path() / "corvane" / "logs"),
        .permissionService = permissions,
        .keychainStore = std::make_shared<InMemorySecretStore>(),
        .summarizationService = nullptr,
    });
    // Has to come before the load: it creates the local API key whose 64 characters are checked
    // below. The settings are then loaded, changed and saved back, so what was prepared stays in
    // them.
    environment.storageService()->prepareStorage(*environment.loggingService());
    AppSettings settings = environment.appSettingsStore()->load(*environment.loggingService());
    settings.summary.speakerContext = "Ann leads the call";
    settings.application.locale = "en";
    environment.appSettingsStore()->save(settings);
    environment.loggingService()->log("Something went wrong", LoggingService::LogLevel::error, "Test");

    AppServices::Options options;
    std::shared_ptr<test::FakeRecorder> recorder;
    // The factory runs when a recording starts, not here. The recorder it fills is declared before
    // the services, so the captured reference outlives them.
    options.recording.recorderFactory = [&recorder](const MeetingPaths& paths) {
        recorder = std::make_shared<test::FakeRecorder>(paths, std::make_shared<test::EventLog>());
        // Neither value is one the dashboard shows as it stands: 0.52 and 0.26 are expected to
        // arrive in the level store as 0.5 and 0.25.
        recorder->setLevels(0.52, 0.26);
        return recorder;
    };
    AppServices::Reports reports;
    // Passes each state on with its sequence number. The environment is declared before the
    // services, so it is still there for a report made while they shut down.
    reports.applyState = [&environment](AppState state, std::uint64_t sequence) {
        environment.setAppState(state, sequence);
    };
    const auto services = AppServices::make(environment, options, reports);

    test::DashboardRig rig;  // only for its update server
    rig.updateServer->enqueue(200, R"({"version":"1.0.0","downloadURL":"https://corvane.test/1.0.0"})");
    DashboardDependencies dependencies = makeDashboardDependencies(services);
    // The other dependencies come from the real services; the update check alone is swapped, so
    // that the reply queued above answers it.
    dependencies.appUpdateService = rig.dependencies().appUpdateService;
    // Short intervals keep the polling below quick: a change should show within a few turns of 20
    // ms, a level within a few of 10 ms.
    dependencies.refreshInterval = std::chrono::milliseconds(20);
    dependencies.audioLevelInterval = std::chrono::milliseconds(10);
    test::RigViewModel model(rig, std::move(dependencies));
    model.startRefreshing();

    ASSERT_TRUE(test::waitUntil(
        [&] { return !model.settings().needsLoad() && model.permissions().rows().size() == 3; }));
    EXPECT_EQ(model.settings().settingsCopy().summarySpeakerContext, "Ann leads the call");
    EXPECT_EQ(model.settings().settingsCopy().languageSelection, "en");
    EXPECT_EQ(model.settings().settingsCopy().localApiKey.size(), 64u)
        << "the key made when storage was prepared";
    EXPECT_NE(model.logs().errorLog().find("[ERROR] [Test] Something went wrong"), std::string::npos);
    // Row 2 is notifications, after microphone and screen recording.
    EXPECT_EQ(model.permissions().rows()[2].status, "Missing");
    EXPECT_FALSE(model.activity().currentActivity());
    EXPECT_TRUE(model.canStartRecording());

    // Started on the adapter itself so that the test chooses the job id, which it then looks for
    // in the activity and in the meeting list.
    const RecordingSession session = services->recordingAdapter()->start("job-dashboard");
    ASSERT_TRUE(test::waitUntil([&] {
        return model.activity().currentActivity() &&
               model.activity().currentActivity()->jobId == "job-dashboard";
    }));
    EXPECT_TRUE(model.activity().currentActivity()->isRecording());
    EXPECT_EQ(model.effectiveAppState(), AppState::recording);
    // The meeting's folder joins the list while it records, matched with its job and busy.
    ASSERT_TRUE(test::waitUntil([&] {
        // Comparing with an optional keeps the wait going while the folder is listed but not yet
        // matched with its job; a check for a non-empty list alone could end too early.
        const auto& meetings = model.meetings().recentMeetings();
        return !meetings.empty() && meetings.front().jobId == std::optional<std::string>("job-dashboard");
    }));
    EXPECT_EQ(model.meetings().recentMeetings().front().status, "recording");
    EXPECT_FALSE(model.meetings().recentMeetings().front().canDelete());
    EXPECT_FALSE(model.canStartRecording());
    // Exact comparison works because 0.5 and 0.25 have exact binary forms. The microphone needs no
    // wait of its own, since both levels are read from the same snapshot.
    ASSERT_TRUE(test::waitUntil([&] { return model.audioLevelStore().levels().system == 0.5; }));
    EXPECT_DOUBLE_EQ(model.audioLevelStore().levels().microphone, 0.25);

    services->recordingAdapter()->setMicrophonePaused(true);
    ASSERT_TRUE(test::waitUntil([&] { return model.activity().isMicrophonePaused(); }));

    // A throwing stop is recorded as a failure but does not end the test, so the expectations on
    // how the activity ends still run and add to the report.
    try {
        services->recordingAdapter()->stop();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const bool ended = test::waitUntil(
        [&] {
            return !model.activity().currentActivity() || !model.activity().currentActivity()->isRecording();
        },
        2000);
    // The message is built only if the wait failed, which means an activity was still present at
    // the last poll, so there is a value to dereference.
    ASSERT_TRUE(ended) << model.activity().currentActivity()->jobId << " "
                       << model.activity().currentActivity()->status << " " << int(environment.appState());
    EXPECT_FALSE(model.activity().isMicrophonePaused());
    model.stopRefreshing();
    // Expected with no wait: stopping sets the meters to zero before it returns.
    EXPECT_EQ(model.audioLevelStore().levels().system, 0);
}

// A refused start leaves the application's error, and the dashboard says why; the next start
// that goes through clears it.
TEST(DashboardOverRealServices, AFailedStartShowsWhyUntilTheNextStart) {
    test::TempDir home("corvane-dashboard-home");
    AppEnvironment environment(AppEnvironment::Options{
        .homeDirectory = home.path(),
        .loggingService = std::make_shared<LoggingService>(home.path() / "corvane" / "logs"),
        .permissionService = std::make_shared<test::FakePermissionService>(),
        .keychainStore = std::make_shared<InMemorySecretStore>(),
        .summarizationService = nullptr,
    });
    environment.storageService()->prepareStorage(*environment.loggingService());
    AppServices::Options options;
    // Atomic because the factory may read it on a worker thread, while the test thread changes it
    // between the two starts.
    std::atomic<bool> refuse = true;
    options.recording.recorderFactory = [&refuse](const MeetingPaths& paths) {
        auto recorder = std::make_shared<test::FakeRecorder>(paths, std::make_shared<test::EventLog>());
        // The refusal is scripted as an exception thrown from the recorder's start; its text has
        // to reach the dashboard word for word.
        if (refuse)
            recorder->fail("start", std::make_exception_ptr(std::runtime_error(
                                        "No audio input source is available for the microphone.")));
        return recorder;
    };
    AppServices::Reports reports;
    reports.applyState = [&environment](AppState state, std::uint64_t sequence) {
        environment.setAppState(state, sequence);
    };
    const auto services = AppServices::make(environment, options, reports);
    DashboardDependencies dependencies = makeDashboardDependencies(services);
    dependencies.refreshInterval = std::chrono::milliseconds(20);
    test::DashboardRig rig;
    test::RigViewModel model(rig, std::move(dependencies));
    model.startRefreshing();

    services->startRecording();
    // Waits for the services' own work first. The view model learns of the outcome by a later
    // refresh, hence the second wait.
    services->waitForTasks();
    ASSERT_TRUE(test::waitUntil([&] { return model.activity().startFailure().has_value(); }));
    EXPECT_EQ(*model.activity().startFailure(), "No audio input source is available for the microphone.");
    EXPECT_EQ(model.effectiveAppState(), AppState::error);
    EXPECT_TRUE(model.activity().currentActivity()->isRuntime());

    // Takes effect on the next start because the factory builds a new recorder each time and reads
    // the flag then.
    refuse = false;
    services->startRecording();
    services->waitForTasks();
    ASSERT_TRUE(test::waitUntil([&] { return model.effectiveAppState() == AppState::recording; }));
    // The failure is held in two places, the view model's activity and the services, and the
    // successful start must clear both.
    EXPECT_FALSE(model.activity().startFailure());
    EXPECT_FALSE(services->recordingStartFailure());
    services->recordingAdapter()->stop();
    model.stopRefreshing();
}

// A start on a settings file that cannot be read, the dashboard open at its own refresh: the log
// says it once a spell however often the pane reads, and the notification list holds one entry of
// the file's state, which follows every change (three spells).
TEST(DashboardOverRealServices, TheSettingsFileIsToldOnceASpellAndTheListFollowsItsState) {
    namespace fs = std::filesystem;
    test::TempDir home("corvane-dashboard-home");
    const fs::path file = home.path() / "corvane" / "config" / "settings.json";
    // Makes a directory at the settings file's own path, so the path exists but cannot be read as
    // a file, whatever rights the test runs with.
    fs::create_directories(file);
    const auto logs = home.path() / "corvane" / "logs";
    AppEnvironment environment(AppEnvironment::Options{
        .homeDirectory = home.path(),
        .loggingService = std::make_shared<LoggingService>(logs),
        .permissionService = std::make_shared<test::FakePermissionService>(),
        .keychainStore = std::make_shared<InMemorySecretStore>(),
        .summarizationService = nullptr,
    });
    AppServices::Options options;
    std::atomic<int> delivered = 0;
    options.deliver = [&delivered](const std::string&, const std::string&) { ++delivered; };
    // The services look at the file every 100 ms, so each change of its state is noticed well
    // within the 10-second waits below.
    options.settingsFileCheckInterval = std::chrono::milliseconds(100);
    const auto services = AppServices::make(environment, options, {});
    // The first spell is already under way, so preparing the storage throws. The services were
    // built before this and have to carry on regardless.
    EXPECT_THROW(environment.storageService()->prepareStorage(*environment.loggingService()),
                 SettingsReadError);
    DashboardDependencies dependencies = makeDashboardDependencies(services);
    test::DashboardRig rig;
    test::RigViewModel model(rig, std::move(dependencies));
    model.startRefreshing();

    const auto logText = [&] {
        // Opened anew on each call to pick up lines written since the last one; a log that does
        // not exist yet reads as empty text.
        std::ifstream in(logs / "app.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t found = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    };
    const auto store = environment.inAppNotificationStore();
    // Collects only the entries about the settings file, so other notifications cannot disturb the
    // exact comparisons below.
    const auto stateEntries = [&] {
        std::vector<std::string> titles;
        for (const auto& item : store->notifications())
            if (item.category.starts_with("settings_")) titles.push_back(item.title);
        return titles;
    };
    for (int spell = 1; spell <= 3; ++spell) {
        SCOPED_TRACE(spell);
        // The first spell uses the directory made at the top. Later ones must first remove the
        // file saved at the end of the previous round, as a directory cannot be created over it.
        if (spell > 1) {
            fs::remove(file);
            fs::create_directory(file);
        }
        // Two refreshes of the pane at its own interval read the file for their working copy.
        ASSERT_TRUE(test::waitUntil(
            [&] { return !stateEntries().empty() && stateEntries()[0] == "Settings file cannot be read"; },
            10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        EXPECT_EQ(stateEntries(), std::vector<std::string>{"Settings file cannot be read"});
        // The log keeps its lines from round to round, so the total must run 1, 2, 3: one warning
        // for each spell.
        EXPECT_EQ(count(logText(), "[WARN] [Settings]"), static_cast<std::size_t>(spell)) << logText();
        // Read before the file recovers, so the recovery entry has to replace a read entry too,
        // not just an unread one.
        store->markAllAsRead();

        // The directory has to go before a file can take its path. The save goes through a
        // separate store object over the same home, so the services can learn of it only from the
        // file.
        fs::remove(file);
        AppSettingsStore(home.path()).save(AppSettings::defaultSettings());
        // Comparing the whole list shows that the new title replaced the old one instead of
        // joining it.
        ASSERT_TRUE(test::waitUntil(
            [&] { return stateEntries() == std::vector<std::string>{"Settings file can be read again"}; },
            10000));
        EXPECT_EQ(count(logText(), "can be read again; its settings are in use."),
                  static_cast<std::size_t>(spell));
    }
    // Three spells with two changes each, unreadable and readable again, give 6 deliveries; the
    // next check shows that none was held back as a duplicate.
    EXPECT_EQ(delivered, 6);
    EXPECT_EQ(count(logText(), "Skipped duplicate"), 0u);
    model.stopRefreshing();
}

}  // namespace
}  // namespace corvane
