/*
 * Runs recorder tools written as small shell scripts, first through ProcessAudioRecorder and then
 * through a RecordingAdapter whose options point to such a script. Each script leaves traces, such
 * as a pid file, log lines or track files, and a test waits for one of them before it stops the
 * tool or moves time on. Stopping is checked both with a fake sleeper and clock, which show the
 * exact polling intervals, and in real time, which shows how long a caller waits. The adapter test
 * steps its sleeper by hand until the recording fails.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>

#include "core/common/AtomicFile.hpp"
#include "recording/EmbeddedRecorderError.hpp"
#include "recording/ProcessAudioRecorder.hpp"
#include "recording/RecordingAdapterFixture.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeTime.hpp"
#include "support/ProcessTestTools.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::TempDir;

// A recorder tool that logs its command line and, unless told otherwise, ignores SIGTERM.
std::filesystem::path writeTool(const TempDir& folder, const std::string& onTerm) {
    // The trap is installed before the log line and the pid file are written, so seeing either one
    // proves that the tool already handles SIGTERM its own way. onTerm is pasted between single
    // quotes and so must not contain one. The shell runs a trap only once the current sleep ends,
    // hence the short 0.05 s naps.
    return test::writeScript(folder, "recorder",
                             "trap '" + onTerm + "' TERM\n" + "echo \"recorder started: $*\"\n" +
                                 "echo $$ > \"" + (folder / "tool.pid").string() + "\"\n" +
                                 "while :; do sleep 0.05; done\n");
}

bool gone(pid_t pid) {
    return !test::processExists(pid);
}

class ProcessAudioRecorderTest : public ::testing::Test {
  protected:
    TempDir folder{"corvane-recorder"};
    // Must stay below folder, since members are initialised in declaration order and this path is
    // built from it. Nothing here creates logs/jobs; that is left to the recorder.
    std::filesystem::path logURL = folder.path() / "logs" / "jobs" / "job1.log";
};

TEST_F(ProcessAudioRecorderTest, LaunchesTheToolWithItsCommandLineAndAppendsToTheJobLog) {
    ProcessAudioRecorder recorder(writeTool(folder, "exit 0"), folder / "mic.wav", folder / "system.wav",
                                  logURL);
    EXPECT_NO_THROW(recorder.stop()) << "stopping before a start does nothing";

    recorder.start();
    ASSERT_TRUE(recorder.processID().has_value());
    ASSERT_TRUE(test::waitUntil([&] {
        return readFile(logURL).find("recorder started") != std::string::npos;
    })) << "the log folder is created when missing";
    recorder.stop();
    EXPECT_FALSE(recorder.processID().has_value());

    // The old output is cleared so that the next wait can only match the second run, and a line is
    // put in first so that a start which truncated the log would lose it.
    std::filesystem::resize_file(logURL, 0);
    std::ofstream(logURL) << "pipeline line\n";
    recorder.start();
    ASSERT_TRUE(
        test::waitUntil([&] { return readFile(logURL).find("recorder started") != std::string::npos; }));
    recorder.stop();
    // The system track comes first on the command line although the constructor takes the
    // microphone path first.
    const std::string expected = "pipeline line\nrecorder started: --system-out " +
                                 (folder / "system.wav").string() + " --mic-out " +
                                 (folder / "mic.wav").string() + "\n";
    // Only the beginning is compared, so output that follows the command line does not matter.
    EXPECT_EQ(readFile(logURL).substr(0, expected.size()), expected);

    // Pausing, levels and restarts have no effect on the tool.
    recorder.setMicrophonePaused(true);
    EXPECT_EQ(recorder.audioLevels().systemSource, "system audio");
    EXPECT_EQ(recorder.outputActivity(), std::nullopt);
    EXPECT_NO_THROW(recorder.restartSystemAudioCapture());
    EXPECT_THROW(recorder.restartMicrophoneCapture(), EmbeddedRecorderError);
}

TEST_F(ProcessAudioRecorderTest, ToolIgnoringSIGTERMIsKilledAfterTenSecondsOfPolling) {
    test::ManualClock clock;
    test::FakeSleeper sleeper(&clock);
    ProcessAudioRecorder recorder(writeTool(folder, ""), folder / "mic.wav", folder / "system.wav", logURL,
                                  sleeper, clock);
    recorder.start();
    // Without this wait SIGTERM could reach the shell before its trap is set and end it at once,
    // and the fifty polls expected below would not happen.
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(folder / "tool.pid"); }));
    // Taken before stop(), after which the recorder no longer reports a process ID.
    const pid_t pid = *recorder.processID();
    recorder.stop();

    const auto requests = sleeper.requests();
    ASSERT_GE(requests.size(), 50u);
    // Fifty waits of 200 ms make up the ten seconds of grace; the limit of 100 leaves up to fifty
    // more of 100 ms, which is five seconds.
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(requests[i], 200ms) << i;
    EXPECT_LE(requests.size(), 100u) << "the wait after SIGKILL polls every 0.1 s for at most 5 s";
    for (std::size_t i = 50; i < requests.size(); ++i) EXPECT_EQ(requests[i], 100ms) << i;
    EXPECT_TRUE(test::waitUntil([&] { return gone(pid); }));
}

TEST_F(ProcessAudioRecorderTest, RealStopOfAToolThatIgnoresSIGTERM) {
    ProcessAudioRecorder recorder(writeTool(folder, ""), folder / "mic.wav", folder / "system.wav", logURL);
    recorder.start();
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(folder / "tool.pid"); }));
    const pid_t pid = std::stoi(readFile(folder / "tool.pid"));
    const auto started = std::chrono::steady_clock::now();
    recorder.stop();
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the tool got its full grace period before being killed.
    EXPECT_GE(took, 10s);
    EXPECT_LT(took, 12s) << "killed at the first poll after ten seconds, and gone at once";
    // Checked without waiting, so stop() may return only once the process has gone.
    EXPECT_TRUE(gone(pid));
}

TEST_F(ProcessAudioRecorderTest, ToolThatExitsOnSIGTERMIsNotKilled) {
    ProcessAudioRecorder recorder(writeTool(folder, "echo finishing files; exit 0"), folder / "mic.wav",
                                  folder / "system.wav", logURL);
    recorder.start();
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(folder / "tool.pid"); }));
    const auto started = std::chrono::steady_clock::now();
    recorder.stop();
    // Far below the ten seconds of grace, so stop() has to notice the exit early instead of
    // sitting out the period.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // SIGKILL cannot be trapped, so this line in the log proves that the tool ended through its
    // own handler.
    EXPECT_NE(readFile(logURL).find("finishing files"), std::string::npos);
}

TEST_F(ProcessAudioRecorderTest, UnstartableToolFailsTheStart) {
    ProcessAudioRecorder recorder(folder / "missing-recorder", folder / "mic.wav", folder / "system.wav",
                                  logURL);
    EXPECT_THROW(recorder.start(), ProcessLaunchError);
    EXPECT_FALSE(recorder.processID().has_value());
}

// What the tool is for: an adapter given its location records through it (the application gives
// none). The tool writes the meeting's two tracks, its output goes to the job's log, and as it
// reports no frame counts, the watchdog judges it by the files' sizes: once they stop growing for
// the hung interval, the recording fails as hung and the tool is stopped.
class OutsideRecorderToolTest : public test::RecordingAdapterFixture {};

TEST_F(OutsideRecorderToolTest, AnAdapterGivenTheToolsLocationRecordsThroughItAndFailsItAsHung) {
    TempDir tools{"corvane-tools"};
    // The loop shifts one argument at a time, and values that match no option simply fall through.
    // "recording" is echoed after both files are written, so once it is in the log their sizes can
    // be checked: printf adds no newline, which leaves exactly the 4 bytes of RIFF.
    const auto tool = test::writeScript(
        tools, "recorder",
        "trap 'echo stopped; exit 0' TERM\n"
        "while [ $# -gt 0 ]; do case \"$1\" in --system-out) system=$2;; --mic-out) mic=$2;; esac; "
        "shift; done\n"
        "printf RIFF > \"$system\"; printf RIFF > \"$mic\"; echo recording\n"
        "while :; do sleep 0.05; done\n");
    // The fixture's adapter is destroyed before another is built on the same storage and jobs.
    adapter.reset();
    RecordingAdapter::Options options;
    options.recorderURLResolver = [tool] { return tool; };
    options.sleeper = sleeper;
    options.clock = clock;
    adapter = std::make_unique<RecordingAdapter>(
        storage, settings, jobs, log, [](AppState) {}, nullptr, options);
    const std::string job = "tooljob12";
    const auto session = adapter->start(job);
    ASSERT_TRUE(test::waitUntil(
        [&] { return readFile(session.paths.jobLogURL).find("recording") != std::string::npos; }));
    EXPECT_EQ(std::filesystem::file_size(session.paths.systemWavURL), 4U);
    EXPECT_EQ(std::filesystem::file_size(session.paths.micWavURL), 4U);

    ASSERT_TRUE(sleeper->awaitWaiter(kPoll));
    // Steps one poll at a time and ends at the first step that fails, or after eight. At least
    // four must succeed, so a recording that failed too early is caught as well.
    int polls = 0;
    while (polls < 8 && sleeper->step(kPoll, 2s)) ++polls;
    EXPECT_GE(polls, 4) << "the files stood still for the hung interval first";
    ASSERT_TRUE(test::waitUntil([&] { return jobs->get(job)->status == "failed"; }));
    EXPECT_EQ(jobs->get(job)->error->code, "recorder_hung");
    // The word comes from the script's trap, so it shows that SIGTERM reached the tool.
    EXPECT_TRUE(test::waitUntil([&] {
        return readFile(session.paths.jobLogURL).find("stopped") != std::string::npos;
    })) << "the tool was stopped";
}

}  // namespace
}  // namespace corvane
