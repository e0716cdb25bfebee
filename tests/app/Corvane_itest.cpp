// The real corvane executable in a private HOME with its own session bus, keyring and audio
// server: the start-up lines, the hand-off of a second launch, the dashboard window on an X
// desktop without a tray, a relaunch that waits for the lock, and recovery after the process
// was killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>

#include <fstream>

#include "core/common/TimeFormat.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"
#include "support/ChildProcess.hpp"
#include "support/DBusSession.hpp"
#include "support/PulseAudioServer.hpp"
#include "support/Sanitizers.hpp"
#include "support/TestPaths.hpp"
#include "support/XServer.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kApplication = ::corvane::test::binaryDirectory() / "bin" / "corvane";

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> legacySettingsCopies(const fs::path& config) {
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(config))
        if (entry.path().filename().string().starts_with("settings.legacy-"))
            copies.push_back(entry.path().filename().string());
    return copies;
}

constexpr std::string_view kFlatSettings = R"({"storageRoot": "~/old", "summaryEnabled": true})";

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// An X desktop without a tray: the dashboard window opens at start, and can be closed.
struct TraylessDesktop {
    test::XServer server;
    test::XTestClient desktop{server.display()};
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", server.display()}, {"QT_QPA_PLATFORM", "xcb"}};
    }
    auto dashboard() { return desktop.findByName("Corvane Dashboard"); }
    // Waits for the window to open, closes it and waits for it to go.
    bool closeDashboard() {
        if (!test::waitUntil([&] { return dashboard().has_value(); }, 20s)) return false;
        desktop.requestClose(*dashboard());
        return test::waitUntil([&] { return !dashboard(); }, 10s);
    }
};

class CorvaneProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::PulseAudioServer::available()) GTEST_SKIP() << "PulseAudio is not installed";
        pulse = std::make_unique<test::PulseAudioServer>();
        session = std::make_unique<test::DBusSession>(test::DBusSession::Options{.unlockedKeyring = true});
    }

    std::unique_ptr<test::ChildProcess> launch(std::map<std::string, std::string> extra = {}) {
        auto environment = session->environment();
        for (const auto& [name, value] : pulse->clientEnvironment()) environment[name] = value;
        environment["QT_QPA_PLATFORM"] = "offscreen";
        // No logind here: the sleep watch reports that it cannot reach a system bus.
        environment["DBUS_SYSTEM_BUS_ADDRESS"] =
            "unix:path=" + (session->runtimeDirectory() / "no-system-bus").string();
        for (const auto& [name, value] : extra) environment[name] = value;
        return std::make_unique<test::ChildProcess>(
            std::vector<std::string>{kApplication.string()},
            test::ChildProcess::Options{.environment = environment,
                                        .standardOutputFile = (session->home() / "corvane.out").string(),
                                        .standardInput = {}});
    }
    fs::path home() const { return session->home(); }
    std::string log() const { return readText(home() / "corvane" / "logs" / "app.log"); }
    bool startedTimes(std::size_t count, std::chrono::milliseconds timeout = 30s) {
        return test::waitUntil(
            [&] { return occurrences(log(), "[INFO] [App] Corvane started, version ") >= count; }, timeout);
    }

    std::unique_ptr<test::PulseAudioServer> pulse;
    std::unique_ptr<test::DBusSession> session;
};

