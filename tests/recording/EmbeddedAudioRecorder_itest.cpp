#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "core/logging/LoggingService.hpp"
#include "recording/AudioReadFaults.hpp"
#include "recording/EmbeddedAudioRecorder.hpp"
#include "recording/EmbeddedRecorderError.hpp"
#include "recording/RecordingErrors.hpp"
#include "recording/audio/PulseConnection.hpp"
#include "support/AudioServer.hpp"
#include "support/ChildProcess.hpp"
#include "support/PipeWireServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/WavFileContents.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::AudioServer;
using test::TempDir;
using test::WavFileContents;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Descriptions follow the server's change events, which arrive shortly after the change; on
// PipeWire the session manager first has to take up a new default, which takes seconds on a
// busy machine, and pipewire-pulse can show a device that has just appeared to a connection
// that was already open many seconds after a new connection sees it.
std::string eventually(const std::function<std::string()>& read, const std::string& expected) {
    std::string value = read();
    for (int i = 0; i < 1500 && value != expected; ++i) {
        std::this_thread::sleep_for(20ms);
        value = read();
    }
    return value;
}

class EmbeddedAudioRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!AudioServer::available()) GTEST_SKIP() << "the audio server or its tools are missing";
        server = AudioServer::start();
        AudioServer::makeTone(sounds / "tone440.wav", 440, 2.0);
        AudioServer::makeTone(sounds / "tone1000.wav", 1000, 1.0);
    }

    std::unique_ptr<EmbeddedAudioRecorder> makeRecorder(bool voiceProcessing = false,
                                                        AudioServerReconnection reconnection = {}) {
        return std::make_unique<EmbeddedAudioRecorder>(meeting / "mic.wav", meeting / "system.wav",
                                                       voiceProcessing, log, reconnection);
    }
    std::string appLog() const { return readFileIfExists(logs.path() / "app.log").value_or(""); }
    // Plays a tone into each sink at once and waits until both have been played.
    void playIntoBothSinks(const std::string& systemTone, const std::string& microphoneTone) {
        // The microphone's player first: on a busy machine the second starts a fraction of a
        // second later, which the checks allow the system track and not the microphone's.
        auto microphone = server->startPlaying("micsink", sounds / microphoneTone);
        auto system = server->startPlaying("speakers", sounds / systemTone);
        EXPECT_EQ(system->waitForExit(10s), 0);
        EXPECT_EQ(microphone->waitForExit(10s), 0);
    }

    TempDir meeting{"corvane-meeting"};
    TempDir sounds{"corvane-sounds"};
    TempDir logs{"corvane-logs"};
    std::shared_ptr<LoggingService> log = std::make_shared<LoggingService>(logs.path());
    // Connections of ours the server lists: one for each track, which its restarts and switches
    // keep using.
    std::size_t ourClients() const {
        const std::string listing = server->pactl({"list", "clients"});
        const std::string name = "application.name = \"Corvane\"";
        std::size_t count = 0;
        for (auto at = listing.find(name); at != std::string::npos; at = listing.find(name, at + 1)) ++count;
        return count;
    }

    // The first "recording_gap: no microphone audio for …" warning: its start and length as the
    // recorder stamped them (seconds into the recording).
    static std::optional<std::pair<double, double>> microphoneGap(const std::vector<std::string>& gaps) {
        const std::string start = "recording_gap: no microphone audio for ";
        for (const auto& gap : gaps) {
            const auto from = gap.find(" from ");
            if (!gap.starts_with(start) || from == std::string::npos) continue;
            return std::pair{std::stod(gap.substr(from + 6)), std::stod(gap.substr(start.size()))};
        }
        return std::nullopt;
    }

    // The microphone hears what the speakers play (a source of its own on their monitor), so
    // that one sound lands in both tracks from one player: how far apart it lands is the
    // recorder's doing alone, not two players' starts on a busy machine.
    void hearTheSpeakersOnTheMicrophone() {
        server->addSource("speakersmic", "speakers");
        server->setDefaultSource("speakersmic");
    }

    // With `hearTheSpeakersOnTheMicrophone` set up before the start: plays a sound into the
    // speakers and stops the recording just after it. Each track is as long as the recording
    // (counted from `started`, just after the start), and the sound lands at one time in both,
    // in neither before it was played. A fault this guards against puts a track `outOfStep`
    // seconds off; half of that tells it from a busy machine, whose server can hand a held
    // loop's audio over late by a second or more (PulseAudio's null-sink monitors). Returns
    // the gap warnings told.
    std::vector<std::string> playInStepAndStop(EmbeddedAudioRecorder& recorder,
                                               std::chrono::steady_clock::time_point started,
                                               double outOfStep) {
        const double margin = outOfStep / 2;
        const double playedAt = secondsSince(started);
        server->play("speakers", sounds / "tone440.wav");
        std::this_thread::sleep_for(300ms);
        recorder.stop();
        const double recorded = secondsSince(started);

        const auto system = WavFileContents::read(meeting / "system.wav");
        const auto mic = WavFileContents::read(meeting / "mic.wav");
        EXPECT_NEAR(system.durationSeconds(), recorded, margin);
        EXPECT_NEAR(mic.durationSeconds(), recorded, margin);
        const double systemSound = test::firstLoudSecond(system.channel(0), system.sampleRate);
        const double micSound = test::firstLoudSecond(mic.channel(0), mic.sampleRate);
        EXPECT_GE(systemSound, playedAt - 0.25) << "the system track is not early";
        EXPECT_GE(micSound, playedAt - 0.25) << "the microphone track is not early";
        EXPECT_NEAR(systemSound, micSound, margin) << "the sound lands at one time in both tracks";
        return recorder.captureGapWarnings();
    }

    // A headset's input (hearing 660 Hz) as the default beside the laptop's own ("microphone",
    // hearing 1000 Hz), each tone playing for 30 s.
    struct TwoInputs {
        std::string headsetModule;  // of the headset's input
        std::unique_ptr<test::ChildProcess> headsetTone;
        std::unique_ptr<test::ChildProcess> laptopTone;
    };
    TwoInputs headsetBesideTheLaptopsInput() {
        AudioServer::makeTone(sounds / "long660.wav", 660, 30.0);
        AudioServer::makeTone(sounds / "long1000.wav", 1000, 30.0);
        server->addNullSink("headset");
        TwoInputs inputs{server->addSource("headsetmic", "headset"), nullptr, nullptr};
        server->setDefaultSource("headsetmic");
        inputs.headsetTone = server->startPlaying("headset", sounds / "long660.wav");
        inputs.laptopTone = server->startPlaying("micsink", sounds / "long1000.wav");
        std::this_thread::sleep_for(300ms);
        return inputs;
    }

    // How far a new stream's mark may land from an earlier stream's against the microphone: each
    // places its start from the least shortfall over its first reads, which a busy machine leaves
    // a tenth of a second out either way; on PulseAudio, whose null sinks render ahead by more at
    // one moment than at another, two streams were seen up to 0.18 s apart on a busy machine.
    double markBound() const { return server->kind() == AudioServer::Kind::pulseAudio ? 0.25 : 0.15; }

    // How much later the first sound from `from` on lands in the system track than in the
    // microphone's, where the microphone's sound is any louder than `micLoudness` (RMS).
    static double markApart(const WavFileContents& system, const WavFileContents& mic, double from,
                            double micLoudness) {
        const double inSystem = test::firstLoudSecond(system.channel(0, from), system.sampleRate);
        const double inMic = test::firstLoudSecond(mic.channel(0, from), mic.sampleRate, micLoudness);
        EXPECT_GE(inSystem, 0.0) << "the system track heard the sound from " << from << " s";
        EXPECT_GE(inMic, 0.0) << "the microphone heard the sound from " << from << " s";
        return inSystem - inMic;
    }

    // The mark played at `secondAt` lands as far from the microphone's as the one at `firstAt`.
    void expectMarksKeepTheirPlace(const WavFileContents& system, const WavFileContents& mic, double firstAt,
                                   double secondAt, double micLoudness = 0.05) const {
        const double before = markApart(system, mic, firstAt - 0.2, micLoudness);
        EXPECT_NEAR(markApart(system, mic, secondAt - 0.2, micLoudness), before, markBound())
            << "the system track is as far from the microphone's as before";
    }

    void starveBothTracksAndExpectThemBack(const std::function<void()>& starve,
                                           const std::function<void()>& feed, std::chrono::milliseconds away,
                                           double backWithin);

    // Ten output switches between "speakers" and "headset", a mark played into the headset, whose
    // input the microphone records, before and after them.
    void switchOutputsTenTimes(bool echoCancellation);

    // How the recorder names a device: the server's description, then the name in brackets.
    std::string deviceText(const std::string& name) const {
        return server->description(name) + " [" + name + "]";
    }

    std::unique_ptr<AudioServer> server;
};

TEST_F(EmbeddedAudioRecorderTest, RecordsSystemAudioAndMicrophoneIntoTheirFiles) {
    AudioServer::makeSpeech(sounds / "speech.wav", "Welcome to the weekly planning meeting.");
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);

    auto micTone = server->startPlaying("micsink", sounds / "tone1000.wav");
    auto systemTone = server->startPlaying("speakers", sounds / "tone440.wav");
    AudioLevelSnapshot whilePlaying;
    double loudestSystem = 0;
    double loudestMicrophone = 0;
    test::waitUntil(
        [&] {
            whilePlaying = recorder->audioLevels();
            loudestSystem = std::max(loudestSystem, whilePlaying.system);
            loudestMicrophone = std::max(loudestMicrophone, whilePlaying.microphone);
            return loudestSystem > 0.5 && loudestMicrophone > 0.5;
        },
        3s);
    EXPECT_GT(loudestSystem, 0.5) << "the system meter rose with the tone";
    EXPECT_GT(loudestMicrophone, 0.5) << "the microphone meter rose with the tone";
    EXPECT_EQ(micTone->waitForExit(10s), 0);
    EXPECT_EQ(systemTone->waitForExit(10s), 0);
    server->play("micsink", sounds / "speech.wav");
    std::this_thread::sleep_for(500ms);
    const auto activity = recorder->outputActivity();
    recorder->stop();
    const double recorded = secondsSince(started);

    ASSERT_TRUE(activity.has_value());
    EXPECT_GT(activity->systemFramesWritten, 0);
    EXPECT_GT(activity->microphoneFramesWritten, 0);
    EXPECT_EQ(whilePlaying.systemSource, "system audio via " + deviceText("speakers"));
    EXPECT_EQ(whilePlaying.microphoneSource, deviceText("microphone"));
    EXPECT_EQ(whilePlaying.microphoneEchoCancellation, EchoCancellationStatus::disabled);

    const auto system = WavFileContents::read(meeting / "system.wav");
    EXPECT_TRUE(system.isFloat32());
    EXPECT_EQ(system.sampleRate, 48000);
    EXPECT_EQ(system.channels, 2);
    EXPECT_NEAR(system.durationSeconds(), recorded, 0.5);
    const double toneStart = test::firstLoudSecond(system.channel(0), 48000);
    ASSERT_GE(toneStart, 0.3) << "the tone starts after half a second of silence";
    for (int channel = 0; channel < 2; ++channel) {
        const auto tone = system.channel(channel, toneStart + 0.2, toneStart + 1.8);
        EXPECT_NEAR(test::toneFrequency(tone, 48000), 440, 2);
        EXPECT_NEAR(test::rms(tone), 0.5 / std::sqrt(2.0), 0.03);
    }
    EXPECT_LT(test::rms(system.channel(0, 0, toneStart - 0.1)), 0.001);

    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_TRUE(mic.isFloat32());
    EXPECT_EQ(mic.channels, 1);
    EXPECT_EQ(mic.sampleRate, server->sourceSampleRate("microphone"))
        << "the microphone keeps its source's rate";
    EXPECT_NEAR(mic.durationSeconds(), recorded, 0.5);
    const double micToneStart = test::firstLoudSecond(mic.channel(0), mic.sampleRate);
    ASSERT_GE(micToneStart, 0.3);
    EXPECT_NEAR(test::toneFrequency(mic.channel(0, micToneStart + 0.2, micToneStart + 0.8), mic.sampleRate),
                1000, 4);
    const auto speech = mic.channel(0, micToneStart + 1.2);
    EXPECT_GT(test::rms(speech), 0.01) << "the speech reached the microphone track";
}

