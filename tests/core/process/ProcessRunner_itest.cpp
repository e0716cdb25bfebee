#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/process/RunningProcess.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeTime.hpp"
#include "support/ProcessTestTools.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::processExists;
using test::readFile;
using test::TempDir;
using test::writeScript;

class ProcessRunnerTest : public ::testing::Test {
  protected:
    TempDir folder{"corvane-process"};
    ProcessRunner runner;
};

TEST_F(ProcessRunnerTest, RunsWithoutAShellAndAppendsOutputToTheLog) {
    const auto log = folder.path() / "logs" / "jobs" / "job.log";
    std::filesystem::create_directories(log.parent_path());
    std::ofstream(log) << "earlier line\n";
    std::filesystem::create_directories(folder / "work");

    ProcessRequest request;
    request.executable = "sh";
    request.arguments = {"-c",
                         "echo \"out:$1 $GREETING $(pwd)\"; echo err >&2; read x; echo \"stdin:$x\"; exit 7",
                         "sh", "a b; rm -rf /"};
    request.environment = {{"GREETING", "hello"}};
    request.workingDirectory = folder / "work";
    request.logFile = log;
    const ProcessResult result = runner.run(request, {});

    EXPECT_EQ(result.exitStatus, 7);
    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(readFile(log),
              "earlier line\nout:a b; rm -rf / hello " + (folder / "work").string() + "\nerr\nstdin:\n");
}

// A descriptor we hold without close-on-exec (an audio file, a lock) must not reach the tool.
TEST_F(ProcessRunnerTest, ChildInheritsOnlyTheStandardDescriptors) {
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    ProcessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", "ls /proc/$$/fd"};
    request.captureStandardOutput = true;
    request.logFile = folder / "tool.log";
    const ProcessResult result = runner.run(request, {});
    ::close(leaked);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "0\n1\n2\n");
}

TEST_F(ProcessRunnerTest, CapturesStandardOutputApartFromTheLog) {
    ProcessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", "head -c 200000 /dev/zero | tr '\\0' x; echo warning >&2"};
    request.logFile = folder / "new-folder" / "tool.log";
    request.captureStandardOutput = true;
    const ProcessResult result = runner.run(request, {});

    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(result.standardOutput == std::string(200000, 'x'))
        << "more than a pipe holds, nothing lost; got " << result.standardOutput.size() << " bytes";
    EXPECT_EQ(readFile(folder / "new-folder" / "tool.log"), "warning\n");
}

// A child that writes just as the reader's wait for output runs out, and ends before the reader
// runs again, keeps what it wrote. Many such runs share one core with busy threads, so the
// reader is often held between its wait and its look at whether the child has ended.
TEST_F(ProcessRunnerTest, OutputWrittenAsTheReadersWaitRunsOutIsKept) {
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    int core = 0;
    while (!CPU_ISSET(core, &original)) ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // Threads started from here on inherit the one core.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);

    std::atomic<bool> done = false;
    std::vector<std::jthread> busy;
    for (int i = 0; i < 4; ++i)
        busy.emplace_back([&] {
            while (!done) {
            }
        });
    std::atomic<int> lost = 0;
    std::vector<std::jthread> runs;
    for (int i = 0; i < 16; ++i)
        runs.emplace_back([&, i] {
            for (int run = 0; run < 12; ++run) {
                ProcessRequest request;
                request.executable = "/bin/sh";
                // The reader waits for output 100 ms at a time.
                const std::string delay = std::to_string((95 + (i + run) % 10) / 1000.0);
                request.arguments = {"-c", "sleep " + delay + "; echo captured"};
                request.captureStandardOutput = true;
                ProcessRunner::Limits limits;
                limits.pollInterval = 5ms;
                if (ProcessRunner().run(request, limits).standardOutput != "captured\n") ++lost;
            }
        });
    runs.clear();
    done = true;
    busy.clear();
    ::sched_setaffinity(0, sizeof original, &original);
    EXPECT_EQ(lost.load(), 0) << "runs out of 192 whose output was lost";
}

