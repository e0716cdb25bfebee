// A whole recording through the adapter and the embedded recorder, against a private audio
// server, with the real storage, jobs file, settings file and log.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "core/common/AtomicFile.hpp"
#include "core/permissions/PermissionService.hpp"
#include "lifecycle/StartupRecoveryService.hpp"
#include "recording/RealRecordingServices.hpp"
#include "recording/RecordingAdapter.hpp"
#include "support/AudioServer.hpp"
#include "support/PipeWireServer.hpp"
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
        AudioServer::makeTone(sounds / "tone1000.wav", 1000, 2.0);
        AudioServer::makeSpeech(sounds / "speech.wav", "Let us review the budget for the next quarter.");
        fs::create_directories(home / "corvane" / "state");
        makeAdapter(300);
    }

    // Polls every second unless told otherwise: a few heartbeats within the recording. Without
    // `audioServerWait` a lost audio server is waited for as the application waits for it.
    void makeAdapter(double hungInterval, std::optional<double> audioServerWait = std::nullopt,
                     double pollInterval = 1) {
        RecordingAdapter::Options options;
        options.watchdogPollInterval = pollInterval;
        options.watchdogHungInterval = hungInterval;
        options.audioServerWait = audioServerWait;
        options.jobSaveRetryInterval = 1;
        adapter = std::make_unique<RecordingAdapter>(
            services.storage, services.settings, services.jobs, services.log,
            [this](AppState state) {
                std::lock_guard lock(statesMutex);
                states.push_back(state);
            },
            nullptr, options);
    }

    std::string appLog() const { return readFileIfExists(home / "logs" / "app.log").value_or(""); }

    // Plays a tone into the speakers and another into the microphone at once: each track
    // shows by its tone which device it captured.
    void playToBothTracks() {
        // The microphone's player first: on a busy machine the second starts a fraction of a
        // second later, which the checks allow the system track and not the microphone's.
        auto microphone = server->startPlaying("micsink", sounds / "tone1000.wav");
        auto system = server->startPlaying("speakers", sounds / "tone440.wav");
        EXPECT_EQ(system->waitForExit(10s), 0);
        EXPECT_EQ(microphone->waitForExit(10s), 0);
    }

    test::TempDir home{"corvane-home"};
    test::TempDir sounds{"corvane-sounds"};
    test::RealRecordingServices services{home.path()};
    std::unique_ptr<AudioServer> server;
    std::mutex statesMutex;
    std::vector<AppState> states;
    std::unique_ptr<RecordingAdapter> adapter;
};

TEST_F(RecordingAdapterIntegrationTest, RecordsStopsAndLeavesTheJobAndBothTracks) {
    const auto session = adapter->start("itest23456", {.title = "Budget review"});
    EXPECT_EQ(services.jobs->get("itest23456")->status, "recording");
    std::this_thread::sleep_for(300ms);
    auto systemTone = server->startPlaying("speakers", sounds / "tone440.wav");
    server->play("micsink", sounds / "speech.wav");
    EXPECT_EQ(systemTone->waitForExit(10s), 0);
    std::this_thread::sleep_for(1500ms);

    const auto stopped = adapter->stop();

    const Job job = services.jobs->get("itest23456").value();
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

    const auto appLog = this->appLog();
    EXPECT_NE(appLog.find("[Recording] Started embedded recorder in Corvane pid="), std::string::npos);
    EXPECT_NE(appLog.find("[Recording] Recording heartbeat for job itest23456: "), std::string::npos);
    EXPECT_NE(appLog.find("[Recording] Recorder stopped for job itest23456: "), std::string::npos);
    EXPECT_EQ(appLog.find("has not advanced"), std::string::npos);
}

