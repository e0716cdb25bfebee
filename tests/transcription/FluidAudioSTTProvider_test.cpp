/*
 * Checks the path from one audio file to its segments: building the arguments, running the tool
 * under a time limit, logging its streams and parsing the text file it leaves. A fake tool stands
 * in for the real one and records its arguments, so a test can also show that nothing was started.
 * The fixture injects the tool path, the time limit and the grace period, which keeps the runs
 * short and makes real audio unnecessary. Failures are told apart by exception type and exact
 * message. The timing tests allow wide margins so that a busy machine does not break them.
 */
#include "transcription/FluidAudioSTTProvider.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeStt.hpp"
#include "core/cli/CLINotFoundError.hpp"
#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"
#include "transcription/FluidAudioSTTModelService.hpp"
#include "transcription/TranscriptionError.hpp"
#include "transcription/TranscriptionTimeoutError.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stores the values just as given, even out of range, so that a test can show what happens to them
// on reading.
AppSettings settingsWith(const std::string& mode, std::int64_t count, double threshold) {
    AppSettings settings;
    setFluidAudioSTTConfig(settings.transcription, FluidAudioSTTConfig{mode, count, threshold});
    return settings;
}

class FluidAudioSTTProviderTest : public ::testing::Test {
  protected:
    // The injected limit ignores its path argument, so the duration of the audio is never read.
    // The grace is the time between SIGTERM and SIGKILL once the limit has passed.
    FluidAudioSTTProvider provider(double timeoutSeconds = 60, std::chrono::nanoseconds grace = 5s) const {
        return FluidAudioSTTProvider(
            {}, [this] { return stt_.path(); }, [timeoutSeconds](const fs::path&) { return timeoutSeconds; },
            20ms, grace);
    }
    std::vector<TranscriptSegment> run(const FluidAudioSTTProvider& p,
                                       SourceTrack track = SourceTrack::system) const {
        return p.transcribe(wav_, outputDir_, track, AppSettings{}, log_);
    }
    // Returns the message of a TranscriptionError, or a fixed text that matches no expected
    // message when the run succeeds. Other exception types pass through and fail the test.
    std::string transcriptionError(const FluidAudioSTTProvider& p) const {
        try {
            run(p);
        } catch (const TranscriptionError& e) {
            return e.what();
        }
        return "no TranscriptionError";
    }

    test::FakeStt stt_;
    // Has to stay above the three paths below, whose initializers call meeting_.path(); members
    // are initialized in the order of declaration.
    test::TempDir meeting_;
    // The fixture never creates this file. That works because the time limit is injected and the
    // fake tool supplies its output from what setOutput() was given.
    fs::path wav_ = meeting_.path() / "tmp" / "system.wav";
    fs::path outputDir_ = meeting_.path() / "tmp" / "stt-system";
    fs::path log_ = meeting_.path() / "logs" / "jobs" / "job1.log";
};

TEST_F(FluidAudioSTTProviderTest, RunsTheToolAndParsesItsOutputWithTheToolsStreamsInTheLog) {
    stt_.setOutput("system", "[00:01.000 - 00:02.500] Speaker 1:\nHello there.\n");
    fs::create_directories(log_.parent_path());
    // Written before the run, so that the check for this first line shows the tool's streams are
    // appended and do not replace the log.
    writeFileAtomically(log_, "--- transcribing_system ---\n");
    TranscriptionInput input{wav_, outputDir_, SourceTrack::system, settingsWith("fixed", 3, 0.5), log_};
    auto p = provider();
    const auto result = p.transcribe(input);

    // The speaker count is passed as chosen in "fixed" mode, and the threshold is printed with two
    // decimals, so 0.5 becomes "0.50".
    EXPECT_EQ(stt_.arguments("system"),
              (std::vector<std::string>{wav_.string(), "--output=" + outputDir_.string(), "--speakers=3",
                                        "--threshold=0.50"}));
    EXPECT_EQ(result.segments,
              (std::vector<TranscriptSegment>{{1.0, 2.5, "Speaker 1", "Hello there.", SourceTrack::system}}));
    EXPECT_EQ(result.outputDir, outputDir_);
    EXPECT_EQ(result.combinedTxtURL, outputDir_ / "system_combined.txt");
    const auto log = *readFileIfExists(log_);
    EXPECT_TRUE(log.starts_with("--- transcribing_system ---\n")) << log;
    EXPECT_NE(log.find("fake stt: transcribing"), std::string::npos);
    EXPECT_NE(log.find("a warning on standard error"), std::string::npos);
}