// A source that delivers its first buffer at once (a sine source) and sources fed by a null
// sink's monitor, which start late: in both, each track starts with the recording, never with a silence
// measured from some other moment, over a few starts. The sine source renders up to two
// seconds ahead before it takes the stream's latency, so its track may run that much long.
TEST_F(EmbeddedAudioRecorderTest, TracksCoverTheRecordingTimeWhateverTheSourceDeliversFirst) {
    struct Case {
        std::string source;
        double renderAhead;
    };
    std::vector<Case> cases = {{"microphone", 0.0}};
    // pipewire-pulse has no sine source; there the microphone case alone runs.
    try {
        server->pactl(
            {"load-module", "module-sine-source", "source_name=sine", "rate=48000", "frequency=440"});
        cases.insert(cases.begin(), Case{"sine", 2.0});
    } catch (const std::exception&) {
    }
    for (const auto& c : cases) {
        server->setDefaultSource(c.source);
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(c.source + " attempt " + std::to_string(attempt));
            std::filesystem::remove(meeting / "mic.wav");
            std::filesystem::remove(meeting / "system.wav");
            auto recorder = makeRecorder();
            const auto beforeStart = std::chrono::steady_clock::now();
            recorder->start();
            const auto afterStart = std::chrono::steady_clock::now();
            // The writer may be rewriting the header in place at that moment (the sine source hands
            // over seconds at once), so a torn read is tried again; a missing file never reads.
            for (const char* name : {"mic.wav", "system.wav"}) {
                bool readable = false;
                for (int read = 0; read < 5 && !readable; ++read) {
                    try {
                        WavFileContents::read(meeting / name);
                        readable = true;
                    } catch (const std::exception&) {
                        std::this_thread::sleep_for(10ms);
                    }
                }
                EXPECT_TRUE(readable) << name << " exists from the start";
            }
            std::this_thread::sleep_for(1500ms);
            // The recording runs at least until the stop is asked for: on a busy machine the stop
            // itself (each track waits for its server to hand over the last of its audio, one
            // after the other) can take a while that neither track has to cover.
            const double shortest = secondsSince(afterStart);
            recorder->stop();
            const double longest = secondsSince(beforeStart);
            for (const char* name : {"mic.wav", "system.wav"}) {
                const auto track = WavFileContents::read(meeting / name);
                const double ahead = std::string(name) == "mic.wav" ? c.renderAhead : 0.0;
                EXPECT_GT(track.durationSeconds(), shortest - 0.5) << name;
                EXPECT_LT(track.durationSeconds(), longest + ahead + 0.5) << name;
            }
            if (c.source == "sine") {
                const auto mic = WavFileContents::read(meeting / "mic.wav");
                EXPECT_GT(test::rms(mic.channel(0, 0.1, shortest - 0.1)), 0.05)
                    << "the tone fills the track from its start";
            }
        }
    }
}

TEST_F(EmbeddedAudioRecorderTest, StartWithoutAnAudioServerFailsAsAccessDenied) {
    server->kill();
    test::ScopedEnvironment environment(
        {{"PULSE_SERVER", "unix:" + (meeting.path() / "no-server").string()}});
    auto recorder = makeRecorder();
    try {
        recorder->start();
        FAIL() << "start must fail";
    } catch (const EmbeddedRecorderError& error) {
        EXPECT_EQ(error.code(), EmbeddedRecorderError::Code::microphoneAccessDenied);
        EXPECT_STREQ(error.what(), "Microphone access denied. Grant access in the system's sound settings.");
    }
    EXPECT_FALSE(std::filesystem::exists(meeting / "mic.wav"));
    EXPECT_FALSE(std::filesystem::exists(meeting / "system.wav"));
    EXPECT_EQ(recorder->microphoneDiagnosticDescription(), "none");
    EXPECT_EQ(recorder->systemOutputDiagnosticDescription(), "unknown");
    EXPECT_EQ(recorder->audioLevels().systemSource, "system audio via unknown");
    EmbeddedSystemAudioRecorder::displayCache().clear();
    EXPECT_THROW(EmbeddedAudioRecorder::prewarmSystemAudioCapture(), CorvaneError);
}

TEST_F(EmbeddedAudioRecorderTest, StartWithoutAnyOutputDeviceFailsBeforeTheMicrophone) {
    server->pactl({"load-module", "module-pipe-source", "source_name=headsetmic",
                   "file=" + (sounds.path() / "headsetmic.fifo").string()});
    server->setDefaultSource("headsetmic");
    server->pactl({"unload-module", "module-null-sink"});
    auto recorder = makeRecorder();
    try {
        recorder->start();
        FAIL() << "start must fail";
    } catch (const EmbeddedRecorderError& error) {
        EXPECT_EQ(error.code(), EmbeddedRecorderError::Code::noDisplayFound);
        EXPECT_STREQ(error.what(), "No display found for system audio capture.");
    }
    EXPECT_FALSE(std::filesystem::exists(meeting / "mic.wav"));
    EXPECT_FALSE(std::filesystem::exists(meeting / "system.wav"));
}

// A new default sink mid-recording (headphones picked): the capture follows it by itself within
// moments, on the one connection, in the same file, and names it.
TEST_F(EmbeddedAudioRecorderTest, NewDefaultSinkMidRecordingIsFollowedInOneGrowingFile) {
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    server->play("speakers", sounds / "tone440.wav");
    const std::string before = recorder->systemOutputDiagnosticDescription();
    EXPECT_EQ(before, deviceText("speakers"));

    server->addNullSink("headset");
    const double switchingAt = secondsSince(started);
    server->setDefaultSink("headset");
    EXPECT_TRUE(test::waitUntil([&] { return recorder->recordsDefaultOutput(); }, 30s))
        << "a new connection sees: " << server->pactl({"info"});
    EXPECT_LT(secondsSince(started) - switchingAt, 5.0) << "followed within moments";
    EXPECT_EQ(recorder->systemOutputDiagnosticDescription(), deviceText("headset"));
    EXPECT_EQ(recorder->audioLevels().systemSource, "system audio via " + deviceText("headset"));
    EXPECT_EQ(ourClients(), 2u);
    const double switchedAt = secondsSince(started);
    server->play("headset", sounds / "tone1000.wav");
    server->play("speakers", sounds / "tone440.wav");  // no longer what the user hears
    recorder->stop();
    const double recorded = secondsSince(started);

    const auto system = WavFileContents::read(meeting / "system.wav");
    EXPECT_NEAR(system.durationSeconds(), recorded, 0.6) << "one file across the switch, no gap";
    const double firstTone = test::firstLoudSecond(system.channel(0), 48000);
    ASSERT_GE(firstTone, 0);
    EXPECT_NEAR(test::toneFrequency(system.channel(0, firstTone + 0.2, firstTone + 1.8), 48000), 440, 2);
    const auto afterSwitch = system.channel(0, switchedAt);
    const double headsetTone = test::firstLoudSecond(afterSwitch, 48000);
    ASSERT_GE(headsetTone, 0);
    const auto headset = system.channel(0, switchedAt + headsetTone + 0.2, switchedAt + headsetTone + 0.8);
    EXPECT_NEAR(test::toneFrequency(headset, 48000), 1000, 4);
    EXPECT_LT(test::rms(system.channel(0, switchedAt + headsetTone + 1.2)), 0.001)
        << "the old sink is no longer recorded";
}

// Ten switches of the default output two seconds apart, the microphone hearing the headset's
// sink, so that one sound played there lands in both tracks at once: the system track's time
// line does not move at a switch. A mark played after the switches is where one played before
// them was against the microphone, and the tracks end together; a switch whose old and new
// audio overlapped would put the system track a set-up time later at each (here each new stream
// takes a tenth of a second more to set up, as on a busy server).
void EmbeddedAudioRecorderTest::switchOutputsTenTimes(bool echoCancellation) {
    server->addNullSink("headset");
    server->addSource("headsetmic", "headset");
    server->setDefaultSource("headsetmic");
    // The canceller plays what it cancels into the output that is the default at the start: not
    // the headset, whose input it listens to (a loop no real headset makes, in which PulseAudio
    // hangs), but the speakers, which the recording leaves at once.
    server->setDefaultSink(echoCancellation ? "speakers" : "headset");
    auto recorder = makeRecorder(echoCancellation, {.beforeRestartStream = [](std::string_view track) {
                                     if (track == "system audio") std::this_thread::sleep_for(100ms);
                                 }});
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    // PulseAudio's canceller turns a steady tone down, by the second mark a hundredfold; between
    // the marks it hands over zeros.
    double micLoudness = 0.05;
    if (echoCancellation) {
        EXPECT_EQ(recorder->audioLevels().microphoneEchoCancellation, EchoCancellationStatus::enabled);
        server->setDefaultSink("headset");
        EXPECT_TRUE(test::waitUntil([&] { return recorder->recordsDefaultOutput(); }, 30s));
        micLoudness = 0.001;
    }
    std::this_thread::sleep_for(2500ms);  // past each stream's first audio
    const double firstMarkAt = secondsSince(started);
    server->play("headset", sounds / "tone1000.wav");
    const std::uint64_t connectionsBefore = PulseConnection::openedCount();
    for (int i = 0; i < 10; ++i) {
        const std::string next = i % 2 == 0 ? "speakers" : "headset";
        server->setDefaultSink(next);
        EXPECT_TRUE(test::waitUntil([&] { return recorder->recordsDefaultOutput(); }, 30s)) << "to " << next;
        if (i < 9) std::this_thread::sleep_for(2s);
    }
    std::this_thread::sleep_for(3s);  // PulseAudio's monitors hand a new stream its audio late
    const double secondMarkAt = secondsSince(started);
    server->play("headset", sounds / "tone1000.wav");
    // The microphone hears the mark through one more device: a stop at once could cut it off.
    std::this_thread::sleep_for(1s);
    // The microphone's default is not in doubt after an output switch: no look of its own (one
    // would come two seconds after the last change).
    EXPECT_EQ(PulseConnection::openedCount(), connectionsBefore) << "no connection opened for a switch";
    recorder->stop();

    const auto system = WavFileContents::read(meeting / "system.wav");
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    // PulseAudio's null-sink monitors hand a new stream a quarter of a second ahead of the clock
    // at its first read; counted, that lead would make the track that much long at the stop.
    // Ten overlapping switches put the track a second out.
    EXPECT_NEAR(system.durationSeconds(), mic.durationSeconds(), 0.05);
    // A PulseAudio monitor's lead at a first read, counted, would put every stream after it a
    // quarter of a second late. Ten overlapping switches put the track a second out here.
    expectMarksKeepTheirPlace(system, mic, firstMarkAt, secondMarkAt, micLoudness);
}

TEST_F(EmbeddedAudioRecorderTest, TenOutputSwitchesLeaveTheSystemTrackOnTheMicrophonesTimeLine) {
    switchOutputsTenTimes(false);
}

// The same through the recorder's own echo canceller over the headset's input: the canceller's
// source is built over the monitor the system track records after every other switch.
TEST_F(EmbeddedAudioRecorderTest, TenOutputSwitchesKeepTheirTimeLineWithEchoCancellationOn) {
    switchOutputsTenTimes(true);
}

// A new stream whose first read holds half a second more than the time since it was asked for,
// on either server, as a PulseAudio monitor hands one its lead: the track keeps its time line
// and its length. Counted, the lead would put the mark after the second restart and the track's
// end half a second late. Both marks follow a restart: the recording's first streams start
// together on a server that has just woken its sink, which PulseAudio leaves a fifth of a second
// apart either way.
TEST_F(EmbeddedAudioRecorderTest, ARestartedStreamsLeadAtItsFirstReadIsLeftOut) {
    hearTheSpeakersOnTheMicrophone();
    test::AudioReadFaults faults;
    int restarts = 0;
    auto recorder = makeRecorder(false, {.beforeRestartStream = [&](std::string_view track) {
                                     if (track == "system audio" && ++restarts == 2)
                                         faults.leadNextRead(test::AudioReadFaults::kSystem, 24000);
                                 }});
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    double markedAt[2] = {};
    for (double& at : markedAt) {
        recorder->restartSystemAudioCapture();
        std::this_thread::sleep_for(2s);  // past the new stream's first audio
        at = secondsSince(started);
        server->play("speakers", sounds / "tone1000.wav");
        std::this_thread::sleep_for(1s);  // the microphone hears it through one more device
    }
    recorder->stop();

    const auto system = WavFileContents::read(meeting / "system.wav");
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_NEAR(system.durationSeconds(), mic.durationSeconds(), 0.05);
    expectMarksKeepTheirPlace(system, mic, markedAt[0], markedAt[1]);
}

TEST_F(EmbeddedAudioRecorderTest, RemovedOutputDeviceKeepsTheSystemTrackOnTheMicrophonesTimeLine) {
    const std::string headsetModule = server->addNullSink("headset");
    server->setDefaultSink("headset");
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    server->pactl({"unload-module", headsetModule});  // the headset is unplugged
    ASSERT_TRUE(server->waitForDevice("headset", false));
    std::this_thread::sleep_for(1s);  // a watch notices the change only at its next look
    server->setDefaultSink("speakers");
    // As the watch does: the restart follows once the recorder's connection shows the new default.
    EXPECT_EQ(
        eventually([&] { return recorder->systemOutputDiagnosticDescription(); }, deviceText("speakers")),
        deviceText("speakers"));
    recorder->restartSystemAudioCapture();
    std::this_thread::sleep_for(300ms);
    playIntoBothSinks("tone1000.wav", "tone1000.wav");
    std::this_thread::sleep_for(300ms);
    recorder->stop();
    const double recorded = secondsSince(started);

    const auto system = WavFileContents::read(meeting / "system.wav");
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_NEAR(system.durationSeconds(), recorded, 0.5) << "the time without a device is silence";
    EXPECT_NEAR(mic.durationSeconds(), recorded, 0.5);
    test::expectFirstSoundOnOneTimeLine(system, mic, 2.0);
}