// A machine whose only sources are the sinks' monitors (the server offers one as its default
// source) cannot record the microphone: the permission says so as the recorder does, and each
// refused start leaves nothing that the next launch would take for an interrupted recording.
TEST_F(RecordingAdapterIntegrationTest, WithoutAnInputTheMicrophoneIsMissingAndARefusedStartLeavesNoMeeting) {
    server->pactl({"unload-module", "module-remap-source"});
    server->setDefaultSource("micsink.monitor");
    PermissionService permissions;
    EXPECT_EQ(permissions.check(PermissionService::PermissionKind::microphone),
              PermissionService::PermissionStatus::denied);
    EXPECT_EQ(permissions.check(PermissionService::PermissionKind::screenRecording),
              PermissionService::PermissionStatus::granted);

    for (const std::string id : {"itestnoin1", "itestnoin2"}) {
        try {
            adapter->start(id);
            ADD_FAILURE() << "a start without an input succeeded";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "No audio input source is available for the microphone.");
        }
        EXPECT_FALSE(services.jobs->get(id));
    }
    const fs::path meetings = services.storage->meetingsDirectoryURL();
    if (fs::exists(meetings))
        for (const auto& entry : fs::recursive_directory_iterator(meetings)) ADD_FAILURE() << entry.path();

    adapter.reset();
    StartupRecoveryService(services.jobs, services.storage, services.log, {}).recoverJobs();
    EXPECT_TRUE(services.jobs->load().empty());
}

// An unplugged headset ends the system capture; the recorder takes up the default the server
// falls back to and follows the one the user then picks, so the watchdog restarts nothing; the
// time in between is silence, so both tracks hear one sound at the same moment.
TEST_F(RecordingAdapterIntegrationTest, UnpluggedOutputDeviceIsFollowedOnTheMicrophonesTimeLine) {
    const std::string headsetModule = server->addNullSink("headset");
    server->setDefaultSink("headset");
    const auto session = adapter->start("itest45678");
    std::this_thread::sleep_for(1s);
    server->pactl({"unload-module", headsetModule});
    // PipeWire can make the speakers the default before the stream on the headset ends.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto log = appLog();
            return log.find("Restarted the ended capture after ") != std::string::npos ||
                   log.find("The system audio follows the default output to ") != std::string::npos;
        },
        10s))
        << appLog();
    server->setDefaultSink("speakers");
    const std::string followed = " to " + server->description("speakers") + " [speakers]";
    ASSERT_TRUE(test::waitUntil([&] { return appLog().find(followed) != std::string::npos; }, 10s))
        << "the watchdog sees the new default output";
    std::this_thread::sleep_for(1500ms);
    playToBothTracks();
    std::this_thread::sleep_for(300ms);
    adapter->stop();

    const std::string restarted =
        "Restarted system audio capture for job itest45678 after output device changed from ";
    const auto log = appLog();
    int restarts = 0;
    for (auto at = log.find(restarted); at != std::string::npos; at = log.find(restarted, at + 1)) ++restarts;
    EXPECT_EQ(restarts, 0) << log;
    const auto system = WavFileContents::read(session.paths.systemWavURL);
    const auto mic = WavFileContents::read(session.paths.micWavURL);
    EXPECT_NEAR(system.durationSeconds(), mic.durationSeconds(), 0.5);
    test::expectFirstSoundOnOneTimeLine(system, mic, 1.0);
}