TEST_F(FluidAudioSTTProviderTest, ArgumentsFollowTheTrackAndTheSpeakerSettings) {
    // Only "fixed" mode on the system track passes the stored count; "auto" and "calendar" pass
    // -1. The mic track gets 1 whatever the mode. In the last case 25 is limited to 10 and 0.05 is
    // raised to 0.10.
    const struct {
        std::string mode;
        std::int64_t count;
        double threshold;
        SourceTrack track;
        std::string speakers;
        std::string threshold_;
    } cases[] = {
        {"auto", 2, 0.35, SourceTrack::system, "-1", "0.35"},
        {"calendar", 4, 0.35, SourceTrack::system, "-1", "0.35"},
        {"fixed", 4, 0.1, SourceTrack::system, "4", "0.10"},
        {"fixed", 4, 1.0, SourceTrack::mic, "1", "1.00"},
        {"auto", 2, 0.35, SourceTrack::mic, "1", "0.35"},
        {"fixed", 25, 0.05, SourceTrack::system, "10", "0.10"},  // stored values are normalized on reading
    };
    for (const auto& c : cases) {
        const auto arguments = FluidAudioSTTProvider::makeArguments(
            "/m/tmp/mic.wav", "/m/tmp/stt-mic", settingsWith(c.mode, c.count, c.threshold), c.track);
        EXPECT_EQ(arguments,
                  (std::vector<std::string>{"/m/tmp/mic.wav", "--output=/m/tmp/stt-mic",
                                            "--speakers=" + c.speakers, "--threshold=" + c.threshold_}))
            << c.mode;
    }
}

TEST_F(FluidAudioSTTProviderTest, NamesOfTheOutputFolderAndFile) {
    MeetingPaths paths;
    paths.tmpURL = "/m/tmp";
    EXPECT_EQ(FluidAudioSTTProvider::outputDir(paths, TranscriptionTrack::system),
              fs::path("/m/tmp/stt-system"));
    EXPECT_EQ(FluidAudioSTTProvider::outputDir(paths, TranscriptionTrack::mic), fs::path("/m/tmp/stt-mic"));
    // The name comes from the audio file without its extension, so mic.wav gives mic_combined.txt
    // and two tracks do not collide even in one folder.
    EXPECT_EQ(FluidAudioSTTProvider::combinedTxtURL("/m/tmp/mic.wav", "/o"), fs::path("/o/mic_combined.txt"));
}

TEST_F(FluidAudioSTTProviderTest, TimeLimitIsThirtySecondsPerStartedMinuteAndAtLeastTwoMinutes) {
    // 10 s is one started minute, so 30 s, raised to the minimum of 120. 241 s has begun its fifth
    // minute: 5 * 30 = 150. 300 s is exactly five minutes and stays at 150, and 3660 s is 61
    // minutes, which gives 1830.
    const std::pair<double, double> cases[] = {{10, 120}, {60, 120}, {241, 150}, {300, 150}, {3660, 1830}};
    for (const auto& [duration, limit] : cases) {
        EXPECT_EQ(FluidAudioSTTProvider::transcriptionTimeoutSeconds(duration), limit) << duration;
    }
    test::TempDir dir;
    FluidAudioSTTModelService::makeSilentWAV(dir / "one-second.wav");
    // The overload for a path reads the duration from the audio file and then applies the same
    // rule, so one second gives the minimum.
    EXPECT_EQ(FluidAudioSTTProvider::transcriptionTimeoutSeconds(dir / "one-second.wav"), 120);
    writeFileAtomically(dir / "text.wav", "not audio");
    // A file that is not audio and a file that does not exist give the same message. The exception
    // is caught by hand because EXPECT_THROW would check only its type.
    for (const fs::path& bad : {dir / "text.wav", dir / "missing.wav"}) {
        try {
            FluidAudioSTTProvider::transcriptionTimeoutSeconds(bad);
            ADD_FAILURE() << bad;
        } catch (const TranscriptionError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to determine audio duration for " + bad.string() + ".");
        }
    }
}

TEST_F(FluidAudioSTTProviderTest, EveryFailureHasItsMessage) {
    // The tool's last line on standard error says why; the whole of it stays in the job log.
    stt_.setExitStatus(3);
    EXPECT_EQ(transcriptionError(provider()),
              "stt exited with status 3 for " + wav_.string() + ": fake stt: a warning on standard error");
    stt_.setExitStatus(1);
    const std::string missingModel =
        "stt: speech model file /usr/share/pocketsphinx/model/en-us/en-us/mdef is missing; install the "
        "pocketsphinx-en-us package";
    // Blank lines before and after the text show that the last line with content is picked, not
    // simply whatever follows the last line break.
    stt_.setErrorLine("\n" + missingModel + "\n\n");
    EXPECT_EQ(transcriptionError(provider()),
              "stt exited with status 1 for " + wav_.string() + ": " + missingModel);
    EXPECT_NE(readFileIfExists(log_).value_or("").find(missingModel + "\n"), std::string::npos);
    // Takes the failing status away again. The tool now ends normally but leaves no output file,
    // which must be an error of its own.
    fs::remove(stt_.folder() / "exit-status");

    EXPECT_EQ(transcriptionError(provider()),
              "stt output is missing at " + (outputDir_ / "system_combined.txt").string() + ".");

    // An empty output file is not a missing one: it stands for a recording without speech and
    // gives an empty list.
    stt_.setOutput("system", "");
    EXPECT_TRUE(run(provider()).empty());

    stt_.setOutput("system", "not a header\n");
    // The parser's own exception reaches the caller with its type intact.
    EXPECT_THROW(run(provider()), CombinedTxtParser::ParseError);

    // Death by a signal is reported in the same words as an exit, with the signal number as the
    // status: SIGKILL is 9.
    stt_.killSelf();
    EXPECT_EQ(transcriptionError(provider()),
              "stt exited with status 9 for " + wav_.string() + ": fake stt: a warning on standard error");
}