// A child that never stops writing neither fills our memory nor runs on: what is kept ends at
// the limit and the whole group is stopped, even a member that ignores the closed pipe.
TEST_F(ProcessRunnerTest, CapturedOutputPastTheLimitStopsTheChild) {
    for (const std::string script :
         {"exec yes", "trap '' PIPE; sleep 60 & echo $! >&2; while :; do echo y; done"}) {
        SCOPED_TRACE(script);
        ProcessRequest request;
        request.executable = "/bin/sh";
        request.arguments = {"-c", script};
        request.captureStandardOutput = true;
        request.captureStandardError = true;
        request.captureLimit = 100000;
        ProcessRunner::Limits limits;
        limits.timeLimit = 60s;
        limits.gracePeriod = 1s;
        limits.pollInterval = 20ms;
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult result = runner.run(request, limits);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_TRUE(result.outputLimitExceeded);
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.standardOutput.size(), 100000u);
        if (!result.standardError.empty()) {
            const pid_t member = std::stoi(result.standardError);
            EXPECT_TRUE(test::waitUntil([&] { return !processExists(member); }));
        }
    }
}

TEST_F(ProcessRunnerTest, TimeLimitStopsTheWholeGroupEvenWhenSIGTERMIsIgnored) {
    struct Case {
        const char* name;
        std::string script;
        bool expectKill;
    };
    const std::vector<Case> cases = {
        {"exits on SIGTERM", "sleep 30 & echo $! > child.pid; wait\n", false},
        {"ignores SIGTERM", "trap '' TERM; sleep 30 & echo $! > child.pid; while :; do sleep 0.05; done\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessRequest request;
        request.executable = writeScript(folder, "tool.sh", c.script);
        request.workingDirectory = folder.path();
        const auto started = std::chrono::steady_clock::now();
        ProcessRunner::Limits limits;
        limits.timeLimit = 500ms;
        limits.gracePeriod = 500ms;
        limits.pollInterval = 50ms;
        const ProcessResult result = runner.run(request, limits);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.terminatingSignal, c.expectKill ? SIGKILL : SIGTERM);
        // Held until what the tool started ends by itself, the run would take 30 s; the rest is
        // the time a busy machine (or a sanitizer's fork) adds to starting and reaping the tool.
        EXPECT_LT(took, *limits.timeLimit + limits.gracePeriod + 3s);
        const pid_t grandchild = std::stoi(readFile(folder / "child.pid"));
        EXPECT_TRUE(test::waitUntil([&] { return !processExists(grandchild); }, 2s))
            << "what the tool started is stopped with it";
    }
}

TEST_F(ProcessRunnerTest, StopRequestEndsTheRun) {
    ProcessRequest request;
    request.executable = "sleep";
    request.arguments = {"30"};
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    ProcessRunner::Limits limits;
    limits.pollInterval = 20ms;
    const ProcessResult result = runner.run(request, limits, stop.get_token());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.terminatingSignal, SIGTERM);
}

// A stop ends the run at once, whatever the time limit's grace period: a tool not started yet
// is not started, one that ends on SIGTERM is not waited on until the system collects what
// its group leaves behind, and one that ignores SIGTERM gets the stop's short grace period.
TEST_F(ProcessRunnerTest, AStopEndsTheRunAtOnce) {
    const struct {
        const char* name;
        const char* script;
        bool stopBeforeTheStart;
        std::optional<int> signal;
    } cases[] = {
        {"stopped before the start", "touch started; sleep 30\n", true, std::nullopt},
        {"ends on SIGTERM", "touch started; sleep 30\n", false, SIGTERM},
        {"ignores SIGTERM", "trap '' TERM; touch started; while :; do sleep 0.05; done\n", false, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / "started");
        ProcessRequest request;
        request.executable = writeScript(folder, "tool.sh", c.script);
        request.workingDirectory = folder.path();
        std::stop_source stop;
        std::jthread canceller;
        if (c.stopBeforeTheStart)
            stop.request_stop();
        else
            canceller = std::jthread([&] {
                test::waitUntil([&] { return std::filesystem::exists(folder / "started"); });
                stop.request_stop();
            });
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult result =
            runner.run(request, {.gracePeriod = 30s, .pollInterval = 20ms}, stop.get_token());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.terminatingSignal, c.signal);
        EXPECT_EQ(std::filesystem::exists(folder / "started"), !c.stopBeforeTheStart);
    }
}