TEST_F(EmbeddedAudioRecorderTest, OutputDeviceWithoutADescriptionStillNamesItsPart) {
    server->pactl(
        {"load-module", "module-null-sink", "sink_name=bare", "sink_properties=device.description=''"});
    server->setDefaultSink("bare");
    auto recorder = makeRecorder();
    EXPECT_EQ(recorder->systemOutputDiagnosticDescription(), "unknown [bare]");
    EXPECT_EQ(recorder->audioLevels().systemSource, "system audio via unknown [bare]");
}

TEST_F(EmbeddedAudioRecorderTest, NewDefaultSourceMidRecordingContinuesTheMicrophoneFile) {
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    server->play("micsink", sounds / "tone440.wav");

    server->addNullSink("headset");
    server->addSource("headsetmic", "headset");
    server->setDefaultSource("headsetmic");
    const std::string expected = deviceText("headsetmic");
    EXPECT_EQ(eventually([&] { return recorder->microphoneDiagnosticDescription(); }, expected), expected)
        << "a new connection sees: " << server->pactl({"info"});
    EXPECT_EQ(recorder->audioLevels().microphoneSource, expected);
    EXPECT_EQ(ourClients(), 2u);
    const std::int64_t framesBefore = recorder->outputActivity()->microphoneFramesWritten;
    recorder->restartMicrophoneCapture();
    EXPECT_GE(recorder->outputActivity()->microphoneFramesWritten, framesBefore);
    EXPECT_EQ(ourClients(), 2u);
    const double switchedAt = secondsSince(started);
    server->play("headset", sounds / "tone1000.wav");
    recorder->stop();
    const double recorded = secondsSince(started);

    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_EQ(mic.sampleRate, server->sourceSampleRate("microphone"))
        << "the file keeps its rate; the server converts for the new device";
    EXPECT_NEAR(mic.durationSeconds(), recorded, 0.6);
    const double headsetTone = test::firstLoudSecond(mic.channel(0, switchedAt), mic.sampleRate);
    ASSERT_GE(headsetTone, 0);
    const auto tone = mic.channel(0, switchedAt + headsetTone + 0.2, switchedAt + headsetTone + 0.8);
    EXPECT_NEAR(test::toneFrequency(tone, mic.sampleRate), 1000, 4);
}

// A headset unplugged and plugged in again, with the laptop's own microphone beside it (each
// input hears a tone of its own throughout), the server choosing the default input itself: the
// laptop's input while the headset is away, the headset again as soon as it is back. The capture
// follows at once and never stays on the other input, also when the headset is pulled again a
// moment after its return; the device named is always the one recorded, and every silence the
// moves left in the track is told.
TEST_F(EmbeddedAudioRecorderTest, TheMicrophoneFollowsTheDefaultInputBackToTheHeadset) {
    TwoInputs inputs = headsetBesideTheLaptopsInput();
    std::string& headsetModule = inputs.headsetModule;
    auto recorder = makeRecorder(false, {.window = 60s, .interval = 250ms});
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    const auto microphone = [&] { return recorder->microphoneDiagnosticDescription(); };
    EXPECT_EQ(microphone(), deviceText("headsetmic"));
    double unpluggedAt = 0;
    double away = 0;  // from each unplugging to the capture's return to the headset
    const auto unplug = [&] {
        unpluggedAt = secondsSince(started);
        server->pactl({"unload-module", headsetModule});
        EXPECT_TRUE(server->waitForDevice("headsetmic", false));
    };
    const auto plugIn = [&] {
        headsetModule = server->addSource("headsetmic", "headset");
        const double pluggedAt = secondsSince(started);
        EXPECT_EQ(eventually(microphone, deviceText("headsetmic")), deviceText("headsetmic"));
        EXPECT_LT(secondsSince(started) - pluggedAt, 5.0) << "followed within moments";
        away += secondsSince(started) - unpluggedAt;
    };
    std::this_thread::sleep_for(1500ms);

    // Each input held long enough for its stream's first audio, which a busy machine gets late.
    unplug();
    EXPECT_EQ(eventually(microphone, deviceText("microphone")), deviceText("microphone"));
    std::this_thread::sleep_for(2500ms);
    plugIn();
    std::this_thread::sleep_for(2500ms);
    // Pulled again a moment after its return, and back.
    unplug();
    std::this_thread::sleep_for(300ms);
    plugIn();
    std::this_thread::sleep_for(3s);
    const double endOfTones = secondsSince(started);
    const auto gaps = recorder->captureGapWarnings();
    recorder->stop();
    const double recorded = secondsSince(started);

    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_NEAR(mic.durationSeconds(), recorded, 0.5);
    // PulseAudio hands a new stream on a null sink's monitor its first audio a second or more late.
    EXPECT_GT(test::secondsOfTone(mic, 660), 1.5) << "the headset before and after";
    EXPECT_GT(test::secondsOfTone(mic, 1000), 0.5) << "the other input while the headset was away";
    EXPECT_LT(test::secondsOfTone(mic, 1000), away + 0.5) << "and only then";
    EXPECT_NEAR(test::toneFrequency(mic.channel(0, endOfTones - 1.0, endOfTones - 0.3), mic.sampleRate), 660,
                4)
        << "the headset at the end";
    const double firstAudio = test::firstLoudSecond(mic.channel(0), mic.sampleRate);
    ASSERT_GE(firstAudio, 0.0);
    test::expectSilencesTold(mic, gaps, "microphone", firstAudio + 0.05, endOfTones - 0.3);
    EXPECT_NE(appLog().find("The microphone follows the default input to " + deviceText("headsetmic")),
              std::string::npos)
        << appLog();
}

// The headset's return as PipeWire shows it now and then: the connection the recorder has open
// goes on naming the other input as the default for good, and no later event says otherwise
// (held back here every time). At the application's own watch interval the recorder still goes
// back to the headset within moments, once the changes have settled, and without the headset
// going anywhere it opens no connection of its own to look.
TEST_F(EmbeddedAudioRecorderTest, TheHeadsetsReturnIsFollowedWhenTheOpenConnectionStillNamesTheOtherInput) {
    struct HeldBack {
        HeldBack() { PulseConnection::holdDefaultsBack(true); }
        ~HeldBack() { PulseConnection::holdDefaultsBack(false); }
    } heldBack;
    TwoInputs inputs = headsetBesideTheLaptopsInput();
    std::string& headsetModule = inputs.headsetModule;
    auto recorder = makeRecorder();
    recorder->start();
    const auto microphone = [&] { return recorder->microphoneDiagnosticDescription(); };
    ASSERT_EQ(microphone(), deviceText("headsetmic"));
    // Nothing to ask while no device changes.
    std::this_thread::sleep_for(500ms);
    const auto events = meeting.path() / "events.txt";
    {
        auto watch = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"pactl", "subscribe"},
            test::ChildProcess::Options{.environment = server->clientEnvironment(),
                                        .standardOutputFile = events.string()});
        std::this_thread::sleep_for(5s);
    }
    EXPECT_EQ(readFileIfExists(events).value_or("").find("'new' on client"), std::string::npos)
        << "no connection opened while the devices stay";

    server->pactl({"unload-module", headsetModule});
    ASSERT_TRUE(server->waitForDevice("headsetmic", false));
    ASSERT_EQ(eventually(microphone, deviceText("microphone")), deviceText("microphone"));
    std::this_thread::sleep_for(2500ms);
    headsetModule = server->addSource("headsetmic", "headset");
    const auto pluggedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(eventually(microphone, deviceText("headsetmic")), deviceText("headsetmic"));
    EXPECT_LT(secondsSince(pluggedAt), 6.0) << "followed within moments";
    // PulseAudio hands a new stream on a null sink's monitor its first audio a second or more late
    // (later still on a busy machine); the meter rises with it.
    EXPECT_TRUE(test::waitUntil([&] { return recorder->audioLevels().microphone > 0.3; }, 15s));
    std::this_thread::sleep_for(1500ms);
    recorder->stop();

    const auto mic = WavFileContents::read(meeting / "mic.wav");
    const double end = mic.durationSeconds();
    EXPECT_NEAR(test::toneFrequency(mic.channel(0, end - 1.0, end - 0.3), mic.sampleRate), 660, 4)
        << "the headset at the end";
    EXPECT_NE(appLog().find("The microphone follows the default input to " + deviceText("headsetmic")),
              std::string::npos)
        << appLog();
}

// The only microphone goes away for longer than the wait for a lost server and comes back: the
// track holds silence meanwhile (it keeps pace with the clock), nothing names the absent device,
// and the microphone is recorded again within moments of its return, its gap a warning that
// covers the time it was away.
TEST_F(EmbeddedAudioRecorderTest, AMicrophoneAwayLongerThanTheWaitIsTakenBackWhenItReturns) {
    auto recorder = makeRecorder(false, {.window = 1s, .interval = 250ms, .longInterval = 1s});
    std::atomic<bool> interrupted = false;
    recorder->setInterruptionHandler([&] { interrupted = true; });
    const int micRate = server->sourceSampleRate("microphone");
    const auto beforeStart = std::chrono::steady_clock::now();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    server->pactl({"unload-module", server->moduleOfSource("microphone")});
    ASSERT_TRUE(server->waitForDevice("microphone", false));
    const auto microphone = [&] { return recorder->microphoneDiagnosticDescription(); };
    EXPECT_EQ(eventually(microphone, "none"), "none") << "no device is named while none is recorded";
    std::this_thread::sleep_for(2500ms);  // well past the wait for a lost server
    const auto before = *recorder->outputActivity();
    std::this_thread::sleep_for(1500ms);
    const auto after = *recorder->outputActivity();
    EXPECT_GT(after.microphoneFramesWritten - before.microphoneFramesWritten, micRate)
        << "the track's silence keeps pace";
    EXPECT_EQ(recorder->captureInterruption(), std::nullopt);

    const double pluggingAt = secondsSince(started);
    server->addSource("microphone", "micsink");
    server->setDefaultSource("microphone");
    const double pluggedAt = secondsSince(started);
    EXPECT_EQ(eventually(microphone, deviceText("microphone")), deviceText("microphone"));
    EXPECT_LT(secondsSince(started) - pluggedAt, 4.0) << "taken back within moments";
    playIntoBothSinks("tone440.wav", "tone1000.wav");
    std::this_thread::sleep_for(300ms);
    const auto gaps = recorder->captureGapWarnings();
    recorder->stop();
    const double recorded = secondsSince(started);
    EXPECT_FALSE(interrupted);

    const auto system = WavFileContents::read(meeting / "system.wav");
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_NEAR(mic.durationSeconds(), recorded, 0.5);
    EXPECT_NEAR(system.durationSeconds(), recorded, 0.5);
    EXPECT_GT(test::secondsOfTone(mic, 1000), 0.5) << "recorded again";
    EXPECT_EQ(test::secondsOfTone(mic, 440), 0.0);
    // On PulseAudio both tracks here are fed by a null sink's monitor, whose audio the server
    // renders ahead and hands over late by amounts that differ from stream to stream; a
    // microphone of its own has no such lag.
    if (server->kind() == AudioServer::Kind::pipeWire)
        test::expectFirstSoundOnOneTimeLine(system, mic, pluggingAt);
    const auto gap = microphoneGap(gaps);
    ASSERT_TRUE(gap) << ::testing::PrintToString(gaps);
    const double startTook = std::chrono::duration<double>(started - beforeStart).count();
    // From where the track's audio ended (PulseAudio hands a null sink's monitor over a second
    // late, and what it held is lost with the source), or where the loss was heard of.
    EXPECT_LE(gap->first, pluggingAt + startTook) << ::testing::PrintToString(gaps);
    EXPECT_GE(gap->first + gap->second, pluggingAt - 0.1) << "the warning covers the time away";
    EXPECT_EQ(appLog().find("did not come back"), std::string::npos) << appLog();
}