TEST_F(CorvaneProcessTest, StartsInOrderAndASecondLaunchHandsOffToIt) {
    auto first = launch();
    ASSERT_TRUE(startedTimes(1)) << log();

    std::vector<std::string> order;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);)
        for (const char* marker :
             {"[Permissions] Permission status: microphone=granted, screenRecording=granted",
              "[Storage] Created directory ~/corvane/meetings", "[Settings] Loaded settings from",
              "[App] Launch executable: ", "[Storage] Loaded 0 job(s)",
              "[CLIPathResolver] stt: ", "[CLIPathResolver] ffmpeg: ", "[CLIPathResolver] CLI source: ",
              "[Permissions] Screen Recording status: granted", "[App] Corvane started, version "})
            if (line.find(marker) != std::string::npos) order.emplace_back(marker);
    EXPECT_THAT(order,
                ::testing::ElementsAre(
                    "[Permissions] Permission status: microphone=granted, screenRecording=granted",
                    "[Storage] Created directory ~/corvane/meetings", "[Settings] Loaded settings from",
                    "[App] Launch executable: ", "[Storage] Loaded 0 job(s)",
                    "[CLIPathResolver] stt: ", "[CLIPathResolver] ffmpeg: ", "[CLIPathResolver] CLI source: ",
                    "[Permissions] Screen Recording status: granted", "[App] Corvane started, version "))
        << log();
    ASSERT_TRUE(session->waitForName("app.corvane.Corvane"));

    auto second = launch();
    EXPECT_EQ(second->waitForExit(15s), 0);
    EXPECT_TRUE(first->running());
    EXPECT_EQ(occurrences(log(), "Corvane started, version "), 1u);
}

TEST_F(CorvaneProcessTest, OnADesktopWithoutATrayTheDashboardOpensAndASecondLaunchBringsItBack) {
    TraylessDesktop x;
    const auto dashboard = [&] { return x.dashboard(); };
    auto first = launch(x.environment());
    ASSERT_TRUE(startedTimes(1)) << log();
    ASSERT_TRUE(x.closeDashboard()) << "no tray: the window opens";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(first->running()) << "closing the window leaves the application running";

    auto second = launch(x.environment());
    EXPECT_EQ(second->waitForExit(15s), 0);
    ASSERT_TRUE(test::waitUntil([&] { return dashboard().has_value(); }, 20s))
        << "a second launch reopens it";
    EXPECT_TRUE(first->running());
    EXPECT_EQ(occurrences(log(), "Corvane started, version "), 1u);
}

// Without fixed thresholds the autopilot's calendar reads slow to several times their time after a
// few dozen polls (ProcessMemory.cpp); only the program's own start can fix them for its life.
TEST_F(CorvaneProcessTest, TheProgramFixesTheAllocatorsThresholdsAtItsStart) {
#if CORVANE_TEST_UNDER_ADDRESS_SANITIZER || CORVANE_TEST_UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator takes the C library's place";
#endif
    const fs::path calls = home() / "mallopt.log";
    auto app = launch(
        {{"LD_PRELOAD", (::corvane::test::binaryDirectory() / "tests" / "libmallopt_recorder.so").string()},
         {"CORVANE_TEST_MALLOPT_LOG", calls.string()}});
    ASSERT_TRUE(startedTimes(1)) << log();
    std::map<int, int> set;
    std::istringstream lines(readText(calls));
    for (int parameter = 0, value = 0; lines >> parameter >> value;) set[parameter] = value;
    EXPECT_THAT(set, ::testing::IsSupersetOf({std::pair{M_MMAP_THRESHOLD, 32 * 1024 * 1024},
                                              std::pair{M_TRIM_THRESHOLD, 64 * 1024 * 1024}}));
}

TEST_F(CorvaneProcessTest, ARelaunchWaitsForTheLockOfTheInstanceItReplaces) {
    auto first = launch();
    ASSERT_TRUE(startedTimes(1)) << log();
    auto relaunched = launch({{"CORVANE_RELAUNCH", "1"}});
    std::this_thread::sleep_for(500ms);
    first->terminate();
    ASSERT_TRUE(startedTimes(2)) << log();
    EXPECT_TRUE(relaunched->running());
}