TEST_F(ProcessRunnerTest, WaitUsesTheInjectedClockAndChecksAtOnce) {
    test::ManualClock clock;
    test::FakeSleeper sleeper(&clock);
    ProcessRequest request;
    request.executable = "sleep";
    request.arguments = {"30"};
    RunningProcess process = RunningProcess::launch(request);
    EXPECT_FALSE(process.waitForExit(sleeper, clock, 200ms, 10s));
    EXPECT_EQ(sleeper.requests().size(), 50u) << "one poll every 0.2 s for 10 s";
    process.signalGroup(SIGKILL);
    EXPECT_TRUE(test::waitUntil([&] { return !process.isRunning(); }));

    test::FakeSleeper untouched(&clock);
    EXPECT_TRUE(process.waitForExit(untouched, clock, 200ms, 10s));
    EXPECT_TRUE(untouched.requests().empty()) << "an exited process needs no sleep";
    EXPECT_EQ(process.result().terminatingSignal, SIGKILL);
}

TEST_F(ProcessRunnerTest, LaunchFailuresAreTyped) {
    ProcessRequest missing;
    missing.executable = folder / "no-such-tool";
    EXPECT_THROW(runner.run(missing, {}), ProcessLaunchError);

    ProcessRequest unwritableLog;
    unwritableLog.executable = "true";
    std::ofstream(folder / "file") << "x";
    unwritableLog.logFile = folder / "file" / "under-a-file.log";
    EXPECT_THROW(runner.run(unwritableLog, {}), ProcessLaunchError);
}

// Gone, or a zombie waiting for its new parent.
bool hasEnded(pid_t pid) {
    if (!processExists(pid)) return true;
    const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

constexpr const char* kSleeperPidFile = "CORVANE_TEST_SLEEPER_PID_FILE";
constexpr const char* kHelperScript = "CORVANE_TEST_HELPER_SCRIPT";

// Run only as the helper process of the tests below: launches a tool (`sleep`, or the script
// it is given), says its id, and waits.
TEST(ProcessParentDeathHelper, LaunchesASleeperAndWaits) {
    const char* pidFile = std::getenv(kSleeperPidFile);
    if (!pidFile) GTEST_SKIP() << "runs only as a helper process";
    ProcessRequest request;
    request.executable = "sleep";
    request.arguments = {"60"};
    if (const char* script = std::getenv(kHelperScript)) {
        request.executable = "/bin/sh";
        request.arguments = {"-c", script};
    }
    RunningProcess sleeper = RunningProcess::launch(request);
    writeFileAtomically(pidFile, std::to_string(sleeper.pid()));
    std::this_thread::sleep_for(60s);
}

TEST_F(ProcessRunnerTest, ToolsDieWithTheProcessEvenWhenItIsKilled) {
    const auto pidFile = folder / "sleeper.pid";
    test::ChildProcess helper({"/proc/self/exe", "--gtest_filter=ProcessParentDeathHelper.*"},
                              {.environment = {{kSleeperPidFile, pidFile.string()}}});
    ASSERT_TRUE(test::waitUntil([&] { return !readFile(pidFile).empty(); }, 30s));
    const pid_t sleeper = std::stoi(readFile(pidFile));
    ::kill(helper.pid(), SIGKILL);
    helper.waitForExit(10s);
    EXPECT_TRUE(test::waitUntil([&] { return hasEnded(sleeper); }));
    if (!hasEnded(sleeper)) ::kill(sleeper, SIGKILL);
}

// Only the tool itself gets the parent-death signal: an assistant's own children (a subshell,
// the workers it forks) must go with it all the same.
TEST_F(ProcessRunnerTest, WhatAToolStartedDiesWithTheProcessToo) {
    const auto pidFile = folder / "assistant.pid";
    const auto workers = folder / "workers";
    const std::string script = "(sleep 60 & echo $! >> " + workers.string() + "; sleep 60 & echo $! >> " +
                               workers.string() + "; wait) & echo $! >> " + workers.string() + "; wait";
    test::ChildProcess helper(
        {"/proc/self/exe", "--gtest_filter=ProcessParentDeathHelper.*"},
        {.environment = {{kSleeperPidFile, pidFile.string()}, {kHelperScript, script}}});
    std::vector<pid_t> started;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            started.clear();
            std::istringstream lines(readFile(workers));
            for (pid_t pid = 0; lines >> pid;) started.push_back(pid);
            return started.size() == 3 && !readFile(pidFile).empty();
        },
        30s));
    const pid_t assistant = std::stoi(readFile(pidFile));
    ::kill(helper.pid(), SIGKILL);
    helper.waitForExit(10s);
    EXPECT_TRUE(test::waitUntil([&] { return hasEnded(assistant); }));
    for (const pid_t pid : started) {
        EXPECT_TRUE(test::waitUntil([&] { return hasEnded(pid); })) << "worker " << pid << " lives on";
        if (!hasEnded(pid)) ::kill(pid, SIGKILL);
    }
}

