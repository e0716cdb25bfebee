#pragma once
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/process/ProcessRequest.hpp"
#include "core/process/ProcessResult.hpp"

namespace corvane {

// Runs ffmpeg, zip and unzip for the pipeline: no time limit, standard input from /dev/null,
// and stopped (SIGTERM, grace, SIGKILL) when the job is cancelled.
namespace PipelineProcessRunner {

// Returns once the tool exited with 0. Throws ProcessLaunchError when it cannot start,
// CancellationError when `stop` ended it, else TranscriptionError
// "<errorContext> with status <n>." (a signal counts as its number).
ProcessResult run(const ProcessRequest& request, const std::string& errorContext, std::stop_token stop = {});

struct Task {
    ProcessRequest request;
    std::string errorContext;
    // Runs once the tool exited with 0, while the others may still run; may throw.
    std::function<void()> whenDone;
};

// Starts every task's tool before waiting on any, so independent tools share the time. The
// first failure (in task order, among those that ended together) stops the tools still
// running and is thrown as `run` throws it; a stop request stops them all.
void runTogether(const std::vector<Task>& tasks, std::stop_token stop = {});

// Puts a file that a tool wrote beside `target` in its place: made private (tools create
// theirs by the umask), flushed to disk, then renamed over `target`, which is therefore always
// either the old or the new whole. Throws the file system's error.
void publishOutput(const std::filesystem::path& written, const std::filesystem::path& target);

}  // namespace PipelineProcessRunner
}  // namespace corvane