// Headphones picked mid-meeting while the speakers stay: the meeting's sound now goes to them
// (each output plays a tone of its own throughout). With the watchdog looking once a minute, as
// in the application, the system track still takes the new output up within moments of the
// switch, by itself, and the silence the switch left is on the job.
TEST_F(RecordingAdapterIntegrationTest, ANewDefaultOutputIsRecordedWithinMomentsAtTheApplicationsPoll) {
    makeAdapter(300, std::nullopt, 60);
    AudioServer::makeTone(sounds / "long440.wav", 440, 12.0);
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 12.0);
    server->addNullSink("headset");
    auto speakers = server->startPlaying("speakers", sounds / "long440.wav");
    auto headset = server->startPlaying("headset", sounds / "long1000.wav");
    std::this_thread::sleep_for(500ms);
    const auto session = adapter->start("itestout01");
    const auto started = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    std::this_thread::sleep_for(3s);
    const double switchingAt = since();
    server->setDefaultSink("headset");
    const double switchedAt = since();
    std::this_thread::sleep_for(5s);
    const double stoppingAt = since();
    const auto stopped = adapter->stop();
    speakers.reset();
    headset.reset();

    const Job job = services.jobs->get("itestout01").value();
    EXPECT_EQ(job.status, "recorded");
    const auto system = WavFileContents::read(session.paths.systemWavURL);
    const auto mic = WavFileContents::read(session.paths.micWavURL);
    EXPECT_NEAR(system.durationSeconds(), mic.durationSeconds(), 0.5);
    // The speakers up to the switch; within two seconds of it the new output, to the end (the
    // tones are measured in quarter seconds). PulseAudio hands a new stream on a null sink's
    // monitor its first audio up to two seconds late.
    EXPECT_GT(test::secondsOfTone(system, 440), switchingAt - 1.5);
    EXPECT_LT(test::secondsOfTone(system, 440), switchedAt + 0.5);
    EXPECT_GT(test::secondsOfTone(system, 1000), stoppingAt - switchedAt - 2.5) << appLog();
    EXPECT_NE(appLog().find("The system audio follows the default output to " +
                            server->description("headset") + " [headset]."),
              std::string::npos)
        << appLog();
    EXPECT_EQ(appLog().find("Restarted system audio capture"), std::string::npos) << appLog();
    // From the first audio of the track's first stream, whose wait the recording begins with.
    const double firstAudio = test::firstLoudSecond(system.channel(0), system.sampleRate);
    ASSERT_GE(firstAudio, 0.0);
    test::expectSilencesTold(system, job.warnings, "system", firstAudio + 0.05, stoppingAt - 0.5);
    EXPECT_EQ(stopped.recordingWarnings, job.warnings);
}

// Servers differ on a suspended output: PulseAudio stops its monitor, PipeWire keeps it
// running. Either the system track goes on with the microphone, or the stall is on the job.
TEST_F(RecordingAdapterIntegrationTest, SuspendedOutputDeviceIsRecordedThroughOrFlagged) {
    makeAdapter(2);
    const auto session = adapter->start("itest56789");
    std::this_thread::sleep_for(1s);
    server->pactl({"suspend-sink", "speakers", "1"});
    std::this_thread::sleep_for(6s);
    server->pactl({"suspend-sink", "speakers", "0"});
    std::this_thread::sleep_for(500ms);
    playToBothTracks();
    std::this_thread::sleep_for(300ms);
    const auto stopped = adapter->stop();

    const Job job = services.jobs->get("itest56789").value();
    const bool flagged =
        std::any_of(job.warnings.begin(), job.warnings.end(), [](const std::string& warning) {
            return warning.starts_with("system_audio_degraded: system audio capture stopped advancing");
        });
    const auto system = WavFileContents::read(session.paths.systemWavURL);
    const auto mic = WavFileContents::read(session.paths.micWavURL);
    if (!flagged) {
        EXPECT_NEAR(system.durationSeconds(), mic.durationSeconds(), 0.5)
            << "an unflagged system track kept pace with the microphone";
    }
    const double systemToneAt = test::firstLoudSecond(system.channel(0), system.sampleRate);
    ASSERT_GE(systemToneAt, 0) << "the capture hears the output again once it resumes";
    EXPECT_NEAR(
        test::toneFrequency(system.channel(0, systemToneAt + 0.2, systemToneAt + 1.5), system.sampleRate),
        440, 2);
    EXPECT_EQ(job.status, "recorded");
}

TEST_F(RecordingAdapterIntegrationTest, CancelRemovesTheTracksAndMarksTheJobCancelled) {
    const auto session = adapter->start("itest34567");
    std::this_thread::sleep_for(500ms);
    const Job job = adapter->cancel("itest34567");
    EXPECT_EQ(job.status, "cancelled");
    EXPECT_EQ(services.jobs->get("itest34567")->status, "cancelled");
    EXPECT_FALSE(fs::exists(session.paths.tmpURL));
    EXPECT_FALSE(fs::exists(session.paths.folderURL)) << "no empty meeting folder is left behind";
}

