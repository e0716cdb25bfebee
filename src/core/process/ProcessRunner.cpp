#include "core/process/ProcessRunner.hpp"

#include <signal.h>

namespace corvane {

ProcessRunner::ProcessRunner(Sleeper& sleeper, const Clock& clock) : sleeper_(sleeper), clock_(clock) {}

Sleeper& ProcessRunner::defaultSleeper() {
    static RealSleeper sleeper;
    return sleeper;
}

const Clock& ProcessRunner::defaultClock() {
    static SystemClock clock;
    return clock;
}

bool ProcessRunner::terminate(RunningProcess& process, Sleeper& sleeper, const Clock& clock,
                              std::chrono::nanoseconds gracePeriod, std::chrono::nanoseconds pollInterval) {
    process.signalGroup(SIGTERM);
    const auto deadline =
        clock.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(gracePeriod);
    const bool leaderExited = process.waitForExit(sleeper, clock, pollInterval, gracePeriod);
    // The leader may end on SIGTERM while what it started ignores it: the rest of the group
    // gets what is left of the grace period, then SIGKILL too.
    while (leaderExited && process.groupHasMembers() && clock.now() < deadline)
        sleeper.sleepFor(pollInterval, {});
    if (leaderExited && !process.groupHasMembers()) return true;
    process.signalGroup(SIGKILL);
    // SIGKILL cannot be refused: keep polling until the process is gone, so it is never left
    // unreaped behind us.
    return process.waitForExit(sleeper, clock, pollInterval, std::nullopt);
}

ProcessRunner::Ending ProcessRunner::waitForEnd(RunningProcess& process, const Limits& limits,
                                                std::stop_token stop) {
    std::optional<std::chrono::system_clock::time_point> deadline;
    if (limits.timeLimit)
        deadline =
            clock_.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(*limits.timeLimit);
    while (process.isRunning()) {
        if (process.outputLimitExceeded()) return Ending::outputLimitExceeded;
        if (deadline && clock_.now() >= *deadline) return Ending::timedOut;
        if (!sleeper_.sleepFor(limits.pollInterval, stop)) return Ending::cancelled;
    }
    return Ending::exited;
}

ProcessResult ProcessRunner::run(const ProcessRequest& request, const Limits& limits, std::stop_token stop) {
    RunningProcess process = RunningProcess::launch(request);
    const Ending ending = waitForEnd(process, limits, stop);
    if (ending != Ending::exited) {
        // The stop sequence runs to its end even when the caller has asked to stop: leaving
        // the group running would leak it.
        terminate(process, sleeper_, clock_, limits.gracePeriod, limits.pollInterval);
    }
    ProcessResult result = process.result();
    result.timedOut = ending == Ending::timedOut;
    result.cancelled = ending == Ending::cancelled;
    // Also set when the limit was passed while the output of a child that had already exited
    // was drained.
    result.outputLimitExceeded = process.outputLimitExceeded();
    return result;
}

}  // namespace corvane
