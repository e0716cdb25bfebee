#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/Error.hpp"

namespace corvane {

// A file that must go into the bundle is not in the meeting folder; zip would leave it out
// and still succeed, so the bundle is not made.
class BundleItemMissingError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// Packs a meeting's results into "bundle.zip": both MP3 copies, both transcript files and the
// summary when there is one, under their plain names. The new archive is written beside the
// old one and renamed over it, so "bundle.zip" is always either the old or the new whole.
class BundlePackagingService {
  public:
    using ToolResolver = std::function<std::filesystem::path()>;

    static constexpr std::string_view systemMP3FileName = "system_audio.mp3";
    static constexpr std::string_view microphoneMP3FileName = "microphone_audio.mp3";
    static constexpr std::string_view bundleFileName = "bundle.zip";

    // None resolves zip (and unzip, for listing) through CLIPathResolver.
    explicit BundlePackagingService(ToolResolver zipURLResolver = {}, ToolResolver unzipURLResolver = {});
    virtual ~BundlePackagingService() = default;

    // Throws BundleItemMissingError, the file system's error, CLINotFoundError,
    // ProcessLaunchError, TranscriptionError ("zip failed creating bundle.zip with status <n>.")
    // or CancellationError.
    virtual void createBundleZip(const std::filesystem::path& folder, const std::filesystem::path& bundleURL,
                                 std::stop_token stop = {}) const;
    // The names of the archive's members. Throws as the tool run does.
    virtual std::vector<std::string> bundleMembers(const std::filesystem::path& bundleURL,
                                                   std::stop_token stop = {}) const;
    // True when the archive exists and holds every item the folder's bundle must hold.
    bool isComplete(const std::filesystem::path& folder, const std::filesystem::path& bundleURL,
                    std::stop_token stop = {}) const;

    // In order: the two MP3s, "transcript.txt", "transcript_merged.json", and "summary.md" when
    // the folder has one.
    static std::vector<std::string> bundleItems(const std::filesystem::path& folder);

  private:
    ToolResolver zipURLResolver_;
    ToolResolver unzipURLResolver_;
};

}  // namespace corvane
