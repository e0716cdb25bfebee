#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <stop_token>

#include "core/common/Clock.hpp"
#include "core/common/Sleeper.hpp"
#include "core/process/ProcessRequest.hpp"
#include "core/process/ProcessResult.hpp"
#include "core/process/RunningProcess.hpp"

namespace corvane {

// Runs a child process to its end with a time limit: when the limit runs out (or the caller
// asks to stop, or a captured stream outgrows the request's limit), the process group gets SIGTERM, a grace
// period, then SIGKILL. Used for the outside tools (speech to text, audio conversion, assistants, the
// external recorder).
class ProcessRunner {
  public:
    struct Limits {
        std::optional<std::chrono::nanoseconds> timeLimit;  ///< none: wait as long as it runs
        std::chrono::nanoseconds gracePeriod = std::chrono::seconds(5);
        // The grace period when the caller's stop ends it: the caller has given up on what the
        // process makes, and is not kept waiting for it.
        std::chrono::nanoseconds stopGracePeriod = std::chrono::milliseconds(500);
        std::chrono::nanoseconds pollInterval = std::chrono::milliseconds(200);
    };

    explicit ProcessRunner(Sleeper& sleeper = defaultSleeper(), const Clock& clock = defaultClock());

    // Throws ProcessLaunchError when it cannot start; every other ending is in the result. A stop
    // requested before the start starts nothing: the result is cancelled.
    ProcessResult run(const ProcessRequest& request, const Limits& limits, std::stop_token stop = {});

    // Sends SIGTERM to every process's group at once, waits up to `gracePeriod` for them all,
    // then SIGKILL to the groups still there, and waits until every process has exited.
    static void terminate(std::span<RunningProcess* const> processes, Sleeper& sleeper, const Clock& clock,
                          std::chrono::nanoseconds gracePeriod, std::chrono::nanoseconds pollInterval);

    static Sleeper& defaultSleeper();
    static const Clock& defaultClock();

  private:
    enum class Ending { exited, timedOut, cancelled, outputLimitExceeded };
    // Polls until the child exits or one of the reasons to stop it comes up.
    Ending waitForEnd(RunningProcess& process, const Limits& limits, std::stop_token stop);

    Sleeper& sleeper_;
    const Clock& clock_;
};

}  // namespace corvane
