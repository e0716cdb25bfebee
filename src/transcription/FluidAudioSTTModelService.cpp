/*
 * Checks which speech model files are present, and gets them linked by running the tool on a
 * generated silent recording. The status check walks the required list twice over, first in the
 * models folder and then, for what is missing there, in the package folder, and adds up the file
 * sizes separately. The download resolves the tool, writes the silence into a private temporary
 * folder, waits for the process and judges it by exit status and running time. It does not look at
 * the models folder itself, so a caller who needs to know the outcome asks for the status
 * afterwards.
 */
#include "transcription/FluidAudioSTTModelService.hpp"

#include <sndfile.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/cli/CLIPathResolver.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/SndFile.hpp"
#include "core/localization/Localized.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/process/RunningProcess.hpp"
#include "transcription/SpeechModelLayout.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryFolderPrefix = "corvane-transcription-models-";
constexpr std::string_view kWarmUpFileName = "warmup.wav";
// Also the number of frames written below, which makes the recording exactly one second long.
constexpr int kSilentSampleRate = 16000;
// A tool that fails faster than this never got to fetch anything.
constexpr auto kQuickFailure = std::chrono::milliseconds(250);

// Removes the folder and all in it when the download ends, however it ends.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFolder() {
        // The error code overload keeps a failed removal from throwing: an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would delete the folder when the first of the two objects goes away, while the other
    // still relies on it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  private:
    fs::path path_;
};

std::string oneDecimal(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace

// Units step by 1000, not 1024, and precision grows with the unit: 999 gives "999 bytes",
// 1,234,567 gives "1.2 MB" and 2,500,000,000 gives "2.50 GB".
std::string formatFileByteCount(std::int64_t bytes) {
    if (bytes == 0) return localized("Zero KB");
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    const double kb = static_cast<double>(bytes) / 1000.0;
    // Rounded before formatting because printf usually takes exact halves to the even neighbour:
    // 2500 bytes are 2.5, shown as "3 KB" here but as "2 KB" without the call.
    if (kb < 1000) return oneDecimal(std::round(kb), 0) + " KB";
    const double mb = kb / 1000.0;
    if (mb < 1000) return oneDecimal(mb, 1) + " MB";
    return oneDecimal(mb / 1000.0, 2) + " GB";
}

std::string TranscriptionModelStatus::installedSizeDescription() const {
    return formatFileByteCount(installedSizeBytes);
}

std::string TranscriptionModelStatus::unavailableDescription() const {
    if (unavailableRelativePaths.empty()) return {};
    std::string text = "Speech model files are missing: ";
    for (std::size_t i = 0; i < unavailableRelativePaths.size(); ++i)
        text += (i > 0 ? ", " : "") + unavailableRelativePaths[i];
    return text + "; install the pocketsphinx-en-us package";
}

FluidAudioSTTModelServiceError FluidAudioSTTModelServiceError::downloadFailed(const std::string& detail) {
    const std::string description = localized("Failed to download models: %@", detail);
    return FluidAudioSTTModelServiceError(Kind::downloadFailed, detail, description);
}

FluidAudioSTTModelServiceError FluidAudioSTTModelServiceError::audioPreparationFailed() {
    return FluidAudioSTTModelServiceError(Kind::audioPreparationFailed, {},
                                          localized("Failed to prepare audio for model download."));
}

FluidAudioSTTModelService::FluidAudioSTTModelService(ToolResolver sttURLResolver,
                                                     std::optional<fs::path> packageModelDirectory)
    : sttURLResolver_(sttURLResolver ? std::move(sttURLResolver)
                                     : ToolResolver([] { return CLIPathResolver::resolveStt(); })),
      packageModelDirectory_(packageModelDirectory ? std::move(*packageModelDirectory)
                                                   : SpeechModelLayout::packageModelDirectory()) {}

// The path is worked out on the first call and kept for the life of the process, so the returned
// reference stays valid and later changes to the environment have no effect.
const fs::path& FluidAudioSTTModelService::modelsDirectoryURL() {
    static const fs::path directory = SpeechModelLayout::modelsDirectory();
    return directory;
}

std::vector<std::string> FluidAudioSTTModelService::requiredRelativePaths() {
    return {SpeechModelLayout::requiredRelativePaths.begin(), SpeechModelLayout::requiredRelativePaths.end()};
}

TranscriptionModelStatus FluidAudioSTTModelService::status() const {
    TranscriptionModelStatus status;
    status.modelsDirectoryURL = modelsDirectoryURL();
    std::error_code ec;
    for (const auto& relative : requiredRelativePaths()) {
        // A link counts only when what it points at is there.
        if (fs::exists(status.modelsDirectoryURL / relative, ec)) continue;
        status.missingRelativePaths.push_back(relative);
        // Only files already found missing get here, so the unavailable list is a subset of the
        // missing one, in the same order.
        if (!fs::exists(packageModelDirectory_ / relative, ec))
            status.unavailableRelativePaths.push_back(relative);
    }
    // The files are links into the speech package: their size is the size of what they name.
    fs::recursive_directory_iterator it(status.modelsDirectoryURL,
                                        fs::directory_options::skip_permission_denied, ec);
    // A models folder that does not exist sets the error code in the constructor, so the loop is
    // skipped and the size stays 0. An error while advancing ends the walk with the sum reached so
    // far.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with('.')) {
            // Skipping the entry alone is not enough: the walk would still descend into a hidden
            // folder and count files whose own names have no leading dot.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        // Kept per entry, so a file that cannot be examined is left out of the sum and the walk
        // goes on.
        std::error_code entryError;
        if (!fs::is_regular_file(it->path(), entryError) || entryError) continue;
        const auto size = fs::file_size(it->path(), entryError);
        if (!entryError) status.installedSizeBytes += static_cast<std::int64_t>(size);
    }
    status.isInstalled = status.missingRelativePaths.empty();
    return status;
}