// The lengths the "recording_gap: " warnings give ("… for 12.3s from …").
std::vector<double> gapSeconds(const std::vector<std::string>& warnings) {
    std::vector<double> seconds;
    for (const auto& warning : warnings) {
        if (!warning.starts_with("recording_gap: ")) continue;
        const auto at = warning.find(" for ");
        if (at != std::string::npos) seconds.push_back(std::stod(warning.substr(at + 5)));
    }
    return seconds;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The audio server dies mid-meeting and stays away: once the recorder has given up waiting for
// it, the recording ends as failed and keeps what was recorded, instead of the loss showing only
// at the stop. The job's error says where that audio is, and start-up recovery leaves it there.
TEST_F(RecordingAdapterIntegrationTest, AnAudioServerThatStaysAwayEndsTheRecording) {
    makeAdapter(300, 1.0);
    const auto session = adapter->start("itest45678");
    playToBothTracks();
    server->kill();
    ASSERT_TRUE(waitFor([&] { return services.jobs->get("itest45678")->status == "failed"; }, 60s))
        << appLog();
    EXPECT_NE(appLog().find("; reconnecting."), std::string::npos) << appLog();
    EXPECT_FALSE(adapter->currentSession());

    const Job job = services.jobs->get("itest45678").value();
    EXPECT_EQ(job.status, "failed");
    ASSERT_TRUE(job.error);
    EXPECT_EQ(job.error->code, "recorder_hung");
    EXPECT_TRUE(job.error->message.starts_with("The audio server was away for ")) << job.error->message;
    const double away =
        std::stod(job.error->message.substr(std::string("The audio server was away for ").size()));
    EXPECT_GE(away, 1.0) << job.error->message;
    EXPECT_LT(away, 30.0) << job.error->message;
    EXPECT_NE(job.error->message.find(" seconds and did not come back ("), std::string::npos)
        << job.error->message;
    // The failed job still says where its tracks are silent.
    const auto gaps = gapSeconds(job.warnings);
    ASSERT_EQ(gaps.size(), 1u) << ::testing::PrintToString(job.warnings);
    EXPECT_GE(gaps[0], 1.0) << job.warnings.front();
    EXPECT_NE(job.error->message.find("kept in " + session.paths.tmpURL.string() + " (system.wav, mic.wav)."),
              std::string::npos)
        << job.error->message;
    EXPECT_NE(appLog().find("[ERROR] [Recording] Recording job itest45678 lost its audio: Audio server "
                            "connection lost"),
              std::string::npos)
        << appLog();
    EXPECT_GT(WavFileContents::read(session.paths.systemWavURL).durationSeconds(), 1.5);
    EXPECT_GT(WavFileContents::read(session.paths.micWavURL).durationSeconds(), 1.5);
    {
        std::lock_guard lock(statesMutex);
        EXPECT_EQ(states.back(), AppState::error);
    }

    // The next launch: the failed recording and its audio are left as they are.
    adapter.reset();
    StartupRecoveryService recovery(services.jobs, services.storage, services.log, {});
    recovery.recoverJobs();
    EXPECT_EQ(services.jobs->get("itest45678").value(), job);
    EXPECT_GT(WavFileContents::read(session.paths.systemWavURL).durationSeconds(), 1.5);
    EXPECT_GT(WavFileContents::read(session.paths.micWavURL).durationSeconds(), 1.5);
}

// The only microphone is unplugged mid-meeting and plugged in again later: while it is away the
// heartbeat names no input and the recording is marked microphone-degraded; once it is back it
// is recorded again, and the job says where the microphone track is silent.
TEST_F(RecordingAdapterIntegrationTest, AnUnpluggedMicrophoneIsOnTheJobAndRecordedAgainWhenItReturns) {
    const auto session = adapter->start("itest67891");
    std::this_thread::sleep_for(1s);
    server->pactl({"unload-module", server->moduleOfSource("microphone")});
    ASSERT_TRUE(waitFor([&] { return adapter->currentSession()->microphoneDegraded; }, 20s)) << appLog();
    ASSERT_TRUE(waitFor([&] { return appLog().find(", inputDevice=none, ") != std::string::npos; }, 10s))
        << appLog();
    server->addSource("microphone", "micsink");
    server->setDefaultSource("microphone");
    // The recorder takes it back; the watchdog's next look sees the input change from none to
    // it and leaves both captures be: a restart would only cut them again.
    ASSERT_TRUE(waitFor(
        [&] { return appLog().find("Restarted the ended capture after ") != std::string::npos; }, 20s))
        << appLog();
    ASSERT_TRUE(waitFor(
        [&] {
            return appLog().find(" from none to " + server->description("microphone") +
                                 " [microphone] itself; nothing to restart.") != std::string::npos;
        },
        20s))
        << appLog();
    std::this_thread::sleep_for(1500ms);
    playToBothTracks();
    adapter->stop();
    EXPECT_EQ(appLog().find("Restarted microphone capture"), std::string::npos) << appLog();
    EXPECT_EQ(appLog().find("Restarted system audio capture"), std::string::npos) << appLog();

    const Job job = services.jobs->get("itest67891").value();
    EXPECT_EQ(job.status, "recorded");
    const auto has = [&](const std::string& start) {
        return std::any_of(job.warnings.begin(), job.warnings.end(),
                           [&](const std::string& w) { return w.starts_with(start); });
    };
    EXPECT_TRUE(has("microphone_degraded: ")) << ::testing::PrintToString(job.warnings);
    EXPECT_TRUE(has("recording_gap: no microphone audio for ")) << ::testing::PrintToString(job.warnings);
    const auto mic = WavFileContents::read(session.paths.micWavURL);
    const auto system = WavFileContents::read(session.paths.systemWavURL);
    EXPECT_NEAR(mic.durationSeconds(), system.durationSeconds(), 0.5)
        << ::testing::PrintToString(job.warnings) << appLog();
    EXPECT_GT(test::secondsOfTone(mic, 1000), 1.0) << "recorded again once it was back";
    EXPECT_EQ(test::secondsOfTone(mic, 440), 0.0);
}

// A microphone stream the server stops sending to for good while it stays connected (PulseAudio:
// its source suspended; PipeWire: its links cut, with the session manager paused so that no new
// stream is made): the recorder says so within seconds, and the job, and the session handed to
// the pipeline (whose summary lists its warnings), say where the microphone track went silent
// to the end of the recording.
TEST_F(RecordingAdapterIntegrationTest, AMicrophoneTheServerStopsFeedingForGoodIsOnTheJob) {
    auto* pipeWire = dynamic_cast<test::PipeWireServer*>(server.get());
    // A PulseAudio null sink with nothing to play hands its monitor nothing, and its first audio
    // comes seconds late: the microphone hears a tone, and has had audio for a while before the
    // server stops sending it any.
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 20.0);
    auto tone = server->startPlaying("micsink", sounds / "long1000.wav");
    adapter->start("itest67892");
    std::this_thread::sleep_for(4s);
    server->stopFeeding("Corvane microphone", "microphone");
    if (pipeWire) pipeWire->pauseSessionManager(true);
    EXPECT_TRUE(waitFor(
        [&] { return appLog().find("has had no audio from the audio server since") != std::string::npos; },
        10s))
        << appLog();
    std::this_thread::sleep_for(1s);
    const auto stopped = adapter->stop();
    if (pipeWire) pipeWire->pauseSessionManager(false);
    server->resumeDevice("microphone");

    const Job job = services.jobs->get("itest67892").value();
    EXPECT_EQ(job.status, "recorded");
    EXPECT_TRUE(std::any_of(job.warnings.begin(), job.warnings.end(), [](const std::string& warning) {
        return warning.starts_with("recording_gap: no microphone audio for ") &&
               warning.find(
                   " to the end of the recording, while the audio server sent the stream no audio") !=
                   std::string::npos;
    })) << ::testing::PrintToString(job.warnings);
    EXPECT_EQ(stopped.recordingWarnings, job.warnings);
}

