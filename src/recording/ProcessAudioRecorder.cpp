/*
 * Runs the outside recorder as a child process and ends it in two stages, first by request and
 * then by force. The process handle is the only state that changes: a successful start fills it
 * and a stop empties it, so it also tells whether there is a process to signal or name.
 */
#include "recording/ProcessAudioRecorder.hpp"

#include <signal.h>

#include <chrono>
#include <utility>

namespace corvane {

namespace {

constexpr std::chrono::milliseconds kTerminatePollInterval{200};
constexpr std::chrono::seconds kTerminateTimeout{10};
constexpr std::chrono::milliseconds kKillPollInterval{100};
constexpr std::chrono::seconds kKillTimeout{5};

}  // namespace

ProcessAudioRecorder::ProcessAudioRecorder(std::filesystem::path recorderURL, std::filesystem::path micURL,
                                           std::filesystem::path systemURL, std::filesystem::path logURL,
                                           Sleeper& sleeper, const Clock& clock)
    : recorderURL_(std::move(recorderURL)),
      micURL_(std::move(micURL)),
      systemURL_(std::move(systemURL)),
      logURL_(std::move(logURL)),
      sleeper_(sleeper),
      clock_(clock) {}

// The handle is assigned only once the launch has returned, so a launch that throws leaves it as
// it was.
void ProcessAudioRecorder::start() {
    ProcessRequest request;
    request.executable = recorderURL_;
    request.arguments = {"--system-out", systemURL_.string(), "--mic-out", micURL_.string()};
    request.logFile = logURL_;
    process_ = RunningProcess::launch(request);
}

void ProcessAudioRecorder::stop() {
    // A stop before any start, or a second one, has nothing to do.
    if (!process_) return;
    if (process_->isRunning()) process_->signalGroup(SIGTERM);
    const bool exited = process_->waitForExit(sleeper_, clock_, kTerminatePollInterval, kTerminateTimeout);
    // Asked again because the tool may have exited just after the wait ran out.
    if (!exited && process_->isRunning()) {
        process_->signalGroup(SIGKILL);
        process_->waitForExit(sleeper_, clock_, kKillPollInterval, kKillTimeout);
    }
    // The handle is dropped even when the second wait also times out, so a stop waits about 15 s
    // at worst and `processID()` is empty afterwards.
    process_.reset();
}

std::optional<pid_t> ProcessAudioRecorder::processID() const {
    if (!process_) return std::nullopt;
    return process_->pid();
}

}  // namespace corvane