// The parent-death signal follows the thread that forked: a tool started from a thread that
// has ended since (a request's, a pool's) must go on running.
TEST_F(ProcessRunnerTest, ToolsOutliveTheThreadThatStartedThem) {
    std::optional<RunningProcess> sleeper;
    std::thread([&] {
        ProcessRequest request;
        request.executable = "sleep";
        request.arguments = {"60"};
        sleeper = RunningProcess::launch(request);
    }).join();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(sleeper);
    EXPECT_TRUE(sleeper->isRunning());
}

TEST_F(ProcessRunnerTest, MembersThatOutliveTheLeaderAreKilledToo) {
    // The leader ends on SIGTERM at once; what it started ignores SIGTERM and holds stderr.
    const auto pidFile = folder / "member.pid";
    const auto script = writeScript(folder, "leader.sh",
                                    "(trap '' TERM; exec sleep 60) &\necho $! > " + pidFile.string() +
                                        "\necho hello\nwhile :; do sleep 1; done\n");
    ProcessRequest request;
    request.executable = script;
    request.captureStandardOutput = true;
    request.captureStandardError = true;
    request.standardInput = script;
    const auto result = runner.run(request, {.timeLimit = 300ms, .gracePeriod = 1s, .pollInterval = 20ms});
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.standardOutput, "hello\n");
    const pid_t member = std::stoi(readFile(pidFile));
    EXPECT_TRUE(test::waitUntil([&] { return hasEnded(member); }));
}

// A member that ended after its leader waits for whoever collects orphans, which may be slow or
// never come (a container's first process): ended, it no longer keeps the group alive. This
// process takes the orphans here and collects them only at the end.
TEST_F(ProcessRunnerTest, AMemberThatEndedButIsNotCollectedDoesNotKeepTheGroupAlive) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto pidFile = folder / "member.pid";
    const auto script = writeScript(folder, "leader.sh",
                                    "sleep 2 &\necho $! > " + pidFile.string() + ".tmp && mv " +
                                        pidFile.string() + ".tmp " + pidFile.string() + "\n");
    ProcessRequest request;
    request.executable = script;
    RunningProcess process = RunningProcess::launch(request);
    ASSERT_TRUE(test::waitUntil([&] { return !process.isRunning(); }));
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(pidFile); }));
    const pid_t member = std::stoi(readFile(pidFile));
    EXPECT_TRUE(process.groupHasMembers()) << "the member still sleeps";
    ASSERT_TRUE(test::waitUntil([&] { return hasEnded(member); }));
    EXPECT_TRUE(processExists(member)) << "ended, and not collected yet";
    EXPECT_FALSE(process.groupHasMembers());
    ::waitpid(member, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace corvane
