#include "pipeline/AudioConversionService.hpp"

#include <system_error>

#include "core/cli/CLIPathResolver.hpp"
#include "pipeline/PipelineProcessRunner.hpp"

namespace corvane {
namespace fs = std::filesystem;

AudioConversionService::AudioConversionService(ToolResolver ffmpegURLResolver)
    : ffmpegURLResolver_(ffmpegURLResolver ? std::move(ffmpegURLResolver)
                                           : ToolResolver(&CLIPathResolver::resolveFfmpeg)) {}

std::vector<std::string> AudioConversionService::arguments(const fs::path& inputURL,
                                                           const fs::path& outputURL) {
    // The format is named: the name ffmpeg writes to is a temporary one. Standard input is
    // never read, and only errors are logged: they still reach our standard error.
    return {"-nostdin",   "-loglevel", "error", "-y", "-i",  inputURL.string(), "-codec:a",
            "libmp3lame", "-qscale:a", "4",     "-f", "mp3", outputURL.string()};
}

void AudioConversionService::convertToMP3(const fs::path& inputURL, const fs::path& outputURL,
                                          std::stop_token stop) const {
    convertAllToMP3({{inputURL, outputURL}}, stop);
}

void AudioConversionService::convertAllToMP3(const std::vector<Conversion>& conversions,
                                             std::stop_token stop) const {
    if (conversions.empty()) return;
    const fs::path ffmpeg = ffmpegURLResolver_();
    std::vector<PipelineProcessRunner::Task> tasks;
    std::vector<fs::path> temporaries;
    for (const auto& [inputURL, outputURL] : conversions) {
        // Written beside its place and renamed into it, so a copy that exists is whole and a
        // resumed run may take it as done.
        const fs::path& temporary = temporaries.emplace_back(outputURL.string() + ".tmp");
        if (fs::exists(fs::symlink_status(temporary))) fs::remove(temporary);
        PipelineProcessRunner::Task& task = tasks.emplace_back();
        task.request.executable = ffmpeg;
        task.request.arguments = arguments(inputURL, temporary);
        task.request.inheritOutput = true;
        task.errorContext = "ffmpeg failed converting " + inputURL.filename().string();
        task.whenDone = [temporary, outputURL] {
            PipelineProcessRunner::publishOutput(temporary, outputURL);
        };
    }
    try {
        PipelineProcessRunner::runTogether(tasks, stop);
    } catch (...) {
        // A stopped encoder leaves part of a track, not yet private: it goes.
        for (const fs::path& temporary : temporaries) {
            std::error_code ec;
            fs::remove(temporary, ec);
        }
        throw;
    }
}

}  // namespace corvane