// A microphone that stays plugged in and stops getting audio from the server (PulseAudio: its
// source suspended; PipeWire: its links cut, which the new stream made on it then mends): within
// four seconds the adapter says the microphone lacks its audio and the session's status reads it
// degraded, until its audio is back; the system track, which lost nothing, is never said.
TEST_F(RecordingAdapterIntegrationTest, AStarvedMicrophoneIsSaidWithinFourSecondsUntilItsAudioIsBack) {
    struct Told {
        std::chrono::steady_clock::time_point at;
        std::vector<CaptureTrack> tracks;
        bool degraded = false;
    };
    std::mutex toldMutex;
    std::vector<Told> told;
    adapter->setTracksWithoutAudioHandler([&] {
        const auto session = adapter->currentSession();
        const std::lock_guard lock(toldMutex);
        told.push_back({std::chrono::steady_clock::now(), adapter->tracksWithoutAudio(),
                        session && session->microphoneDegraded});
    });
    const auto toldSoFar = [&] {
        const std::lock_guard lock(toldMutex);
        return told;
    };
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 30.0);
    auto tone = server->startPlaying("micsink", sounds / "long1000.wav");
    adapter->start("itest67893");
    // Only a stream that had audio can be starved of it.
    ASSERT_TRUE(waitFor([&] { return adapter->audioLevels().microphone > 0; }, 10s));
    std::this_thread::sleep_for(500ms);
    const auto cut = std::chrono::steady_clock::now();
    server->stopFeeding("Corvane microphone", "microphone");
    ASSERT_TRUE(waitFor([&] { return !toldSoFar().empty(); }, 10s)) << appLog();
    const Told lost = toldSoFar().front();
    EXPECT_LT(std::chrono::duration<double>(lost.at - cut).count(), 4.0) << appLog();
    EXPECT_EQ(lost.tracks, std::vector{CaptureTrack::microphone});
    EXPECT_TRUE(lost.degraded);
    if (server->kind() == AudioServer::Kind::pulseAudio) {
        // Suspended, the source gives nothing to a new stream either.
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(adapter->tracksWithoutAudio(), std::vector{CaptureTrack::microphone});
        EXPECT_TRUE(adapter->currentSession()->microphoneDegraded);
        server->resumeDevice("microphone");
    }
    ASSERT_TRUE(waitFor([&] { return toldSoFar().back().tracks.empty(); }, 15s)) << appLog();
    EXPECT_FALSE(toldSoFar().back().degraded);
    EXPECT_FALSE(adapter->currentSession()->microphoneDegraded);
    for (const Told& each : toldSoFar()) {
        EXPECT_EQ(std::count(each.tracks.begin(), each.tracks.end(), CaptureTrack::system), 0)
            << "the system track lost nothing";
    }
    const auto stopped = adapter->stop();
    EXPECT_FALSE(stopped.microphoneDegraded) << "the stop goes by the watchdog's marks alone";
}

