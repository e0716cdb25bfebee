#pragma once

#include <chrono>
#include <optional>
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
        std::chrono::nanoseconds pollInterval = std::chrono::milliseconds(200);
    };

    explicit ProcessRunner(Sleeper& sleeper = defaultSleeper(), const Clock& clock = defaultClock());

    // Throws ProcessLaunchError when it cannot start; every other ending is in the result.
    ProcessResult run(const ProcessRequest& request, const Limits& limits, std::stop_token stop = {});

    // Sends SIGTERM to the group, waits up to `gracePeriod`, then SIGKILL and waits until the
    // process has exited. Returns whether it has.
    static bool terminate(RunningProcess& process, Sleeper& sleeper, const Clock& clock,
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