// A device unplugged while it hears a tone: the only microphone (plugged in again later), and
// the default output (the server falls back to the speakers, which play a tone of their own).
// The gap told starts where the track went quiet, not where the recorder heard of the loss. The
// loop is held up as the device goes, so that the recorder hears of it most of a second after
// its last audio on either server (PipeWire tells of it late by itself).
TEST_F(EmbeddedAudioRecorderTest, AnUnpluggedDevicesGapIsToldFromWhereItsAudioEnded) {
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 30.0);
    AudioServer::makeTone(sounds / "long440.wav", 440, 30.0);
    for (const bool microphone : {true, false}) {
        SCOPED_TRACE(microphone ? "microphone" : "system audio");
        std::filesystem::remove(meeting / "mic.wav");
        std::filesystem::remove(meeting / "system.wav");
        std::string headset;
        if (!microphone) {
            headset = server->addNullSink("headset");
            server->setDefaultSink("headset");
        }
        auto tone = server->startPlaying(microphone ? "micsink" : "headset", sounds / "long1000.wav");
        auto speakers = server->startPlaying("speakers", sounds / "long440.wav");
        test::AudioReadFaults faults;
        auto recorder = makeRecorder(false, {.interval = 250ms});
        recorder->start();
        const auto started = std::chrono::steady_clock::now();
        const auto device = [&] {
            return microphone ? recorder->microphoneDiagnosticDescription()
                              : recorder->systemOutputDiagnosticDescription();
        };
        std::this_thread::sleep_for(2s);
        faults.stallNextRead(microphone ? test::AudioReadFaults::kMicrophone : test::AudioReadFaults::kSystem,
                             1000ms);
        std::this_thread::sleep_for(300ms);  // the read has begun to wait
        if (microphone) {
            server->pactl({"unload-module", server->moduleOfSource("microphone")});
            ASSERT_TRUE(server->waitForDevice("microphone", false));
            EXPECT_EQ(eventually(device, "none"), "none");
            std::this_thread::sleep_for(1500ms);
            server->addSource("microphone", "micsink");
            server->setDefaultSource("microphone");
            EXPECT_EQ(eventually(device, deviceText("microphone")), deviceText("microphone"));
        } else {
            server->pactl({"unload-module", headset});
            ASSERT_TRUE(server->waitForDevice("headset", false));
            server->setDefaultSink("speakers");
            EXPECT_EQ(eventually(device, deviceText("speakers")), deviceText("speakers"));
        }
        std::this_thread::sleep_for(2500ms);  // past the new stream's first audio
        const double endOfTone = secondsSince(started);
        recorder->stop();
        const auto gaps = recorder->captureGapWarnings();  // with any audio the server lost

        const auto track = WavFileContents::read(meeting / (microphone ? "mic.wav" : "system.wav"));
        const std::string name = microphone ? "microphone" : "system";
        const double firstAudio = test::firstLoudSecond(track.channel(0), track.sampleRate);
        ASSERT_GE(firstAudio, 0.0);
        EXPECT_FALSE(test::silentStretches(track, firstAudio + 0.05, endOfTone - 0.3, 0.12).empty())
            << "the device was away";
        test::expectSilencesTold(track, gaps, name, firstAudio + 0.05, endOfTone - 0.3);
    }
}

// A default input that is a sink's monitor (a desktop offers one when it has no input) is the
// other people, on the system track already: the microphone stays on its own input.
TEST_F(EmbeddedAudioRecorderTest, TheMicrophoneNeverFollowsADefaultInputThatIsAMonitor) {
    auto recorder = makeRecorder(false, {.interval = 250ms});
    recorder->start();
    std::this_thread::sleep_for(500ms);
    server->setDefaultSource("speakers.monitor");
    std::this_thread::sleep_for(1500ms);  // the recorder looks at the default several times
    playIntoBothSinks("tone440.wav", "tone1000.wav");
    recorder->stop();

    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_EQ(test::secondsOfTone(mic, 440), 0.0) << "the other side is not in the microphone track";
    EXPECT_GE(test::secondsOfTone(mic, 1000), 0.5) << "the microphone is still recorded";
    EXPECT_EQ(appLog().find("The microphone follows the default input"), std::string::npos) << appLog();
}

// A track's audio loop held up for seconds mid-recording, as on a busy machine (each track reads
// on a loop of its own): what the server sent meanwhile comes late, in a burst,
// and is the tracks' own audio, not audio lost. Each hold here comes in two pieces a moment apart,
// so that a loss window closes at the read between them: judged from the read after the second
// piece alone, the late audio would be taken for lost and become silence, putting everything
// after it seconds late. Both tracks stay in step and as long as the recording, no loss is told,
// and neither stream is taken for one the server stopped sending to.
TEST_F(EmbeddedAudioRecorderTest, AnAudioLoopHeldUpMidRecordingKeepsBothTracksInStep) {
    struct Case {
        std::string_view heldAt;
        std::chrono::milliseconds hold;
    };
    constexpr auto firstPiece = 1200ms;
    hearTheSpeakersOnTheMicrophone();
    for (const Case& c :
         {Case{test::AudioReadFaults::kMicrophone, 3s}, Case{test::AudioReadFaults::kSystem, 4s}}) {
        SCOPED_TRACE(std::string(c.heldAt) + " held " + std::to_string(c.hold.count()) + " ms");
        std::filesystem::remove(meeting / "mic.wav");
        std::filesystem::remove(meeting / "system.wav");
        test::AudioReadFaults faults;
        auto recorder = makeRecorder();
        recorder->start();
        const auto started = std::chrono::steady_clock::now();
        // Mid-recording: the held stream has placed its start and knows how late it usually is
        // (a PulseAudio monitor's first audio can come two seconds after its stream).
        ASSERT_TRUE(test::waitUntil([&] { return faults.readsOf(c.heldAt) > 0; }, 5s));
        std::this_thread::sleep_for(1500ms);
        faults.stallNextRead(c.heldAt, firstPiece);
        faults.stallNextRead(c.heldAt, c.hold - firstPiece);
        // Past the hold, the burst after it and a loss window of reads at their usual pace.
        std::this_thread::sleep_for(c.hold + 2s);
        for (const auto& gap :
             playInStepAndStop(*recorder, started, std::chrono::duration<double>(c.hold).count()))
            EXPECT_TRUE(gap.find(" lost by the audio server ") == std::string::npos)
                << "late, not lost: " << gap;
        EXPECT_EQ(appLog().find(" stream has had no audio from the audio server "), std::string::npos)
            << "a held loop starves no stream: " << appLog();
    }
    // A loop held up between its reads, where a look finds it free (a busy machine that gives it no
    // time; here the microphone's reads left for later, nothing waiting that a look could see), for
    // longer than the starvation limit and less than that and a look's interval: one look finds it
    // starved; two in a row, as needed, never do. The looks come when the test has the devices
    // looked at (a change the recorder hears of), its own interval being long.
    SCOPED_TRACE("reads left for later between two looks");
    std::filesystem::remove(meeting / "mic.wav");
    std::filesystem::remove(meeting / "system.wav");
    std::filesystem::remove(logs.path() / "app.log");
    test::AudioReadFaults faults;
    auto recorder = makeRecorder(false, {.interval = 30s});
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    const auto look = [] { PulseConnection("Corvane test", 2s).watchDeviceChanges(); };
    ASSERT_TRUE(test::waitUntil([&] { return faults.readsOf(test::AudioReadFaults::kMicrophone) > 0; }, 5s));
    look();  // the tracks' own connections hear of changes from here on
    std::this_thread::sleep_for(1500ms);
    faults.leaveUnread(test::AudioReadFaults::kMicrophone, true);
    const auto heldAt = std::chrono::steady_clock::now();
    look();
    std::this_thread::sleep_until(heldAt + 2300ms);
    look();
    std::this_thread::sleep_until(heldAt + 2450ms);
    faults.leaveUnread(test::AudioReadFaults::kMicrophone, false);
    std::this_thread::sleep_for(2s);
    playInStepAndStop(*recorder, started, 2.5);
    EXPECT_EQ(appLog().find(" stream has had no audio from the audio server "), std::string::npos)
        << "a held loop starves no stream: " << appLog();
}

// A restarted stream whose first audio comes late (its reader held up a second, as on a busy
// machine, and maybe held up again at the next read) and then in a burst, a fragment per read:
// its start is where the least shortfall over its first moments puts it, so the microphone stays
// in step with the system track.
TEST_F(EmbeddedAudioRecorderTest, ARestartedStreamWhoseAudioComesLateAndInABurstKeepsItsPlace) {
    using Stalls = std::vector<std::chrono::milliseconds>;
    for (const Stalls& stalls : {Stalls{1200ms}, Stalls{1200ms, 900ms}}) {
        SCOPED_TRACE(std::to_string(stalls.size()) + " reads held");
        std::filesystem::remove(meeting / "mic.wav");
        std::filesystem::remove(meeting / "system.wav");
        test::AudioReadFaults faults;
        auto recorder = makeRecorder(false, {.beforeRestartStream = [&](std::string_view track) {
                                         if (track != "microphone") return;
                                         for (const auto stall : stalls)
                                             faults.stallNextRead(test::AudioReadFaults::kMicrophone, stall);
                                     }});
        recorder->start();
        std::this_thread::sleep_for(1s);
        recorder->restartMicrophoneCapture();
        std::this_thread::sleep_for(3s);  // past the held reads and the start's settling
        playIntoBothSinks("tone440.wav", "tone1000.wav");
        std::this_thread::sleep_for(300ms);
        const auto gaps = recorder->captureGapWarnings();
        recorder->stop();

        const auto system = WavFileContents::read(meeting / "system.wav");
        const auto mic = WavFileContents::read(meeting / "mic.wav");
        test::expectFirstSoundOnOneTimeLine(system, mic, 3.0);
        // Late audio is not lost audio: no silence was put in for it.
        EXPECT_NEAR(mic.durationSeconds(), system.durationSeconds(), 0.25);
        // The restart's own silence, when it is more than a blink, is told as such, and once.
        for (const auto& gap : gaps) {
            EXPECT_TRUE(gap.starts_with("recording_gap: no microphone audio for ") &&
                        gap.find(" while the capture was restarted; ") != std::string::npos)
                << gap;
        }
        EXPECT_LE(gaps.size(), 1u) << ::testing::PrintToString(gaps);
    }
}

// A restarted stream whose first audio comes as zeros (PipeWire hands a new link's first moments
// over so; here a third of a second of them on either server, with a tone playing throughout):
// the zeros are the restart's silence too, and told with it.
TEST_F(EmbeddedAudioRecorderTest, ARestartedStreamsFirstZerosAreToldWithItsWait) {
    AudioServer::makeTone(sounds / "long440.wav", 440, 20.0);
    auto speakers = server->startPlaying("speakers", sounds / "long440.wav");
    test::AudioReadFaults faults;
    auto recorder = makeRecorder(false, {.beforeRestartStream = [&](std::string_view track) {
                                     if (track == "system audio")
                                         faults.zero(test::AudioReadFaults::kSystem, 16000);
                                 }});
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2500ms);
    recorder->restartSystemAudioCapture();
    std::this_thread::sleep_for(3s);  // past the new stream's first audio
    const double endOfTone = secondsSince(started);
    const auto gaps = recorder->captureGapWarnings();
    recorder->stop();

    const auto system = WavFileContents::read(meeting / "system.wav");
    const double firstAudio = test::firstLoudSecond(system.channel(0), system.sampleRate);
    ASSERT_GE(firstAudio, 0.0);
    test::expectSilencesTold(system, gaps, "system", firstAudio + 0.05, endOfTone - 0.3);
}

// A recording stopped while a restarted stream still waits for its first audio (here its
// server sends it nothing; PulseAudio's null-sink monitors are a second late by themselves):
// the silence from the restart to the stop is told.
TEST_F(EmbeddedAudioRecorderTest, AStopBeforeARestartedStreamsFirstAudioTellsItsSilence) {
    AudioServer::makeTone(sounds / "long440.wav", 440, 20.0);
    auto speakers = server->startPlaying("speakers", sounds / "long440.wav");
    test::AudioReadFaults faults;
    auto recorder = makeRecorder(false, {.beforeRestartStream = [&](std::string_view track) {
                                     if (track == "system audio")
                                         faults.leaveUnread(test::AudioReadFaults::kSystem, true);
                                 }});
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2500ms);
    recorder->restartSystemAudioCapture();
    std::this_thread::sleep_for(500ms);
    const double stopping = secondsSince(started);
    recorder->stop();
    const auto gaps = recorder->captureGapWarnings();

    const auto system = WavFileContents::read(meeting / "system.wav");
    const double firstAudio = test::firstLoudSecond(system.channel(0), system.sampleRate);
    ASSERT_GE(firstAudio, 0.0);
    test::expectSilencesTold(system, gaps, "system", firstAudio + 0.05, stopping);
}

// A microphone stream the server turns down on a restart (PipeWire does so while the source's
// links are rebuilt, here after keeping the restart waiting three seconds) is asked for again a
// moment later. The wait and the pause before the second try are the track's time too: counted
// from the second stream's start alone, the microphone would run that much early.
TEST_F(EmbeddedAudioRecorderTest, AMicrophoneStreamTurnedDownOnceIsAskedForAgainWithoutLosingItsPlace) {
    test::AudioReadFaults faults;
    hearTheSpeakersOnTheMicrophone();
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    faults.refuseNextStream(test::AudioReadFaults::kMicrophone, 3s);
    recorder->restartMicrophoneCapture();
    std::this_thread::sleep_for(1s);  // past the new stream's start
    playInStepAndStop(*recorder, started, 3.0);
}