TEST_F(FluidAudioSTTProviderTest, NothingRunsWhenTheToolOrTheTimeLimitCannotBeHad) {
    // The exception of the lookup must come through as it is, so that a caller can tell a tool
    // that is not there from one that failed.
    const FluidAudioSTTProvider missingTool({}, []() -> fs::path { throw CLINotFoundError("stt"); });
    EXPECT_THROW(run(missingTool), CLINotFoundError);

    const FluidAudioSTTProvider noDuration(
        {}, [this] { return stt_.path(); },
        [](const fs::path& wav) -> double {
            throw TranscriptionError("Unable to determine audio duration for " + wav.string() + ".");
        });
    EXPECT_THROW(run(noDuration), TranscriptionError);
    // An empty argument record shows that the time limit is worked out before the tool is started.
    EXPECT_TRUE(stt_.arguments("system").empty());

    writeFileAtomically(meeting_.path() / "not-executable", "#!/bin/sh\n");
    const FluidAudioSTTProvider cannotStart(
        {}, [this] { return meeting_.path() / "not-executable"; }, [](const fs::path&) { return 60.0; });
    // The file exists, so the lookup succeeds and only the start fails. This has its own message,
    // without an exit status.
    EXPECT_EQ(transcriptionError(cannotStart), "stt did not start for " + wav_.string() + ".");

    // A log that cannot be opened is a file-system error, before the tool starts.
    const fs::path folderAsLog = meeting_.path() / "folder.log";
    fs::create_directories(folderAsLog);
    EXPECT_THROW(provider().transcribe(wav_, outputDir_, SourceTrack::system, AppSettings{}, folderAsLog),
                 fs::filesystem_error);
    EXPECT_TRUE(stt_.arguments("system").empty());
}

TEST_F(FluidAudioSTTProviderTest, TimeLimitStopsTheToolWithSigtermOrAfterTheGraceWithSigkill) {
    // Far longer than any limit in this test, so the tool cannot end by itself before it is
    // stopped.
    stt_.setSleep("30");
    // Runs the provider, expects the timeout with its exact message, and returns the time that
    // passed. The message gives whole seconds, so a limit of 0.3 appears as 0.
    const auto timed = [&](const FluidAudioSTTProvider& p) {
        const auto start = std::chrono::steady_clock::now();
        try {
            run(p);
            ADD_FAILURE() << "no timeout";
        } catch (const TranscriptionTimeoutError& e) {
            EXPECT_EQ(std::string(e.what()), "stt timed out after 0 seconds for " + wav_.string() + ".");
            EXPECT_EQ(e.wavPath(), wav_.string());
        }
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_LT(timed(provider(0.3, 5s)), 3s);  // ends at SIGTERM, long before the grace is over

    // With SIGTERM ignored, only SIGKILL ends the tool. That comes after the limit of 0.3 s plus
    // the grace of 0.7 s, hence at least 1000 ms, while the upper bound stays well below the sleep
    // of 30 s.
    stt_.ignoreTerm();
    const auto killed = timed(provider(0.3, 700ms));
    EXPECT_GE(killed, 1000ms);
    EXPECT_LT(killed, 5s);
}

TEST_F(FluidAudioSTTProviderTest, TwoRunsAtOnceEachAppendToTheirOwnLog) {
    // Keeps each tool running long enough for the two runs to overlap.
    stt_.setSleep("0.3");
    stt_.setOutput("system", "[00:01] Speaker 1: a\n");
    stt_.setOutput("mic", "[00:02] Speaker 1: b\n");
    // Both threads use this one object, so transcribe() must not keep the state of a run in the
    // provider.
    const auto p = provider();
    std::vector<TranscriptSegment> mic;
    std::thread other([&] {
        mic = p.transcribe(meeting_.path() / "tmp" / "mic.wav", meeting_.path() / "tmp" / "stt-mic",
                           SourceTrack::mic, AppSettings{}, meeting_.path() / "other.log");
    });
    const auto system = run(p);
    // Must come before the assertions: mic is written by the other thread, and a failing ASSERT
    // returns from the test, where destroying a thread that is still joinable would end the whole
    // program.
    other.join();
    ASSERT_EQ(system.size(), 1u);
    ASSERT_EQ(mic.size(), 1u);
    // The output file says "Speaker 1", but segments of the mic track are always given the speaker
    // "Mic".
    EXPECT_EQ(mic[0].speaker, "Mic");
    EXPECT_NE(readFileIfExists(meeting_.path() / "other.log")->find("mic.wav"), std::string::npos);
    // The run on the mic track must leave no trace in the log of the system track.
    EXPECT_EQ(readFileIfExists(log_)->find("mic.wav"), std::string::npos);
}

}  // namespace
}  // namespace corvane