// PipeWire's session manager stopped mid-recording (one hung or busy answers nobody, and the
// server makes no new stream meanwhile): the user's stop answers within two seconds all the same,
// and the job and both tracks are kept. The watchdog polls at the application's own interval.
TEST_F(RecordingAdapterIntegrationTest, AStopAnswersWithinTwoSecondsWhileTheSessionManagerIsStopped) {
    auto* pipeWire = dynamic_cast<test::PipeWireServer*>(server.get());
    if (!pipeWire) GTEST_SKIP() << "a PipeWire session manager's pause";
    makeAdapter(300, std::nullopt, 60);
    const auto session = adapter->start("itest78901");
    playToBothTracks();
    pipeWire->pauseSessionManager(true);
    std::this_thread::sleep_for(3s);
    const auto stopping = std::chrono::steady_clock::now();
    const auto stopped = adapter->stop();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();
    pipeWire->pauseSessionManager(false);

    EXPECT_LT(took, 2.0) << appLog();
    EXPECT_EQ(services.jobs->get("itest78901")->status, "recorded");
    EXPECT_EQ(stopped.jobId, "itest78901");
    const auto system = WavFileContents::read(session.paths.systemWavURL);
    const auto mic = WavFileContents::read(session.paths.micWavURL);
    EXPECT_GT(test::secondsOfTone(system, 440), 1.0);
    EXPECT_GT(test::secondsOfTone(mic, 1000), 1.0);
}

