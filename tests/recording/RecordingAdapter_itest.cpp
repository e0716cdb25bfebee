// A whole recording through the adapter and the embedded recorder, against a private audio
// server, with the real storage, jobs file, settings file and log.
#include <gtest/gtest.h>

#include <thread>

#include "core/common/AtomicFile.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"
#include "recording/RecordingAdapter.hpp"
#include "support/AudioServer.hpp"
#include "support/TempDir.hpp"
#include "support/WavFileContents.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AudioServer;
using test::WavFileContents;

class RecordingAdapterIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!AudioServer::available()) GTEST_SKIP() << "the audio server or its tools are missing";
        server = AudioServer::start();
        AudioServer::makeTone(sounds / "tone440.wav", 440, 2.0);
        AudioServer::makeSpeech(sounds / "speech.wav", "Let us review the budget for the next quarter.");
        fs::create_directories(home / "corvane" / "state");
        RecordingAdapter::Options options;
        options.watchdogPollInterval = 1;  // a few heartbeats within the recording
        adapter = std::make_unique<RecordingAdapter>(
            storage, settings, jobs, log,
            [this](AppState state) {
                std::lock_guard lock(statesMutex);
                states.push_back(state);
            },
            nullptr, options);
    }

    test::TempDir home{"corvane-home"};
    test::TempDir sounds{"corvane-sounds"};
    std::shared_ptr<LoggingService> log = std::make_shared<LoggingService>(home / "logs");
    std::shared_ptr<AppSettingsStore> settings = std::make_shared<AppSettingsStore>(home.path());
    std::shared_ptr<StorageService> storage =
        std::make_shared<StorageService>(settings, std::make_shared<InMemorySecretStore>(), home.path());
    std::shared_ptr<JobRepository> jobs = std::make_shared<JobRepository>(log, 500, home.path());
    std::unique_ptr<AudioServer> server;
    std::mutex statesMutex;
    std::vector<AppState> states;
    std::unique_ptr<RecordingAdapter> adapter;
};

TEST_F(RecordingAdapterIntegrationTest, RecordsStopsAndLeavesTheJobAndBothTracks) {
    const auto session = adapter->start("itest23456", {.title = "Budget review"});
    EXPECT_EQ(jobs->get("itest23456")->status, "recording");
    std::this_thread::sleep_for(300ms);
    auto systemTone = server->startPlaying("speakers", sounds / "tone440.wav");
    server->play("micsink", sounds / "speech.wav");
    EXPECT_EQ(systemTone->waitForExit(10s), 0);
    std::this_thread::sleep_for(1500ms);

    const auto stopped = adapter->stop();

    const Job job = jobs->get("itest23456").value();
    EXPECT_EQ(job.status, "recorded");
    EXPECT_EQ(job.stage, "recorded");
    EXPECT_EQ(job.progressPercent, 20);
    EXPECT_FALSE(job.error);
    EXPECT_TRUE(job.warnings.empty()) << job.warnings.front();
    EXPECT_TRUE(stopped.recordingWarnings.empty());
    EXPECT_FALSE(adapter->currentSession());
    {
        std::lock_guard lock(statesMutex);
        EXPECT_EQ(states, (std::vector{AppState::recording, AppState::recording}));
    }

    EXPECT_EQ(readFileIfExists(session.paths.folderURL / ".corvane-title"), "Budget review");
    EXPECT_EQ(readFileIfExists(session.paths.folderURL / ".corvane-job-id"), "itest23456");
    const auto system = WavFileContents::read(session.paths.systemWavURL);
    const auto mic = WavFileContents::read(session.paths.micWavURL);
    EXPECT_TRUE(system.isFloat32());
    EXPECT_EQ(system.channels, 2);
    EXPECT_GT(system.durationSeconds(), 2.5);
    EXPECT_NEAR(mic.durationSeconds(), system.durationSeconds(), 0.5);
    const double toneStart = test::firstLoudSecond(system.channel(0), system.sampleRate);
    ASSERT_GE(toneStart, 0.0);
    EXPECT_NEAR(test::toneFrequency(system.channel(0, toneStart + 0.2, toneStart + 1.5), system.sampleRate),
                440, 2);
    EXPECT_GT(test::rms(mic.channel(0)), 0.005) << "the speech reached the microphone track";

    const auto appLog = readFileIfExists(home / "logs" / "app.log").value_or("");
    EXPECT_NE(appLog.find("[Recording] Started embedded recorder in Corvane pid="), std::string::npos);
    EXPECT_NE(appLog.find("[Recording] Recording heartbeat for job itest23456: "), std::string::npos);
    EXPECT_NE(appLog.find("[Recording] Recorder stopped for job itest23456: "), std::string::npos);
    EXPECT_EQ(appLog.find("has not advanced"), std::string::npos);
}

TEST_F(RecordingAdapterIntegrationTest, CancelRemovesTheTracksAndMarksTheJobCancelled) {
    const auto session = adapter->start("itest34567");
    std::this_thread::sleep_for(500ms);
    const Job job = adapter->cancel("itest34567");
    EXPECT_EQ(job.status, "cancelled");
    EXPECT_EQ(jobs->get("itest34567")->status, "cancelled");
    EXPECT_FALSE(fs::exists(session.paths.tmpURL));
    EXPECT_TRUE(fs::exists(session.paths.folderURL));
}

}  // namespace
}  // namespace corvane
