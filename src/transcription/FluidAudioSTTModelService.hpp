#pragma once
// Reports whether the stt tool's speech models are in the user's models folder and how much
// room they take, and puts them in place ahead of time by running the tool once on a second
// of silence. Holds no mutable state.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/common/Error.hpp"

namespace corvane {

struct TranscriptionModelStatus {
    std::filesystem::path modelsDirectoryURL;
    bool isInstalled = false;  // no required file is missing
    std::int64_t installedSizeBytes = 0;
    std::vector<std::string> missingRelativePaths;  // in the order of the required list
    // The missing files that the tool cannot put in place either, because the speech package
    // lacks them too (it is not installed): transcription fails until it is.
    std::vector<std::string> unavailableRelativePaths;

    // The size as a short file-size text ("612 MB", "Zero KB").
    std::string installedSizeDescription() const;
    // "Speech model files are missing: <paths>; install the pocketsphinx-en-us package", or ""
    // when nothing is unavailable.
    std::string unavailableDescription() const;
    bool operator==(const TranscriptionModelStatus&) const = default;
};

// Sizes as file sizes are shown: decimal units, "Zero KB" for nothing.
std::string formatFileByteCount(std::int64_t bytes);

class FluidAudioSTTModelServiceError : public CorvaneError {
  public:
    enum class Kind { downloadFailed, audioPreparationFailed };

    static FluidAudioSTTModelServiceError downloadFailed(const std::string& detail);
    static FluidAudioSTTModelServiceError audioPreparationFailed();

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

  private:
    FluidAudioSTTModelServiceError(Kind kind, std::string detail, const std::string& description)
        : CorvaneError(description), kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

class FluidAudioSTTModelService {
  public:
    using ToolResolver = std::function<std::filesystem::path()>;

    // A missing resolver locates the installed tool; no package folder means the speech
    // package's model folder the tool was built for.
    explicit FluidAudioSTTModelService(ToolResolver sttURLResolver = {},
                                       std::optional<std::filesystem::path> packageModelDirectory = {});

    // "<application data>/corvane/stt-models", fixed on first use.
    static const std::filesystem::path& modelsDirectoryURL();
    static std::vector<std::string> requiredRelativePaths();

    // Reads file metadata only; never throws.
    TranscriptionModelStatus status() const;
    // Runs the tool once ("<silent wav> --output <temporary folder> --transcribe-only"),
    // which links the models into place, and waits for it without a time limit. Throws
    // CLINotFoundError, file-system errors, ProcessLaunchError or
    // FluidAudioSTTModelServiceError. The temporary folder is removed afterwards.
    void downloadModels() const;

    // One second of silence: 32-bit float samples, 16 kHz, one channel.
    static void makeSilentWAV(const std::filesystem::path& path);

  private:
    ToolResolver sttURLResolver_;
    std::filesystem::path packageModelDirectory_;
};

}  // namespace corvane