// Audio the server lost (here twice 0.4 s of the system track, gone before the stream read it)
// becomes silence in its place, so what follows is not early against the microphone; the job
// is told once for the track, not once per hole.
TEST_F(EmbeddedAudioRecorderTest, AudioTheServerLostIsSilenceInItsPlaceToldOnce) {
    test::AudioReadFaults faults;
    auto recorder = makeRecorder();
    recorder->start();
    std::this_thread::sleep_for(3s);  // the streams have settled and know how late they usually are
    faults.drop(test::AudioReadFaults::kSystem, 19200);
    std::this_thread::sleep_for(2s);
    faults.drop(test::AudioReadFaults::kSystem, 19200);
    std::this_thread::sleep_for(2500ms);
    playIntoBothSinks("tone440.wav", "tone1000.wav");
    std::this_thread::sleep_for(300ms);
    recorder->stop();
    const auto gaps = recorder->captureGapWarnings();

    const auto system = WavFileContents::read(meeting / "system.wav");
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    test::expectFirstSoundOnOneTimeLine(system, mic, 6.5);
    // Each hole is measured against how late reads usually are, to within a fragment.
    EXPECT_NEAR(mic.durationSeconds(), system.durationSeconds(), 0.25) << ::testing::PrintToString(gaps);
    const std::string lost = " of system audio lost by the audio server ";
    const auto told = std::count_if(gaps.begin(), gaps.end(), [&](const std::string& gap) {
        return gap.find(lost) != std::string::npos;
    });
    ASSERT_EQ(told, 1) << ::testing::PrintToString(gaps);
    const auto warning = *std::find_if(gaps.begin(), gaps.end(), [&](const std::string& gap) {
        return gap.find(lost) != std::string::npos;
    });
    EXPECT_TRUE(warning.starts_with("recording_gap: ")) << warning;
    EXPECT_GE(std::stod(warning.substr(std::string("recording_gap: ").size())), 0.7) << warning;
}

// Both tracks end at the moment the stop was asked for, also when one waits for its server's
// last audio: with the loop held (both streams wait), with the microphone's last audio late (lost
// here, so its drain waits while the system audio keeps flowing), and with the microphone sent
// nothing more. A track drained second that ran on while the first one waited would be seconds
// longer. Every gap told lies inside the recording, on the track that lost it: the system audio
// that came while the microphone's drain waited was no audio the server lost, though the stop let
// none of it into the track.
TEST_F(EmbeddedAudioRecorderTest, BothTracksEndAtTheStopHoweverLateTheLastAudioComes) {
    const auto micRate = static_cast<std::int64_t>(server->sourceSampleRate("microphone"));
    enum class Microphone { held, late, stalled };
    for (const Microphone microphone : {Microphone::held, Microphone::late, Microphone::stalled}) {
        SCOPED_TRACE(microphone == Microphone::held   ? "loop held"
                     : microphone == Microphone::late ? "microphone late"
                                                      : "microphone stalled");
        std::filesystem::remove(meeting / "mic.wav");
        std::filesystem::remove(meeting / "system.wav");
        test::AudioReadFaults faults;
        auto recorder = makeRecorder();
        const auto beforeStart = std::chrono::steady_clock::now();
        recorder->start();
        std::this_thread::sleep_for(1500ms);
        if (microphone == Microphone::late) {
            faults.drop(test::AudioReadFaults::kMicrophone, 2 * micRate);
        } else if (microphone == Microphone::stalled) {
            server->stopFeeding(std::string(test::AudioReadFaults::kMicrophone), "microphone");
        } else {
            faults.stallNextRead(test::AudioReadFaults::kMicrophone, 1000ms);
            faults.stallNextRead(test::AudioReadFaults::kSystem, 1000ms);
        }
        const double stopAskedAt = secondsSince(beforeStart);
        recorder->stop();
        if (microphone == Microphone::stalled) server->resumeDevice("microphone");
        const auto gaps = recorder->captureGapWarnings();

        const auto system = WavFileContents::read(meeting / "system.wav");
        const auto mic = WavFileContents::read(meeting / "mic.wav");
        // Within a fragment, as far as each track's start is placed.
        EXPECT_NEAR(mic.durationSeconds(), system.durationSeconds(), 0.25);
        EXPECT_LT(system.durationSeconds(), stopAskedAt + 0.25);
        EXPECT_LT(mic.durationSeconds(), stopAskedAt + 0.25);
        for (const std::string track : {"system", "microphone"}) {
            for (const auto& [from, to] : test::toldGaps(gaps, track)) {
                EXPECT_GE(from, 0.0) << ::testing::PrintToString(gaps);
                EXPECT_LE(to, std::min(system.durationSeconds(), mic.durationSeconds()) + 0.1)
                    << "inside the recording: " << ::testing::PrintToString(gaps);
            }
        }
        for (const auto& gap : gaps)
            EXPECT_EQ(gap.find("of system audio lost"), std::string::npos)
                << "the system audio lost nothing: " << gap;
    }
}

// The microphone unplugged while the stop waits for its last audio (the server lost two
// seconds of it, which the stream has not yet taken for lost): the wait ends with the stream,
// not after the most a drain may take.
TEST_F(EmbeddedAudioRecorderTest, AStopWaitsNoLongerForAMicrophoneTheServerEnded) {
    test::AudioReadFaults faults;
    auto recorder = makeRecorder();
    recorder->start();
    std::this_thread::sleep_for(1500ms);
    faults.drop(test::AudioReadFaults::kMicrophone, 2 * server->sourceSampleRate("microphone"));
    std::this_thread::sleep_for(200ms);
    const auto stopping = std::chrono::steady_clock::now();
    std::thread stop([&] { recorder->stop(); });
    std::this_thread::sleep_for(300ms);
    server->pactl({"unload-module", server->moduleOfSource("microphone")});
    stop.join();
    EXPECT_LT(secondsSince(stopping), 1.6) << "a drain may wait 2.5 s";
}

// A stream the server stops sending to while it stays connected gets no event (PulseAudio: its
// device suspended; PipeWire: its links cut). Its track is a gap from where its audio ended, told
// within seconds, and its stream is made anew on its device, which takes the track up again where
// the device sounds: at once on PipeWire, which links the new stream, and on PulseAudio once the
// device runs again, here seconds later. Where it never does (the device stays suspended; PipeWire's
// session manager, paused, makes no new stream), the gap runs to the end of the recording, and the
// stop does not wait for the stream's last audio. Both tracks, each hearing a tone throughout.
TEST_F(EmbeddedAudioRecorderTest, AStreamTheServerStopsFeedingIsToldAndMadeAnew) {
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 30.0);
    auto* pipeWire = dynamic_cast<test::PipeWireServer*>(server.get());
    struct Case {
        bool microphone;
        bool comesBack;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.microphone ? "microphone" : "system audio") +
                     (c.comesBack ? ", back" : ", never back"));
        std::filesystem::remove(meeting / "mic.wav");
        std::filesystem::remove(meeting / "system.wav");
        std::filesystem::remove(logs.path() / "app.log");
        const std::string device = c.microphone ? "microphone" : "speakers";
        const std::string name = c.microphone ? "microphone" : "system";
        auto tone = server->startPlaying(c.microphone ? "micsink" : "speakers", sounds / "long1000.wav");
        auto recorder = makeRecorder();
        recorder->start();
        const auto started = std::chrono::steady_clock::now();
        // The device sounds in its track first: a PulseAudio monitor's first audio can come two
        // seconds after its stream, later on a busy machine.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto levels = recorder->audioLevels();
                return (c.microphone ? levels.microphone : levels.system) > 0;
            },
            10s));
        std::this_thread::sleep_for(500ms);
        const double cutAt = secondsSince(started);
        server->stopFeeding(
            std::string(c.microphone ? test::AudioReadFaults::kMicrophone : test::AudioReadFaults::kSystem),
            device);
        // The audio ends somewhere while the cut is made (PipeWire's takes a graph dump and a
        // command per link, long on a busy machine).
        const double cutDone = secondsSince(started);
        // After the cut: a paused session manager holds up a look at the graph too.
        if (pipeWire && !c.comesBack) pipeWire->pauseSessionManager(true);
        const std::string told = "; it is made anew.";
        EXPECT_TRUE(test::waitUntil([&] { return appLog().find(told) != std::string::npos; }, 10s))
            << appLog();
        // From when the cut was done: a slow cut (a loaded machine) is no part of the recorder's time.
        EXPECT_LT(secondsSince(started) - cutDone, 4.0) << "told within seconds";
        std::this_thread::sleep_for(1500ms);
        if (c.comesBack) server->resumeDevice(device);
        std::this_thread::sleep_for(2500ms);
        const double endOfTone = secondsSince(started);
        const auto stopping = std::chrono::steady_clock::now();
        recorder->stop();
        const double stopTook = secondsSince(stopping);
        const auto gaps = recorder->captureGapWarnings();
        if (!c.comesBack) {
            server->resumeDevice(device);
            if (pipeWire) pipeWire->pauseSessionManager(false);
        }
        tone.reset();

        const auto track = WavFileContents::read(meeting / (c.microphone ? "mic.wav" : "system.wav"));
        const double firstAudio = test::firstLoudSecond(track.channel(0), track.sampleRate);
        ASSERT_GE(firstAudio, 0.0);
        const auto silences = test::silentStretches(track, firstAudio + 0.05, endOfTone - 0.3, 0.12);
        ASSERT_EQ(silences.size(), 1u) << ::testing::PrintToString(silences);
        // The server's own latency apart, the audio ended where it was stopped.
        EXPECT_GE(silences[0].first, cutAt - 0.4);
        EXPECT_LE(silences[0].first, cutDone + 0.4);
        const auto toldGaps = test::toldGaps(gaps, name);
        ASSERT_EQ(toldGaps.size(), 1u) << ::testing::PrintToString(gaps);
        // The warning's tenths, and on PipeWire as much again as its longest period (8192 frames, a
        // loaded graph's) by which the last audio before the cut can come as zeros.
        const double toldBound = pipeWire ? 0.25 : 0.15;
        EXPECT_NEAR(toldGaps[0].first, silences[0].first, toldBound) << ::testing::PrintToString(gaps);
        const auto warning = std::find_if(gaps.begin(), gaps.end(), [&](const std::string& gap) {
            return gap.starts_with("recording_gap: no " + name + " audio for ");
        });
        ASSERT_NE(warning, gaps.end()) << ::testing::PrintToString(gaps);
        EXPECT_NE(warning->find("while the audio server sent the stream no audio"), std::string::npos)
            << *warning;
        EXPECT_NE(appLog().find(" stream has had no audio from the audio server since "), std::string::npos)
            << appLog();
        if (c.comesBack) {
            EXPECT_NEAR(toldGaps[0].second, silences[0].second, toldBound) << ::testing::PrintToString(gaps);
            EXPECT_LT(silences[0].second, endOfTone - 1.5) << "the track hears its device again";
            EXPECT_EQ(warning->find("to the end of the recording"), std::string::npos) << *warning;
        } else {
            EXPECT_NE(warning->find("to the end of the recording"), std::string::npos) << *warning;
            EXPECT_NEAR(silences[0].second, endOfTone - 0.3, 0.05) << "silent to the end";
            EXPECT_LT(stopTook, 1.5) << "a drain may wait 2.5 s";
        }
    }
}

// Both streams stop getting audio at once, and the remake of the first the watch finds hangs (a
// server that no longer answers, say), so that the watch never looks at the other until the stop:
// the stop tells that track's loss all the same, from where its audio ended to the end.
TEST_F(EmbeddedAudioRecorderTest, ALossTheWatchNeverLookedAtIsToldAtTheStop) {
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 30.0);
    AudioServer::makeTone(sounds / "long440.wav", 440, 30.0);
    auto micTone = server->startPlaying("micsink", sounds / "long1000.wav");
    auto systemTone = server->startPlaying("speakers", sounds / "long440.wav");
    std::string remade;  // the track whose remake hangs, set before `remaking`
    std::atomic<bool> remaking{false};
    std::atomic<bool> stopping{false};
    auto recorder = makeRecorder(false, {.beforeRestartStream = [&](std::string_view track) {
                                     if (remaking) return;
                                     remade = track;
                                     remaking = true;
                                     test::waitUntil([&] { return stopping.load(); }, 20s);
                                 }});
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto levels = recorder->audioLevels();
            return levels.microphone > 0 && levels.system > 0;
        },
        10s));
    std::this_thread::sleep_for(500ms);
    // Each track's audio ends somewhere while its cut is made (PipeWire's takes a graph dump and
    // a command per link).
    const double cutAt = secondsSince(started);
    server->stopFeeding(std::string(test::AudioReadFaults::kSystem), "speakers");
    const double systemCutDone = secondsSince(started);
    server->stopFeeding(std::string(test::AudioReadFaults::kMicrophone), "microphone");
    const double cutDone = secondsSince(started);
    EXPECT_TRUE(test::waitUntil([&] { return remaking.load(); }, 10s)) << appLog();
    // Past the stop's bound for the track cut last.
    std::this_thread::sleep_until(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(cutDone + 5.0)));
    stopping = true;
    recorder->stop();
    server->resumeDevice("speakers");
    server->resumeDevice("microphone");

    const auto gaps = recorder->captureGapWarnings();
    for (const std::string name : {"system", "microphone"}) {
        SCOPED_TRACE(name);
        const auto told = test::toldGaps(gaps, name);
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(gaps);
        EXPECT_GE(told[0].first, (name == "system" ? cutAt : systemCutDone) - 0.4)
            << ::testing::PrintToString(gaps);
        EXPECT_LE(told[0].first, (name == "system" ? systemCutDone : cutDone) + 0.4)
            << ::testing::PrintToString(gaps);
        const auto warning = std::find_if(gaps.begin(), gaps.end(), [&](const std::string& gap) {
            return gap.starts_with("recording_gap: no " + name + " audio for ");
        });
        ASSERT_NE(warning, gaps.end()) << ::testing::PrintToString(gaps);
        EXPECT_NE(warning->find("while the audio server sent the stream no audio"), std::string::npos)
            << *warning;
        // The track the watch never looked at is told by the stop.
        if (remade != (name == "system" ? "system audio" : "microphone"))
            EXPECT_NE(warning->find("to the end of the recording"), std::string::npos) << *warning;
    }
}

