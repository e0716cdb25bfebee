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