// A server away for longer than ten seconds (a sound service restarted after an update) is
// waited for, taken up soon after it answers again, and the recording goes on; its job carries
// the gap with its length, and so does the session handed to the pipeline (the summary's
// frontmatter lists the session's warnings).
TEST_F(RecordingAdapterIntegrationTest, AServerAwayForTenSecondsIsWaitedForAndTheGapIsAWarning) {
    const auto session = adapter->start("itest56789");
    std::this_thread::sleep_for(1s);
    const auto killing = std::chrono::steady_clock::now();
    server->kill();
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(services.jobs->get("itest56789")->status, "recording") << appLog();
    // PipeWire answers first with a placeholder sink and makes the devices afterwards; the
    // microphone waits for its own device, and the recording follows them at once.
    server->restart();
    const auto devicesBack = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        waitFor([&] { return appLog().find("Reconnected to the audio server") != std::string::npos; }, 30s))
        << appLog();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - devicesBack).count(), 2.5)
        << "an attempt comes soon after the devices are there";
    std::this_thread::sleep_for(2500ms);
    // However long the server took to come back: the gap ends where the new streams' first audio
    // is, which a monitor hands over a second or more after the reconnection.
    // From where the tracks' audio ended: what the server still held when it went (a fragment
    // or two) is lost with it.
    const double awayAtMost =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killing).count() + 0.5;
    playToBothTracks();
    const auto stopped = adapter->stop();

    const Job job = services.jobs->get("itest56789").value();
    EXPECT_EQ(job.status, "recorded");
    // One warning for both tracks, or one for each when they came back at different moments.
    std::vector<std::string> serverGaps;
    std::copy_if(
        job.warnings.begin(), job.warnings.end(), std::back_inserter(serverGaps),
        [](const std::string& w) { return w.find("while the audio server was away") != std::string::npos; });
    const auto seconds = gapSeconds(serverGaps);
    ASSERT_FALSE(seconds.empty()) << ::testing::PrintToString(job.warnings);
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        EXPECT_GE(seconds[i], 10.0) << serverGaps[i];
        EXPECT_LT(seconds[i], awayAtMost) << serverGaps[i];
        EXPECT_NE(
            std::find(stopped.recordingWarnings.begin(), stopped.recordingWarnings.end(), serverGaps[i]),
            stopped.recordingWarnings.end());
    }
    const auto system = WavFileContents::read(session.paths.systemWavURL);
    const auto mic = WavFileContents::read(session.paths.micWavURL);
    EXPECT_NEAR(system.durationSeconds(), mic.durationSeconds(), 0.5);
    EXPECT_EQ(test::secondsOfTone(mic, 440), 0.0) << "the microphone track never took up the speakers";
    EXPECT_GT(test::secondsOfTone(mic, 1000), 1.0) << "it took up the microphone again";
    EXPECT_GT(test::secondsOfTone(system, 440), 1.0);
    // The two players start one after the other, a fraction apart on a busy machine; a track
    // that lost its reconnection time would be off by seconds.
    EXPECT_NEAR(test::firstLoudSecond(system.channel(0), system.sampleRate),
                test::firstLoudSecond(mic.channel(0), mic.sampleRate), 0.75);
}

