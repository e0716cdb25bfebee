#include "pipeline/PipelineProcessRunner.hpp"

#include <chrono>

#include "core/common/CancellationError.hpp"
#include "core/process/ProcessRunner.hpp"
#include "transcription/TranscriptionError.hpp"

namespace corvane::PipelineProcessRunner {

ProcessResult run(const ProcessRequest& request, const std::string& errorContext, std::stop_token stop) {
    ProcessRunner::Limits limits;
    limits.gracePeriod = std::chrono::seconds(2);
    // Short enough to add nothing noticeable to a tool that runs for seconds.
    limits.pollInterval = std::chrono::milliseconds(20);
    ProcessRunner runner;
    ProcessResult result = runner.run(request, limits, stop);
    if (result.cancelled) throw CancellationError();
    if (result.exitStatus == 0) return result;
    const int status = result.exitStatus ? *result.exitStatus : result.terminatingSignal.value_or(-1);
    throw TranscriptionError(errorContext + " with status " + std::to_string(status) + ".");
}

}  // namespace corvane::PipelineProcessRunner
