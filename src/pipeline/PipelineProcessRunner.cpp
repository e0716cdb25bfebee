#include "pipeline/PipelineProcessRunner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/common/CancellationError.hpp"
#include "core/common/UniqueFd.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/process/RunningProcess.hpp"
#include "transcription/TranscriptionError.hpp"

namespace corvane::PipelineProcessRunner {

namespace {
// What the pipeline stops a tool for (a cancel, a shutdown, the other track's failure) throws
// its output away: a moment to end on SIGTERM is all it gets.
constexpr std::chrono::nanoseconds kGracePeriod = std::chrono::milliseconds(500);
// Short enough to add nothing noticeable to a tool that runs for seconds.
constexpr std::chrono::nanoseconds kPollInterval = std::chrono::milliseconds(20);

[[noreturn]] void throwFailure(const ProcessResult& result, const std::string& errorContext) {
    const int status = result.exitStatus ? *result.exitStatus : result.terminatingSignal.value_or(-1);
    throw TranscriptionError(errorContext + " with status " + std::to_string(status) + ".");
}
}  // namespace

ProcessResult run(const ProcessRequest& request, const std::string& errorContext, std::stop_token stop) {
    ProcessRunner::Limits limits;
    limits.gracePeriod = kGracePeriod;
    limits.stopGracePeriod = kGracePeriod;
    limits.pollInterval = kPollInterval;
    ProcessRunner runner;
    ProcessResult result = runner.run(request, limits, stop);
    if (result.cancelled) throw CancellationError();
    if (result.exitStatus == 0) return result;
    throwFailure(result, errorContext);
}

void runTogether(const std::vector<Task>& tasks, std::stop_token stop) {
    Sleeper& sleeper = ProcessRunner::defaultSleeper();
    const Clock& clock = ProcessRunner::defaultClock();
    std::vector<RunningProcess> processes;
    std::vector<bool> ended(tasks.size(), false);
    processes.reserve(tasks.size());
    // Whatever ends the wait early, no tool is left running behind it; all stop at once.
    const auto stopTheRest = [&] {
        std::vector<RunningProcess*> running;
        for (std::size_t i = 0; i < processes.size(); ++i)
            if (!ended[i]) running.push_back(&processes[i]);
        ProcessRunner::terminate(running, sleeper, clock, kGracePeriod, kPollInterval);
    };
    try {
        for (const Task& task : tasks) {
            // A stop that came while the others started: this one is not started at all.
            if (stop.stop_requested()) throw CancellationError();
            processes.push_back(RunningProcess::launch(task.request));
        }
        std::size_t running = tasks.size();
        while (running > 0) {
            for (std::size_t i = 0; i < processes.size(); ++i) {
                if (ended[i] || processes[i].isRunning()) continue;
                ended[i] = true;
                --running;
                const ProcessResult result = processes[i].result();
                if (result.exitStatus != 0) throwFailure(result, tasks[i].errorContext);
                if (tasks[i].whenDone) tasks[i].whenDone();
            }
            if (running > 0 && !sleeper.sleepFor(kPollInterval, stop)) throw CancellationError();
        }
    } catch (...) {
        stopTheRest();
        throw;
    }
}

void publishOutput(const std::filesystem::path& written, const std::filesystem::path& target) {
    const auto fail = [&](const char* what) {
        throw std::filesystem::filesystem_error(what, written,
                                                std::error_code(errno, std::generic_category()));
    };
    const UniqueFd fd(::open(written.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) fail("cannot open the tool's output");
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) fail("cannot make the tool's output private");
    if (::fsync(fd.get()) != 0) fail("cannot flush the tool's output");
    std::filesystem::rename(written, target);
}

}  // namespace corvane::PipelineProcessRunner
