#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/common/CancellationError.hpp"
#include "core/common/Clock.hpp"
#include "core/common/Error.hpp"
#include "core/common/Sleeper.hpp"
#include "core/process/ProcessRequest.hpp"
#include "core/process/ProcessResult.hpp"

namespace corvane {

// The program could not be started (or its log file could not be opened).
class ProcessLaunchError : public CorvaneError {
  public:
    ProcessLaunchError(const std::string& message, int errorNumber)
        : CorvaneError(message), errorNumber_(errorNumber) {}
    int errorNumber() const { return errorNumber_; }

  private:
    int errorNumber_;
};

// A wait for a child process was cut short by a stop request.
class ProcessWaitCancelledError : public CancellationError {};

// One child process in its own process group, so that stopping it also stops whatever it
// started. Standard input is /dev/null unless the request names a file. Destroying a process that still runs
// kills its group. The child and its whole group are killed when our process dies, even by
// SIGKILL (a small guard process per child sees to the group), so no tool of a dead instance
// goes on writing beside the next one.
class RunningProcess {
  public:
    // Throws ProcessLaunchError.
    static RunningProcess launch(const ProcessRequest& request);

    RunningProcess(RunningProcess&& other) noexcept;
    RunningProcess& operator=(RunningProcess&& other) noexcept;
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    ~RunningProcess();

    pid_t pid() const { return pid_; }
    // False once it has exited (and been reaped).
    bool isRunning();
    // Sends `signalNumber` to the whole process group.
    void signalGroup(int signalNumber);
    // Whether anything of its process group is still alive (the leader included); members that
    // have ended but are not yet collected do not count.
    bool groupHasMembers() const;
    // Whether a captured stream passed the request's `captureLimit`; nothing more is read then.
    bool outputLimitExceeded() const;

    // Polls every `pollInterval` until it exits (true) or `timeout` has passed (false); the
    // first check is made at once. Throws ProcessWaitCancelledError when `stop` is requested.
    bool waitForExit(Sleeper& sleeper, const Clock& clock, std::chrono::nanoseconds pollInterval,
                     std::optional<std::chrono::nanoseconds> timeout, std::stop_token stop = {});

    // How it ended, with any captured output; valid once `isRunning()` is false.
    ProcessResult result();

  private:
    struct OutputReader;
    RunningProcess() = default;
    void release() noexcept;

    pid_t pid_ = -1;
    pid_t guard_ = -1;  // kills the group when we die; stopped with this object
    bool reaped_ = false;
    int waitStatus_ = 0;
    std::unique_ptr<OutputReader> output_;
    std::unique_ptr<OutputReader> error_;
};

}  // namespace corvane