// Settings restored while the app runs are the running instance's to read: a second launch hands
// over before it touches them. The running instance, reading them next (for the dashboard the
// hand-off brings up), sets them aside once and says where; a copy made by the second launch
// would leave the running one only the defaults to find, and nothing said.
TEST_F(CorvaneProcessTest, ASecondLaunchLeavesSettingsRestoredMeanwhileToTheRunningInstance) {
    TraylessDesktop x;
    auto first = launch(x.environment());
    ASSERT_TRUE(startedTimes(1)) << log();
    ASSERT_TRUE(session->waitForName("app.corvane.Corvane"));
    // With its window closed the running instance reads no settings until asked to show it.
    ASSERT_TRUE(x.closeDashboard());
    const fs::path config = home() / "corvane" / "config";
    std::ofstream(config / "settings.json", std::ios::trunc) << kFlatSettings;

    auto second = launch(x.environment());
    EXPECT_EQ(second->waitForExit(15s), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !legacySettingsCopies(config).empty(); }, 15s)) << log();
    const auto copies = legacySettingsCopies(config);
    ASSERT_EQ(copies.size(), 1u) << ::testing::PrintToString(copies);
    EXPECT_EQ(readText(config / copies[0]), kFlatSettings);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return log().find("[WARN] [Settings] Settings file of an older form set aside as " +
                              (config / copies[0]).string()) != std::string::npos;
        },
        10s))
        << log();
    EXPECT_TRUE(first->running());
    EXPECT_EQ(occurrences(log(), "Corvane started, version "), 1u);
}

// Two launches at once over a flat file: one runs, the other hands over, and the file is set
// aside once.
TEST_F(CorvaneProcessTest, TwoLaunchesAtOnceOverAFlatFileSetItAsideOnce) {
    const fs::path config = home() / "corvane" / "config";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << kFlatSettings;
    auto one = launch();
    auto other = launch();
    ASSERT_TRUE(startedTimes(1)) << log();
    ASSERT_TRUE(test::waitUntil([&] { return !one->running() || !other->running(); }, 15s));
    auto& ended = one->running() ? other : one;
    EXPECT_EQ(ended->waitForExit(5s), 0);
    const auto copies = legacySettingsCopies(config);
    ASSERT_EQ(copies.size(), 1u) << ::testing::PrintToString(copies);
    EXPECT_EQ(readText(config / copies[0]), kFlatSettings);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(occurrences(log(), "Corvane started, version "), 1u);
}

TEST_F(CorvaneProcessTest, AKilledInstanceLeavesNothingTheNextLaunchCannotRecover) {
    auto first = launch();
    ASSERT_TRUE(startedTimes(1)) << log();

    // What a kill during a recording leaves: the job still recording, its folder in progress
    // with the tracks, and the lock file.
    auto logger = std::make_shared<LoggingService>(home() / "scratch");
    StorageService storage(std::make_shared<AppSettingsStore>(home()),
                           std::make_shared<InMemorySecretStore>(), home());
    JobRepository jobs(logger, 500, home());
    const auto started = std::chrono::system_clock::now() - 2min;
    const MeetingPaths paths = storage.createMeetingFolder("killed1234", started);
    std::ofstream(paths.systemWavURL) << "RIFF";
    std::ofstream(paths.micWavURL) << "RIFF";
    Job job;
    job.id = job.meetingId = "killed1234";
    job.status = job.stage = "recording";
    job.source = "manual";
    job.createdAt = job.updatedAt = started;
    jobs.upsert(job);
    ::kill(first->pid(), SIGKILL);
    first->waitForExit(10s);

    auto next = launch();
    ASSERT_TRUE(startedTimes(2)) << log();
    const auto recovered = jobs.get("killed1234");
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->status, "failed");
    EXPECT_EQ(recovered->error->code, "recording_interrupted");
    EXPECT_TRUE(fs::exists(paths.systemWavURL));
    EXPECT_NE(log().find("Marked interrupted recording job killed1234 as failed during startup recovery"),
              std::string::npos);
    EXPECT_TRUE(next->running());
}

}  // namespace
}  // namespace corvane