void FluidAudioSTTModelService::makeSilentWAV(const fs::path& path) {
    SF_INFO info{};
    info.samplerate = kSilentSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // A format that libsndfile rejects is reported as a preparation error, whereas trouble with
    // the file itself, below, becomes a file-system error.
    if (!sf_format_check(&info)) throw FluidAudioSTTModelServiceError::audioPreparationFailed();
    auto file = SndFile::open(path, SFM_WRITE, info);
    if (!file) {
        throw fs::filesystem_error(std::string("cannot write audio file: ") + sf_strerror(nullptr), path,
                                   std::make_error_code(std::errc::io_error));
    }
    const std::vector<float> silence(kSilentSampleRate, 0.0f);
    // The function counts frames, not samples; with one channel the two are equal, so a full write
    // returns 16000.
    const sf_count_t written = sf_writef_float(file.get(), silence.data(), kSilentSampleRate);
    // The close result counts as well, since data or the header may reach the disk only at that
    // point.
    const int closeError = file.close();
    if (written != kSilentSampleRate || closeError != 0) {
        throw fs::filesystem_error("cannot write audio file", path,
                                   std::make_error_code(std::errc::io_error));
    }
}

void FluidAudioSTTModelService::downloadModels() const {
    // Resolved first, so a tool that is not found throws before a temporary folder exists.
    const fs::path tool = sttURLResolver_();
    const fs::path folder =
        fs::temp_directory_path() / (std::string(kTemporaryFolderPrefix) + makeLowercaseUUID());
    createPrivateDirectories(folder);
    const fs::path silentWAV = folder / kWarmUpFileName;
    makeSilentWAV(silentWAV);  // on failure the folder stays, as the caller may want to look
    // Declared before the launch, so the folder goes away on the throwing paths below too, and
    // only after the process has been waited for on the normal path.
    const TemporaryFolder cleanup(folder);

    ProcessRequest request;
    request.executable = tool;
    request.arguments = {silentWAV.string(), "--output", folder.string(), "--transcribe-only"};
    request.inheritOutput = true;  // the warm-up has no job log: its messages go to ours
    // The window counts from the tool's start, its exec: the forks before it are ours, and on a
    // busy machine (or under a sanitizer, whose forks copy large mappings) they alone can outlast
    // it, which would take a tool that failed at once for one that fetched and then failed.
    RunningProcess process = RunningProcess::launch(request);
    const auto start = std::chrono::steady_clock::now();
    process.waitForExit(ProcessRunner::defaultSleeper(), ProcessRunner::defaultClock(),
                        std::chrono::milliseconds(20), std::nullopt);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const ProcessResult result = process.result();

    // Must come before the next test, which dereferences the status.
    if (!result.exitStatus)
        throw FluidAudioSTTModelServiceError::downloadFailed("stt terminated unexpectedly.");
    // Both conditions are needed. Status 1 after 40 ms throws, while status 1 after three seconds
    // returns normally, because the tool then had time to fetch the models even if it failed on
    // the silence.
    if (*result.exitStatus != 0 && elapsed < kQuickFailure) {
        throw FluidAudioSTTModelServiceError::downloadFailed(
            "stt exited with status " + std::to_string(*result.exitStatus) + " too quickly.");
    }
}

}  // namespace corvane
