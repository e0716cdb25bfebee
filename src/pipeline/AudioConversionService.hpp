#pragma once
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

// Turns one recorded WAV track into the MP3 copy that goes into the bundle, with ffmpeg's
// LAME encoder at variable-bitrate quality 4.
class AudioConversionService {
  public:
    using ToolResolver = std::function<std::filesystem::path()>;

    // None resolves ffmpeg through CLIPathResolver.
    explicit AudioConversionService(ToolResolver ffmpegURLResolver = {});
    virtual ~AudioConversionService() = default;

    // Replaces any file at `outputURL` with a whole, private copy. Throws the file system's error,
    // CLINotFoundError, ProcessLaunchError, TranscriptionError ("ffmpeg failed converting <name> with status
    // <n>.") or CancellationError.
    virtual void convertToMP3(const std::filesystem::path& inputURL, const std::filesystem::path& outputURL,
                              std::stop_token stop = {}) const;

    struct Conversion {
        std::filesystem::path inputURL;
        std::filesystem::path outputURL;
    };
    // Each conversion as `convertToMP3`, all at the same time: each copy is put in place as soon
    // as it is whole. The first failure stops the others and is thrown as `convertToMP3` throws it.
    virtual void convertAllToMP3(const std::vector<Conversion>& conversions, std::stop_token stop = {}) const;

    static std::vector<std::string> arguments(const std::filesystem::path& inputURL,
                                              const std::filesystem::path& outputURL);

  private:
    ToolResolver ffmpegURLResolver_;
};

}  // namespace corvane