// Stopped while its audio server is still away: both tracks hold silence up to the stop, and
// the job says how long they were without audio, from when to the end.
TEST_F(RecordingAdapterIntegrationTest, AGapStillOpenAtTheStopIsAWarning) {
    const auto session = adapter->start("itest67890");
    playToBothTracks();
    // From before the kill: the recorder may notice the loss before the kill has reaped the server.
    const auto lost = std::chrono::steady_clock::now();
    server->kill();
    std::this_thread::sleep_for(4s);
    const auto stopped = adapter->stop();
    const double away = std::chrono::duration<double>(std::chrono::steady_clock::now() - lost).count();

    const Job job = services.jobs->get("itest67890").value();
    EXPECT_EQ(job.status, "recorded");
    const auto seconds = gapSeconds(job.warnings);
    ASSERT_EQ(seconds.size(), 1u) << ::testing::PrintToString(job.warnings);
    EXPECT_TRUE(job.warnings[0].starts_with("recording_gap: no audio for ")) << job.warnings[0];
    EXPECT_NE(job.warnings[0].find("to the end of the recording"), std::string::npos) << job.warnings[0];
    EXPECT_GT(seconds[0], away - 1.0) << job.warnings[0];
    // From where the tracks' audio ended: what the server still held is lost with it.
    EXPECT_LE(seconds[0], away + 0.5) << job.warnings[0];
    EXPECT_EQ(stopped.recordingWarnings, job.warnings);
    const auto system = WavFileContents::read(session.paths.systemWavURL);
    const auto mic = WavFileContents::read(session.paths.micWavURL);
    EXPECT_NEAR(system.durationSeconds(), mic.durationSeconds(), 0.5) << "both hold silence to the stop";
    EXPECT_GT(system.durationSeconds(), away + 1.5);
}

// A small file system of its own that fills up, as a full disk does.
class TinyFileSystem {
  public:
    TinyFileSystem(const fs::path& folder, const char* size) : folder_(folder) {
        fs::create_directories(folder);
        const std::string options = std::string("size=") + size + ",mode=0700";
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TinyFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;
    bool mounted() const { return mounted_; }

  private:
    fs::path folder_;
    bool mounted_ = false;
};

// The meeting folder's disk fills mid-meeting (the jobs file is on it too): the recording ends
// with what was written, the job is failed with the storage error once the jobs file can be
// written again, and the log says so meanwhile.
TEST_F(RecordingAdapterIntegrationTest, AFullDiskEndsTheRecordingAndTheJobIsSavedWhenSpaceReturns) {
    const TinyFileSystem disk(home / "corvane", "3m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges this run does not have";
    fs::create_directories(home / "corvane" / "state");
    writeFileAtomically(home / "corvane" / "ballast", std::string(512 * 1024, 'x'));
    AudioServer::makeTone(sounds / "long440.wav", 440, 12.0);

    const auto session = adapter->start("itest56789");
    auto system = server->startPlaying("speakers", sounds / "long440.wav");
    auto microphone = server->startPlaying("micsink", sounds / "long440.wav");
    const std::string stopped =
        "[ERROR] [Recording] Recorder watchdog stopped job itest56789: Recording "
        "stopped because its audio could not be written: ";
    ASSERT_TRUE(waitFor([&] { return appLog().find(stopped) != std::string::npos; }, 20s)) << appLog();
    EXPECT_FALSE(adapter->currentSession());
    system.reset();
    microphone.reset();
    EXPECT_GT(WavFileContents::read(session.paths.systemWavURL).durationSeconds(), 1.0);
    EXPECT_GT(WavFileContents::read(session.paths.micWavURL).durationSeconds(), 1.0);

    fs::remove(home / "corvane" / "ballast");
    ASSERT_TRUE(waitFor([&] { return services.jobs->get("itest56789")->status == "failed"; }, 10s))
        << appLog();
    const Job job = services.jobs->get("itest56789").value();
    ASSERT_TRUE(job.error);
    EXPECT_EQ(job.error->code, "recording_failed");
    EXPECT_TRUE(job.error->message.starts_with("Recording stopped because its audio could not be written: "))
        << job.error->message;
    adapter.reset();
}

}  // namespace
}  // namespace corvane
