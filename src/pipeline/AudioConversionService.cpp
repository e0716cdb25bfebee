#include "pipeline/AudioConversionService.hpp"

#include "core/cli/CLIPathResolver.hpp"
#include "pipeline/PipelineProcessRunner.hpp"

namespace corvane {
namespace fs = std::filesystem;

AudioConversionService::AudioConversionService(ToolResolver ffmpegURLResolver)
    : ffmpegURLResolver_(ffmpegURLResolver ? std::move(ffmpegURLResolver)
                                           : ToolResolver(&CLIPathResolver::resolveFfmpeg)) {}

std::vector<std::string> AudioConversionService::arguments(const fs::path& inputURL,
                                                           const fs::path& outputURL) {
    return {"-y", "-i", inputURL.string(), "-codec:a", "libmp3lame", "-qscale:a", "4", outputURL.string()};
}

void AudioConversionService::convertToMP3(const fs::path& inputURL, const fs::path& outputURL,
                                          std::stop_token stop) const {
    if (fs::exists(outputURL)) fs::remove(outputURL);
    ProcessRequest request;
    request.executable = ffmpegURLResolver_();
    request.arguments = arguments(inputURL, outputURL);
    request.inheritOutput = true;
    PipelineProcessRunner::run(request, "ffmpeg failed converting " + inputURL.filename().string(), stop);
}

}  // namespace corvane