// A stream the server stops feeding right after its first audio, while its start is still being
// placed, is as starved as one that ran a while: told, and made anew.
TEST_F(EmbeddedAudioRecorderTest, AStreamStarvedBeforeItsStartWasPlacedIsToldToo) {
    test::AudioReadFaults faults;
    auto recorder = makeRecorder();
    recorder->start();
    ASSERT_TRUE(test::waitUntil([&] { return faults.readsOf(test::AudioReadFaults::kMicrophone) > 0; }, 10s));
    server->stopFeeding(std::string(test::AudioReadFaults::kMicrophone), "microphone");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return appLog().find("The microphone stream has had no audio from the audio server since ") !=
                   std::string::npos;
        },
        8s))
        << appLog();
    recorder->stop();
    server->resumeDevice("microphone");
    const auto gaps = recorder->captureGapWarnings();
    EXPECT_TRUE(std::any_of(gaps.begin(), gaps.end(), [](const std::string& gap) {
        return gap.starts_with("recording_gap: no microphone audio for ") &&
               gap.find("while the audio server sent the stream no audio") != std::string::npos;
    })) << ::testing::PrintToString(gaps);
}

// A recording in which each track hears a tone of its own throughout (system: 440 Hz into
// "speakers"; microphone: 1000 Hz into "micsink"), and `starve` stops the server feeding both
// streams once both had audio, and `feed` has it go on `away` later. Each track falls silent once:
// from where its audio stopped (the server's latency apart) to where it came back, within
// `backWithin` of `feed`. The warnings tell that stretch, not one to the end of the recording, and
// an attempt to make a stream anew that failed for a reason told before is not logged again.
void EmbeddedAudioRecorderTest::starveBothTracksAndExpectThemBack(const std::function<void()>& starve,
                                                                  const std::function<void()>& feed,
                                                                  std::chrono::milliseconds away,
                                                                  double backWithin) {
    AudioServer::makeTone(sounds / "long440.wav", 440, 40.0);
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 40.0);
    auto systemTone = server->startPlaying("speakers", sounds / "long440.wav");
    auto microphoneTone = server->startPlaying("micsink", sounds / "long1000.wav");
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto levels = recorder->audioLevels();
            return levels.system > 0 && levels.microphone > 0;
        },
        10s));
    std::this_thread::sleep_for(1s);
    const double starvedFrom = secondsSince(started);
    starve();
    const double starvedBy = secondsSince(started);
    std::this_thread::sleep_for(away);
    feed();
    const double fedAt = secondsSince(started);
    std::this_thread::sleep_for(5s);
    const double endOfTone = secondsSince(started);
    recorder->stop();
    const auto gaps = recorder->captureGapWarnings();
    const std::string log = appLog();

    for (const std::string name : {"system", "microphone"}) {
        SCOPED_TRACE(name);
        const auto track = WavFileContents::read(meeting / (name == "system" ? "system.wav" : "mic.wav"));
        const double firstAudio = test::firstLoudSecond(track.channel(0), track.sampleRate);
        ASSERT_GE(firstAudio, 0.0);
        const auto silences = test::silentStretches(track, firstAudio + 0.05, endOfTone - 0.3, 0.12);
        ASSERT_EQ(silences.size(), 1u)
            << ::testing::PrintToString(silences) << ::testing::PrintToString(gaps);
        EXPECT_GE(silences[0].first, starvedFrom - 0.4);
        EXPECT_LE(silences[0].first, starvedBy + 0.4);
        EXPECT_LT(silences[0].second, fedAt + backWithin) << "the track hears its device again";
        const auto told = test::toldGaps(gaps, name);
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(gaps);
        EXPECT_NEAR(told[0].first, silences[0].first, 0.2) << ::testing::PrintToString(gaps);
        EXPECT_NEAR(told[0].second, silences[0].second, 0.2) << ::testing::PrintToString(gaps);
        const std::string failed = "The " + std::string(name == "system" ? "system audio" : "microphone") +
                                   " stream could not be made anew: ";
        std::vector<std::string> reasons;
        for (auto at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1))
            reasons.push_back(log.substr(at, log.find('\n', at) - at));
        EXPECT_EQ(std::set(reasons.begin(), reasons.end()).size(), reasons.size())
            << "each reason once: " << ::testing::PrintToString(reasons);
    }
    for (const auto& gap : gaps) EXPECT_EQ(gap.find("to the end of the recording"), std::string::npos) << gap;
}

// An audio server hung for a while (its process stopped fifteen seconds, then continued) starves
// both streams while their connections stay, and no stream can be made anew while it answers
// nothing, however often that is tried: both tracks are taken up again within seconds of its
// answering again.
TEST_F(EmbeddedAudioRecorderTest, StreamsStarvedByAHungServerAreTakenUpOnceItAnswersAgain) {
    starveBothTracksAndExpectThemBack([&] { server->pause(true); }, [&] { server->pause(false); }, 15s, 3.0);
}

// PipeWire's session manager stopped for twelve seconds after both streams' links were cut: no
// stream can be made anew meanwhile, and once it goes on both tracks hear their devices again.
TEST_F(EmbeddedAudioRecorderTest, StreamsStarvedWhileTheSessionManagerIsAwayAreTakenUpWhenItReturns) {
    if (server->kind() != AudioServer::Kind::pipeWire) GTEST_SKIP() << "a PipeWire session manager";
    auto& pipeWire = dynamic_cast<test::PipeWireServer&>(*server);
    starveBothTracksAndExpectThemBack(
        [&] {
            server->stopFeeding(std::string(test::AudioReadFaults::kSystem), "speakers");
            server->stopFeeding(std::string(test::AudioReadFaults::kMicrophone), "microphone");
            pipeWire.pauseSessionManager(true);
        },
        [&] { pipeWire.pauseSessionManager(false); }, 12s, 3.0);
}

// A stall shorter than a starved stream's (PulseAudio: the microphone's source suspended for a
// moment; PipeWire: the whole graph stopped): the silence for the audio it lost goes where the
// audio stopped, and the audio after it keeps its place against the clock, as a mark before it
// does. Placed where the loss was found out, a second into the audio after the stall, that audio
// would sit early by the stall's length.
TEST_F(EmbeddedAudioRecorderTest, AShortStallsSilenceGoesWhereTheAudioStopped) {
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 30.0);
    AudioServer::makeTone(sounds / "mark440.wav", 440, 0.4);
    auto* pipeWire = dynamic_cast<test::PipeWireServer*>(server.get());
    const auto stall = [&](bool stalled) {
        if (pipeWire) {
            pipeWire->pause(stalled);
        } else {
            server->pactl({"suspend-source", "microphone", stalled ? "1" : "0"});
        }
    };
    auto tone = server->startPlaying("micsink", sounds / "long1000.wav");
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::waitUntil([&] { return recorder->audioLevels().microphone > 0; }, 10s));
    std::this_thread::sleep_for(1s);  // past the placement of the stream's start
    const double firstMarkAt = secondsSince(started);
    server->play("micsink", sounds / "mark440.wav");
    std::this_thread::sleep_for(500ms);
    const double stallAt = secondsSince(started);
    stall(true);
    const double stalledAt = secondsSince(started);
    std::this_thread::sleep_for(1500ms);
    stall(false);
    std::this_thread::sleep_for(300ms);
    const double secondMarkAt = secondsSince(started);
    server->play("micsink", sounds / "mark440.wav");
    std::this_thread::sleep_for(2500ms);  // the loss is judged over a second of reads
    recorder->stop();
    tone.reset();

    const auto mic = WavFileContents::read(meeting / "mic.wav");
    const double firstAudio = test::firstLoudSecond(mic.channel(0), mic.sampleRate);
    ASSERT_GE(firstAudio, 0.0);
    const auto silences = test::silentStretches(mic, firstAudio + 0.05, mic.durationSeconds() - 0.3, 0.5);
    ASSERT_EQ(silences.size(), 1u) << ::testing::PrintToString(silences);
    EXPECT_GE(silences[0].first, stallAt - 0.3) << "the silence is where the audio stopped";
    EXPECT_LE(silences[0].first, stalledAt + 0.3) << "the silence is where the audio stopped";
    // The marks sound over the tone, louder than it alone (a server may mix the tone's two
    // channels down to one louder or softer).
    const double kMarkLoudness = 1.2 * test::rms(mic.channel(0, firstMarkAt - 0.7, firstMarkAt - 0.3));
    const double firstMark =
        firstMarkAt - 0.2 +
        test::firstLoudSecond(mic.channel(0, firstMarkAt - 0.2), mic.sampleRate, kMarkLoudness);
    const double secondMark = silences[0].second + test::firstLoudSecond(mic.channel(0, silences[0].second),
                                                                         mic.sampleRate, kMarkLoudness);
    // A player starts up to a fifth of a second sooner or later on a busy machine; placed where the
    // loss was found out, the mark would be early by the stall's one and a half seconds.
    EXPECT_NEAR(secondMark - secondMarkAt, firstMark - firstMarkAt, 0.3)
        << "the audio after the stall keeps its place: marks at " << firstMark << " and " << secondMark;
    const auto told = test::toldGaps(recorder->captureGapWarnings(), "microphone");
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(recorder->captureGapWarnings());
    EXPECT_NEAR(told[0].first, silences[0].first, 0.15)
        << ::testing::PrintToString(recorder->captureGapWarnings());
}

// A source that hands its audio over in blocks of two seconds (PulseAudio's sine source) keeps its
// stream's start held back for seconds; the meter shows its sound within a second all the same.
TEST_F(EmbeddedAudioRecorderTest, TheMeterOfASourceThatDeliversInBlocksIsAliveAtOnce) {
    if (server->kind() != AudioServer::Kind::pulseAudio)
        GTEST_SKIP() << "PipeWire's pulse server has no sine source";
    server->pactl({"load-module", "module-sine-source", "source_name=sine", "frequency=440", "rate=48000"});
    ASSERT_TRUE(server->waitForDevice("sine"));
    server->setDefaultSource("sine");
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::waitUntil([&] { return recorder->audioLevels().microphone > 0; }, 10s));
    EXPECT_LT(secondsSince(started), 1.0) << "the meter moved within a second";
    std::this_thread::sleep_for(6s);
    recorder->stop();
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_NEAR(test::toneFrequency(mic.channel(0, 2.0, 5.0), mic.sampleRate), 440, 4)
        << "the track holds the sine";
}

// Padding asked for while a stream runs (the adapter pads a degraded microphone before the stop,
// counting from the session's start) adds nothing: the stream keeps the track in step itself,
// and silence put in now would land before the audio still on its way (here a second of it,
// lost by the server and not yet known as lost, so that the stream puts it in itself).
TEST_F(EmbeddedAudioRecorderTest, PausedMicrophoneKeepsPaceAndPaddingAddsNothingToARunningStream) {
    test::AudioReadFaults faults;
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    recorder->setMicrophonePaused(true);
    server->play("micsink", sounds / "tone1000.wav");
    EXPECT_EQ(recorder->audioLevels().microphone, 0.0);
    std::this_thread::sleep_for(1s);  // the paused tone's end has come, also from a busy server
    recorder->setMicrophonePaused(false);
    server->play("micsink", sounds / "tone1000.wav");
    std::this_thread::sleep_for(2s);  // the tone is in the track, also from a busy server
    faults.drop(test::AudioReadFaults::kMicrophone, server->sourceSampleRate("microphone"));
    std::this_thread::sleep_for(500ms);
    recorder->padMicrophoneSilence(secondsSince(started) + 2.0);
    const double stopping = secondsSince(started);
    recorder->stop();

    const auto mic = WavFileContents::read(meeting / "mic.wav");
    const auto system = WavFileContents::read(meeting / "system.wav");
    EXPECT_GT(mic.durationSeconds(), stopping - 0.25) << "paused time counts";
    EXPECT_NEAR(mic.durationSeconds(), system.durationSeconds(), 0.25) << "no silence was added";
    const double loud = test::firstLoudSecond(mic.channel(0), mic.sampleRate);
    EXPECT_GT(loud, 0.9) << "nothing of the paused tone reached the file";
    EXPECT_LT(test::rms(mic.channel(0, 0, loud - 0.05)), 0.001);
    EXPECT_TRUE(test::silentStretches(mic, loud, loud + 0.95, 0.03).empty()) << "the tone is whole";
}

