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
    // The format is named: the name ffmpeg writes to is a temporary one.
    return {"-y", "-i",  inputURL.string(), "-codec:a", "libmp3lame", "-qscale:a", "4",
            "-f", "mp3", outputURL.string()};
}

void AudioConversionService::convertToMP3(const fs::path& inputURL, const fs::path& outputURL,
                                          std::stop_token stop) const {
    // Written beside its place and renamed into it, so a copy that exists is whole and a
    // resumed run may take it as done.
    const fs::path temporary = outputURL.string() + ".tmp";
    if (fs::exists(fs::symlink_status(temporary))) fs::remove(temporary);
    ProcessRequest request;
    request.executable = ffmpegURLResolver_();
    request.arguments = arguments(inputURL, temporary);
    request.inheritOutput = true;
    PipelineProcessRunner::run(request, "ffmpeg failed converting " + inputURL.filename().string(), stop);
    PipelineProcessRunner::publishOutput(temporary, outputURL);
}

}  // namespace corvane
