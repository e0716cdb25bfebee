#include "core/process/ProcessRunner.hpp"

#include <signal.h>

#include <algorithm>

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

void ProcessRunner::terminate(std::span<RunningProcess* const> processes, Sleeper& sleeper,
                              const Clock& clock, std::chrono::nanoseconds gracePeriod,
                              std::chrono::nanoseconds pollInterval) {
    // One grace period for them all: tools stopped together must not wait one after the other.
    for (RunningProcess* process : processes) process->signalGroup(SIGTERM);
    const auto deadline =
        clock.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(gracePeriod);
    // The leader may end on SIGTERM while what it started ignores it: the rest of the group
    // counts too, and gets SIGKILL with it.
    const auto gone = [](RunningProcess& process) {
        return !process.isRunning() && !process.groupHasMembers();
    };
    const auto allGone = [&] {
        return std::all_of(processes.begin(), processes.end(),
                           [&](RunningProcess* process) { return gone(*process); });
    };
    while (!allGone() && clock.now() < deadline) sleeper.sleepFor(pollInterval, {});
    for (RunningProcess* process : processes)
        if (!gone(*process)) process->signalGroup(SIGKILL);
    // SIGKILL cannot be refused: keep polling until each is gone, so none is left unreaped
    // behind us.
    for (RunningProcess* process : processes)
        process->waitForExit(sleeper, clock, pollInterval, std::nullopt);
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
    if (stop.stop_requested()) {
        ProcessResult result;
        result.cancelled = true;
        return result;
    }
    RunningProcess process = RunningProcess::launch(request);
    const Ending ending = waitForEnd(process, limits, stop);
    if (ending != Ending::exited) {
        // The stop sequence runs to its end even when the caller has asked to stop: leaving
        // the group running would leak it.
        RunningProcess* const stopped[] = {&process};
        terminate(stopped, sleeper_, clock_,
                  ending == Ending::cancelled ? limits.stopGracePeriod : limits.gracePeriod,
                  limits.pollInterval);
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