// Without a stream (the only microphone unplugged) the track is padded as far as asked, and
// never past the present on its own time line, however far the caller counts.
TEST_F(EmbeddedAudioRecorderTest, AMicrophoneWithoutAStreamIsPaddedAsFarAsAskedNeverPastThePresent) {
    // One attempt to take the microphone up, at the loss; the next is far off.
    auto recorder = makeRecorder(false, {.window = 60s, .interval = 20s});
    const double micRate = server->sourceSampleRate("microphone");
    const auto beforeStart = std::chrono::steady_clock::now();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    const auto heldSeconds = [&] { return recorder->outputActivity()->microphoneFramesWritten / micRate; };
    std::this_thread::sleep_for(1s);
    server->pactl({"unload-module", server->moduleOfSource("microphone")});
    ASSERT_TRUE(server->waitForDevice("microphone", false));
    EXPECT_EQ(eventually([&] { return recorder->microphoneDiagnosticDescription(); }, "none"), "none");
    std::this_thread::sleep_for(2s);
    const double held = heldSeconds();
    EXPECT_LT(held, secondsSince(started) - 1.0) << "nothing pads the track meanwhile";
    recorder->padMicrophoneSilence(held + 0.5);
    EXPECT_NEAR(heldSeconds(), held + 0.5, 0.01);
    const double askedAt = secondsSince(started);
    recorder->padMicrophoneSilence(askedAt + 5.0);
    EXPECT_LE(heldSeconds(), secondsSince(beforeStart)) << "not past the present";
    EXPECT_GE(heldSeconds(), askedAt);
    recorder->stop();
}

// The watchdog pads a stalled microphone while a restarted stream may not have placed its
// first audio yet (a busy server sends it late): that time is the stream's, and counted twice
// it would put the microphone late for the rest of the meeting.
TEST_F(EmbeddedAudioRecorderTest, SilencePaddedWhileARestartedStreamWaitsForItsFirstAudioIsNotCountedTwice) {
    auto recorder = makeRecorder();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    recorder->restartMicrophoneCapture();
    // At once, and as far as a slow server's first buffer comes after the stream was asked for.
    recorder->padMicrophoneSilence(secondsSince(started) + 1.0);
    playIntoBothSinks("tone440.wav", "tone1000.wav");
    std::this_thread::sleep_for(300ms);
    recorder->stop();
    const double recorded = secondsSince(started);

    const auto system = WavFileContents::read(meeting / "system.wav");
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_NEAR(mic.durationSeconds(), recorded, 0.5);
    const double systemTone = test::firstLoudSecond(system.channel(0), system.sampleRate);
    const double microphoneTone = test::firstLoudSecond(mic.channel(0), mic.sampleRate);
    ASSERT_GE(microphoneTone, 0.0) << "the tone reached the microphone track";
    EXPECT_LT(microphoneTone, systemTone + 0.6) << "the microphone keeps its place";
}

TEST_F(EmbeddedAudioRecorderTest, StoppingTwiceAndRestartingWhileIdle) {
    auto recorder = makeRecorder();
    EXPECT_THROW(recorder->restartSystemAudioCapture(), EmbeddedRecorderError);
    EXPECT_THROW(recorder->restartMicrophoneCapture(), EmbeddedRecorderError);
    recorder->setMicrophoneVoiceProcessingEnabled(true);
    EXPECT_EQ(recorder->audioLevels().microphoneEchoCancellation, EchoCancellationStatus::unknown)
        << "switching while idle only stores the switch";
    recorder->setMicrophoneVoiceProcessingEnabled(false);

    recorder->start();
    std::this_thread::sleep_for(300ms);
    recorder->stop();
    const auto size = std::filesystem::file_size(meeting / "mic.wav");
    EXPECT_NO_THROW(recorder->stop());
    EXPECT_EQ(std::filesystem::file_size(meeting / "mic.wav"), size);
    EXPECT_NO_THROW(WavFileContents::read(meeting / "system.wav"));
}

TEST_F(EmbeddedAudioRecorderTest, EchoCancellationRunsThroughTheServersModuleAndIsTheDeviceNamed) {
    const std::string canceller = "corvane_echo_cancel_" + std::to_string(::getpid());
    auto recorder = makeRecorder(true);
    recorder->start();
    const auto levels = recorder->audioLevels();
    EXPECT_EQ(levels.microphoneEchoCancellation, EchoCancellationStatus::enabled);
    EXPECT_EQ(levels.microphoneSource, deviceText(canceller)) << "the device named is the one recorded from";
    EXPECT_EQ(recorder->microphoneDiagnosticDescription(), deviceText(canceller));
    EXPECT_NE(server->pactl({"list", "short", "modules"}).find("module-echo-cancel"), std::string::npos);
    server->play("micsink", sounds / "tone1000.wav");

    // A new default input: the capture moves to it by itself, with a canceller built anew on it,
    // and still names the canceller it records.
    server->addNullSink("headset");
    server->addSource("headsetmic", "headset");
    server->setDefaultSource("headsetmic");
    const auto cancellerOnHeadset = [&] {
        return server->pactl({"list", "short", "modules"}).find("source_master=headsetmic") !=
               std::string::npos;
    };
    EXPECT_TRUE(test::waitUntil(cancellerOnHeadset, 30s)) << server->pactl({"list", "short", "modules"});
    const auto microphone = [&] { return recorder->microphoneDiagnosticDescription(); };
    EXPECT_EQ(eventually(microphone, deviceText(canceller)), deviceText(canceller));
    recorder->restartMicrophoneCapture();
    EXPECT_EQ(eventually(microphone, deviceText(canceller)), deviceText(canceller));

    recorder->setMicrophoneVoiceProcessingEnabled(false);
    EXPECT_EQ(recorder->audioLevels().microphoneEchoCancellation, EchoCancellationStatus::disabled);
    EXPECT_EQ(eventually([&] { return recorder->audioLevels().microphoneSource; }, deviceText("headsetmic")),
              deviceText("headsetmic"));
    EXPECT_EQ(server->pactl({"list", "short", "modules"}).find("module-echo-cancel"), std::string::npos);
    server->play("headset", sounds / "tone1000.wav");
    recorder->stop();

    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_EQ(mic.channels, 1);
    EXPECT_GT(mic.durationSeconds(), 1.8) << "both halves are in the one file";
}

// The canceller leaves the user's input volume alone: PulseAudio's own turns its input down while
// a voice is loud and keeps it so after it is gone, and the microphone would stay quiet in every
// other application after a recording.
TEST_F(EmbeddedAudioRecorderTest, EchoCancellationLeavesTheMicrophonesVolumeAsItWas) {
    const auto volume = [&] { return server->pactl({"get-source-volume", "microphone"}); };
    server->pactl({"set-source-volume", "microphone", "80%"});
    const std::string before = volume();
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 30.0, 48000, 2, 0.9);
    auto recorder = makeRecorder(true);
    recorder->start();
    ASSERT_EQ(recorder->audioLevels().microphoneEchoCancellation, EchoCancellationStatus::enabled);
    auto tone = server->startPlaying("micsink", sounds / "long1000.wav");
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(volume(), before) << "while recording";
    recorder->stop();
    tone.reset();
    EXPECT_EQ(volume(), before) << "after the recording";
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    // Past the first audio of a source over a monitor, which PulseAudio sends two seconds late.
    EXPECT_TRUE(test::silentStretches(mic, 2.5, mic.durationSeconds() - 0.5, 0.5).empty())
        << "the canceller passes the voice on";
}

// A canceller of ours that the server set up only after its load was given up on (an answer too
// late) is no longer in the way: the next one takes its place, and none is left after the stop.
TEST_F(EmbeddedAudioRecorderTest, ACancellerSetUpTooLateIsNotLeftBehind) {
    const std::string canceller = "corvane_echo_cancel_" + std::to_string(::getpid());
    const auto cancellers = [&] {
        const std::string modules = server->pactl({"list", "short", "modules"});
        std::size_t count = 0;
        for (auto at = modules.find("module-echo-cancel"); at != std::string::npos;
             at = modules.find("module-echo-cancel", at + 1))
            ++count;
        return count;
    };
    server->pactl({"load-module", "module-echo-cancel", "source_name=" + canceller,
                   "sink_name=" + canceller + "_sink", "source_master=microphone", "sink_master=speakers"});
    ASSERT_TRUE(server->waitForDevice(canceller));
    auto recorder = makeRecorder(true);
    recorder->start();
    EXPECT_EQ(recorder->audioLevels().microphoneEchoCancellation, EchoCancellationStatus::enabled);
    EXPECT_EQ(cancellers(), 1u) << server->pactl({"list", "short", "modules"});
    recorder->stop();
    EXPECT_EQ(cancellers(), 0u) << server->pactl({"list", "short", "modules"});
}

