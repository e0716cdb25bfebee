// A recording process killed with SIGKILL (a crash, an out-of-memory kill): what it leaves must
// be a job that can be found and two tracks that open and hold the time that was recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "core/common/AtomicFile.hpp"
#include "core/common/SndFile.hpp"
#include "recording/RealRecordingServices.hpp"
#include "recording/RecordingAdapter.hpp"
#include "recording/RecordingOutputChecks.hpp"
#include "support/AudioServer.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/WavFileContents.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AudioServer;
using test::WavFileContents;

constexpr const char* kHomeVariable = "CORVANE_CRASH_TEST_HOME";
constexpr const char* kJobID = "crash12345";

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether the header of each track under `home` already declares audio: both streams have
// delivered their first buffers, which a loaded machine can take seconds to do.
bool bothTracksHoldAudio(const fs::path& home) {
    int holding = 0;
    try {
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            const auto name = entry.path().filename();
            if (name != "system.wav" && name != "mic.wav") continue;
            SF_INFO info{};
            holding += SndFile::open(entry.path(), SFM_READ, info) && info.frames > 0;
        }
    } catch (const fs::filesystem_error&) {
        return false;  // a file the recorder replaced while the folder was read
    }
    return holding == 2;
}

// The process that is killed: the crash test runs this binary again with only this test and
// the home folder in the environment. It records until it dies.
TEST(RecordingCrashChild, RecordsUntilKilled) {
    const char* home = ::getenv(kHomeVariable);
    if (home == nullptr) GTEST_SKIP() << "started by the crash test only";
    test::RealRecordingServices services{fs::path(home)};
    RecordingAdapter adapter(
        services.storage, services.settings, services.jobs, services.log, [](AppState) {}, nullptr,
        RecordingAdapter::Options{});
    const double beforeStart = steadySeconds();
    adapter.start(kJobID, {.title = "Crash"});
    // The tracks count from a moment inside the start, which can take a second on a busy machine.
    writeFileAtomically(fs::path(home) / "started",
                        std::to_string(beforeStart) + " " + std::to_string(steadySeconds()));
    for (;;) std::this_thread::sleep_for(1s);
}

TEST(RecordingCrash, KilledRecordingLeavesItsJobAndTwoTracksOfTheRecordedLength) {
    if (!AudioServer::available()) GTEST_SKIP() << "the audio server or its tools are missing";
    const auto server = AudioServer::start();
    test::TempDir home{"corvane-crash"};
    fs::create_directories(home / "corvane" / "state");

    test::ChildProcess::Options options;
    options.environment = {{kHomeVariable, home.path().string()}};
    options.standardOutputFile = (home / "child.log").string();
    test::ChildProcess child({"/proc/self/exe", "--gtest_filter=RecordingCrashChild.RecordsUntilKilled"},
                             options);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(home / "started"); }, 30s))
        << readFileIfExists(home / "child.log").value_or("");
    double beforeStart = 0;
    double afterStart = 0;
    std::istringstream(readFileIfExists(home / "started").value()) >> beforeStart >> afterStart;
    // Both streams running (a loaded machine can take seconds to start them), then two seconds
    // of recording.
    ASSERT_TRUE(test::waitUntil([&] { return bothTracksHoldAudio(home.path()); }, 60s))
        << readFileIfExists(home / "child.log").value_or("");
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    const double killedAt = steadySeconds();
    child.waitForExit(10s);

    test::RealRecordingServices services{home.path()};
    const auto job = services.jobs->get(kJobID);
    ASSERT_TRUE(job.has_value()) << "the job is found";
    EXPECT_EQ(job->status, "recording");
    const auto paths = services.storage->findMeetingPaths(kJobID, job->createdAt);
    ASSERT_TRUE(paths.has_value()) << "its meeting folder is found";
    EXPECT_NO_THROW(validateOutputs(paths->systemWavURL, paths->micWavURL, false));
    for (const auto& track : {paths->systemWavURL, paths->micWavURL}) {
        SCOPED_TRACE(track.filename().string());
        const auto contents = WavFileContents::read(track);
        EXPECT_TRUE(contents.isFloat32());
        EXPECT_GT(contents.durationSeconds(), killedAt - afterStart - 0.6);
        EXPECT_LT(contents.durationSeconds(), killedAt - beforeStart + 0.6);
    }
}

}  // namespace
}  // namespace corvane