// A microphone made from the default output (a "virtual cable": a source over the headset's
// monitor, directly or through a loopback into another sink) is recorded without the echo
// canceller, which would play into that output and cancel the microphone against itself
// (PulseAudio hangs in that loop, both tracks with it); the status says why. Also when the
// microphone is made anew after the default output became that device. Both tracks hear what
// the headset plays.
TEST_F(EmbeddedAudioRecorderTest, NoEchoCancellerIsBuiltOverTheOutputTheMicrophoneIsMadeFrom) {
    struct Case {
        const char* name;
        bool throughLoopback;
        bool outputSwitchedMidRecording;
    };
    const std::string canceller = "module-echo-cancel";
    for (const Case c :
         {Case{"a source over the output's monitor", false, false}, Case{"through a loopback", true, false},
          Case{"the output switched, then the microphone made anew", false, true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(meeting / "mic.wav");
        std::filesystem::remove(meeting / "system.wav");
        std::filesystem::remove(logs.path() / "app.log");
        // Unloaded after the case, the last first.
        std::vector<std::string> modules{server->addNullSink("headset")};
        if (c.throughLoopback) {
            modules.push_back(server->addNullSink("cable"));
            ASSERT_TRUE(server->waitForDevice("headset.monitor"));
            const std::string loopback =
                server->pactl({"load-module", "module-loopback", "source=headset.monitor", "sink=cable"});
            modules.push_back(loopback.substr(0, loopback.find_first_of(" \n")));
            modules.push_back(server->addSource("virtualcable", "cable"));
        } else {
            modules.push_back(server->addSource("virtualcable", "headset"));
        }
        server->setDefaultSource("virtualcable");
        server->setDefaultSink(c.outputSwitchedMidRecording ? "speakers" : "headset");
        auto recorder = makeRecorder(true);
        recorder->start();
        const auto started = std::chrono::steady_clock::now();
        if (c.outputSwitchedMidRecording) {
            EXPECT_EQ(recorder->audioLevels().microphoneEchoCancellation, EchoCancellationStatus::enabled);
            server->setDefaultSink("headset");
            ASSERT_TRUE(test::waitUntil([&] { return recorder->recordsDefaultOutput(); }, 30s));
            recorder->restartMicrophoneCapture();
        }
        EXPECT_EQ(recorder->audioLevels().microphoneEchoCancellation, EchoCancellationStatus::bypassed);
        EXPECT_EQ(server->pactl({"list", "short", "modules"}).find(canceller), std::string::npos)
            << server->pactl({"list", "short", "modules"});
        EXPECT_EQ(recorder->microphoneDiagnosticDescription(), deviceText("virtualcable"));
        EXPECT_NE(appLog().find("Echo cancellation is off for the microphone virtualcable: it records the "
                                "output headset"),
                  std::string::npos)
            << appLog();
        // Past each stream's first audio (a PulseAudio monitor's comes two seconds late).
        std::this_thread::sleep_until(started + 2500ms);
        server->play("headset", sounds / "tone440.wav");
        std::this_thread::sleep_for(500ms);
        recorder->stop();
        EXPECT_EQ(server->pactl({"list", "short", "modules"}).find(canceller), std::string::npos);
        const auto system = WavFileContents::read(meeting / "system.wav");
        const auto mic = WavFileContents::read(meeting / "mic.wav");
        EXPECT_GT(test::secondsOfTone(system, 440), 1.5) << "the system track heard the headset";
        EXPECT_GT(test::secondsOfTone(mic, 440), 1.5) << "the microphone heard the headset";
        // The output's switch and the microphone made anew are gaps of their own, and no more.
        const auto gaps = recorder->captureGapWarnings();
        EXPECT_EQ(gaps.size(), c.outputSwitchedMidRecording ? 2u : 0u) << ::testing::PrintToString(gaps);
        for (const auto& gap : gaps)
            EXPECT_NE(gap.find("while the capture was restarted"), std::string::npos) << gap;
        recorder.reset();
        server->setDefaultSink("speakers");
        server->setDefaultSource("microphone");
        for (auto module = modules.rbegin(); module != modules.rend(); ++module)
            server->pactl({"unload-module", *module});
        ASSERT_TRUE(server->waitForDevice("virtualcable", false));
    }
}

// A microphone over a sink that is not the output keeps its canceller while an application plays
// into that sink: an application's stream links no device, though the server names the same
// protocol module as the owner of every client's streams, the system track's among them.
TEST_F(EmbeddedAudioRecorderTest, AnApplicationPlayingIntoTheMicrophonesSinkBuildsNoLoop) {
    std::vector<std::string> modules{server->addNullSink("cable")};
    modules.push_back(server->addSource("virtualcable", "cable"));
    server->setDefaultSource("virtualcable");
    AudioServer::makeTone(sounds / "long1000.wav", 1000, 30.0);
    auto player = server->startPlaying("cable", sounds / "long1000.wav");
    auto recorder = makeRecorder(true);
    recorder->start();
    EXPECT_EQ(recorder->audioLevels().microphoneEchoCancellation, EchoCancellationStatus::enabled)
        << appLog();
    recorder->stop();
    player.reset();
    recorder.reset();
    server->setDefaultSource("microphone");
    for (auto module = modules.rbegin(); module != modules.rend(); ++module)
        server->pactl({"unload-module", *module});
}

// A sound service restarted mid-meeting: both captures take it up again as soon as it is back,
// in the same files, with the gap as silence of the time each track was away. Here the
// microphone's new stream takes two seconds longer to set up than the system's (as an echo
// canceller can on PipeWire), so the two come back at different moments: a sound played into
// both sinks at once after the gap still lands at the same place in both tracks, and both
// tracks are as long as the recording. The gap is a warning with its length.
TEST_F(EmbeddedAudioRecorderTest, TracksThatComeBackAtDifferentMomentsStayOnOneTimeLine) {
    std::atomic<bool> serverLost = false;
    auto recorder = makeRecorder(
        false, {.window = 60s, .interval = 250ms, .beforeRestartStream = [&](std::string_view track) {
                    if (serverLost && track == "microphone") std::this_thread::sleep_for(2s);
                }});
    std::atomic<bool> interrupted = false;
    recorder->setInterruptionHandler([&] { interrupted = true; });
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    serverLost = true;
    server->kill();
    const double lostAt = secondsSince(started);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(recorder->captureInterruption(), std::nullopt) << "not while the server may come back";
    // PipeWire answers with a placeholder sink first and removes it, ending the system stream on
    // it, once the devices appear: the capture must follow at once, not at the watchdog's next
    // check.
    server->restart();
    ASSERT_TRUE(test::waitUntil(
        [&] { return appLog().find("Reconnected to the audio server") != std::string::npos; }, 60s))
        << appLog();
    // A freshly started server's monitor source can take a second before it delivers.
    std::this_thread::sleep_for(1500ms);
    const double gapEnded = secondsSince(started);
    playIntoBothSinks("tone440.wav", "tone1000.wav");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder->captureInterruption(), std::nullopt);
    // A gap ends where its track's new stream placed its first audio, by now in both.
    const double gapsReadAt = secondsSince(started);
    const auto gaps = recorder->captureGapWarnings();
    EXPECT_NO_THROW(recorder->stop());
    const double recorded = secondsSince(started);
    EXPECT_FALSE(interrupted);

    const auto system = WavFileContents::read(meeting / "system.wav");
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_NEAR(system.durationSeconds(), recorded, 0.5) << "the outage is silence in the track";
    EXPECT_NEAR(mic.durationSeconds(), recorded, 0.5) << "the outage is silence in the track";
    // Two players started one after the other on a busy machine begin a fraction apart; a track
    // that lost its reconnection time would be off by seconds.
    const double systemSound = test::firstLoudSecond(system.channel(0), system.sampleRate);
    const double micSound = test::firstLoudSecond(mic.channel(0), mic.sampleRate);
    EXPECT_GE(systemSound, gapEnded - 0.5);
    EXPECT_GE(micSound, gapEnded - 0.5);
    EXPECT_NEAR(systemSound, micSound, 0.75) << "the marker lands at one time in both tracks";
    EXPECT_EQ(test::secondsOfTone(mic, 440), 0.0) << "the microphone track never took up the speakers";
    EXPECT_NE(appLog().find("[WARN] [Recording] Audio server connection lost: "), std::string::npos)
        << appLog();
    // One gap for each track, as they came back at different moments; the placeholder's end on
    // PipeWire may add a short one of its own.
    for (const char* track : {"system", "microphone"}) {
        const std::string start = std::string("recording_gap: no ") + track + " audio for ";
        const auto gap = std::find_if(gaps.begin(), gaps.end(), [&](const std::string& w) {
            return w.starts_with(start) && w.find("while the audio server was away") != std::string::npos;
        });
        ASSERT_NE(gap, gaps.end()) << ::testing::PrintToString(gaps);
        const double gapSeconds = std::stod(gap->substr(start.size()));
        // The server is away two seconds from the kill; the loss is noticed a moment after it.
        EXPECT_GT(gapSeconds, 1.5) << *gap;
        EXPECT_LT(gapSeconds, gapsReadAt - lostAt) << *gap;
        EXPECT_NE(gap->find(" into the recording"), std::string::npos) << *gap;
    }
}

// A server that comes back with the speakers alone, its microphone found two seconds later:
// meanwhile the server offers a sink's monitor as its default source, which is the other
// people, never the microphone. The microphone track holds silence until the microphone is
// there, then records it; the speakers' tone (each sink has its own) never reaches it, and
// its gap is a warning.
TEST_F(EmbeddedAudioRecorderTest, AMicrophoneFoundLateAfterARestartIsWaitedForNeverTheSpeakersMonitor) {
    AudioServer::makeTone(sounds / "long440.wav", 440, 4.0);
    auto recorder = makeRecorder(false, {.window = 60s, .interval = 250ms});
    const auto beforeStart = std::chrono::steady_clock::now();
    recorder->start();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    server->kill();
    std::this_thread::sleep_for(1s);
    server->restart({}, AudioServer::Devices::withoutMicrophone);
    const double answeredAt = secondsSince(started);
    auto speakers = server->startPlaying("speakers", sounds / "long440.wav");
    std::this_thread::sleep_for(2s);
    const double addingAt = secondsSince(started);
    server->addMicrophone();
    const double microphoneAt = secondsSince(started);
    const auto microphoneGapClosed = [&] {
        const auto gaps = recorder->captureGapWarnings();
        return std::any_of(gaps.begin(), gaps.end(), [](const std::string& gap) {
            return gap.starts_with("recording_gap: no microphone audio for ");
        });
    };
    EXPECT_TRUE(test::waitUntil(microphoneGapClosed, 30s));
    const double gapSeenAt = secondsSince(started);
    EXPECT_EQ(speakers->waitForExit(10s), 0);
    std::this_thread::sleep_for(500ms);
    playIntoBothSinks("tone440.wav", "tone1000.wav");
    std::this_thread::sleep_for(300ms);
    const auto gaps = recorder->captureGapWarnings();
    recorder->stop();
    const double recorded = secondsSince(started);

    const auto system = WavFileContents::read(meeting / "system.wav");
    const auto mic = WavFileContents::read(meeting / "mic.wav");
    EXPECT_EQ(test::secondsOfTone(mic, 440), 0.0) << "the microphone track never records the speakers";
    EXPECT_GT(test::secondsOfTone(mic, 1000), 0.5) << "it records the microphone once it is there";
    EXPECT_GT(test::secondsOfTone(system, 440), 3.0);
    EXPECT_LT(test::rms(mic.channel(0, answeredAt, microphoneAt)), 0.001) << "silence while there was none";
    EXPECT_NEAR(mic.durationSeconds(), recorded, 0.5);
    EXPECT_NEAR(system.durationSeconds(), recorded, 0.5);
    // The gap, as the recorder stamped it, begins where the track's audio ended (PulseAudio
    // hands a null sink's monitor over a second late, and what it held when it went is lost
    // with it), or where the loss was heard of, and ends no sooner than the microphone could be
    // had, and no later than the warning was seen. Its times count from somewhere within the
    // start, and are rounded to a tenth.
    const auto gap = microphoneGap(gaps);
    ASSERT_TRUE(gap) << ::testing::PrintToString(gaps);
    const double startTook = std::chrono::duration<double>(started - beforeStart).count();
    EXPECT_LE(gap->first, answeredAt + startTook + 0.05) << ::testing::PrintToString(gaps);
    EXPECT_GE(gap->first + gap->second, addingAt - 0.1) << ::testing::PrintToString(gaps);
    EXPECT_LE(gap->first + gap->second, gapSeenAt + startTook + 0.1) << ::testing::PrintToString(gaps);
}

// A restarted PipeWire whose session manager is still busy answers connections but makes no
// stream: no attempt may hang on it, the tracks' silence keeps pace with the clock, and the
// capture is back soon after the session manager is. Right after the server goes away, the
// capture never reports itself interrupted: it is waiting for the server.
TEST_F(EmbeddedAudioRecorderTest, AServerThatAnswersButMakesNoStreamBlocksNothing) {
    if (server->kind() != AudioServer::Kind::pipeWire) GTEST_SKIP() << "a PipeWire session manager's pause";
    auto& pipeWire = dynamic_cast<test::PipeWireServer&>(*server);
    auto recorder = makeRecorder(false, {.window = 60s, .interval = 250ms});
    std::atomic<bool> interrupted = false;
    recorder->setInterruptionHandler([&] { interrupted = true; });
    recorder->start();
    std::this_thread::sleep_for(1s);
    server->kill();
    const auto lost = std::chrono::steady_clock::now();
    while (secondsSince(lost) < 1.5) {
        ASSERT_EQ(recorder->captureInterruption(), std::nullopt) << "not while the server may come back";
        std::this_thread::sleep_for(5ms);
    }
    std::int64_t systemGrowth = 0;
    std::int64_t microphoneGrowth = 0;
    server->restart([&] {
        pipeWire.pauseSessionManager(true);
        std::this_thread::sleep_for(1s);
        const auto before = *recorder->outputActivity();
        std::this_thread::sleep_for(4s);
        const auto after = *recorder->outputActivity();
        pipeWire.pauseSessionManager(false);
        systemGrowth = after.systemFramesWritten - before.systemFramesWritten;
        microphoneGrowth = after.microphoneFramesWritten - before.microphoneFramesWritten;
    });
    const auto devicesBack = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::waitUntil(
        [&] { return appLog().find("Reconnected to the audio server") != std::string::npos; }, 30s))
        << appLog();
    EXPECT_LT(secondsSince(devicesBack), 3.0) << "taken up soon after the devices are there";
    const int micRate = server->sourceSampleRate("microphone");
    EXPECT_GT(systemGrowth, 48000 * 3) << "the system track's silence kept pace with the clock";
    EXPECT_GT(microphoneGrowth, micRate * 3) << "the microphone track's silence kept pace with the clock";
    recorder->stop();
    EXPECT_FALSE(interrupted);
}

// A server that stays away: once the wait for it is over the capture reports its interruption
// (at once, through the handler) and keeps what it had.
TEST_F(EmbeddedAudioRecorderTest, AServerThatStaysAwayIsTheCapturesInterruption) {
    auto recorder = makeRecorder(false, {.window = 600ms, .interval = 200ms});
    std::atomic<bool> interrupted = false;
    recorder->setInterruptionHandler([&] { interrupted = true; });
    recorder->start();
    server->play("speakers", sounds / "tone1000.wav");
    server->kill();
    ASSERT_TRUE(test::waitUntil([&] { return interrupted.load(); }, 30s)) << appLog();
    const auto lost = recorder->captureInterruption();
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->reason.starts_with("Audio server connection lost: ")) << lost->reason;
    EXPECT_GE(lost->secondsWithoutAudio, 0.6) << "as long as the wait for it, at least";
    EXPECT_LT(lost->secondsWithoutAudio, 20.0);
    EXPECT_NE(appLog().find("[ERROR] [Recording] The audio server did not come back: "), std::string::npos)
        << appLog();
    EXPECT_THROW(recorder->stop(), RecorderAlreadyStoppedError);
    EXPECT_GT(WavFileContents::read(meeting / "system.wav").durationSeconds(), 0.8);
    EXPECT_NO_THROW(WavFileContents::read(meeting / "mic.wav"));
}

TEST_F(EmbeddedAudioRecorderTest, ServerGoneMidRecordingIsReportedAtStop) {
    auto recorder = makeRecorder();
    recorder->start();
    server->play("speakers", sounds / "tone1000.wav");
    server->kill();
    std::this_thread::sleep_for(300ms);
    EXPECT_THROW(recorder->stop(), RecorderAlreadyStoppedError);
    EXPECT_NO_THROW(recorder->stop());
    const auto system = WavFileContents::read(meeting / "system.wav");
    EXPECT_GT(system.durationSeconds(), 0.8) << "what was recorded before is kept";
    EXPECT_NO_THROW(WavFileContents::read(meeting / "mic.wav"));
}

}  // namespace
}  // namespace corvane
