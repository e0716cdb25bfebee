#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/common/Error.hpp"
#include "core/common/FileSystem.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/settings/SettingsResetService.hpp"

namespace corvane {

class SettingsEncodingError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// Reads and writes "corvane/config/settings.json" under the home folder for every service. Its
// state is the list of subscribers and the settings last read; the atomic write makes
// concurrent saves safe.
class AppSettingsStore final : public AppSettingsStoreProtocol {
  public:
    // No root means the current user's home folder. Construction touches no file.
    explicit AppSettingsStore(std::optional<std::filesystem::path> rootDirectoryURL = std::nullopt,
                              SettingsResetService resetService = SettingsResetService());

    // A file whose content does not decode is set aside as "settings.invalid-<stamp>[-n].json"
    // so the next save cannot erase it, and gives the defaults with a warning. A file that could
    // not be read stays where it is and gives the settings last read: the first such load logs
    // it and tells the read-state subscribers, and so does the first load that reads it again.
    AppSettings load(LoggingService& loggingService) override;
    // As load, but a file that could not be read throws SettingsReadError; logged as load logs
    // it, once for the whole time the file cannot be read.
    AppSettings loadForChange(LoggingService& loggingService) override;
    // Clear-text secrets are written as "" (see migrateClearTextSecrets). Subscribers hear of
    // the save once the file is in place.
    void save(const AppSettings& settings) override;
    bool saveIfChanged(const AppSettings& settings) override;
    std::optional<std::string> storedVersion() const override;
    std::optional<SettingsFileReadProblem> readProblem() const override;

    // The defaults when there is no file; a flat file (marker or not) is set aside first
    // (and reported to the set-aside handler). Throws
    // the error of the step that failed: SettingsReadError up to the read, the decoder's after.
    AppSettings loadSynchronously() const;

    std::filesystem::path settingsFileURL() const;
    std::filesystem::path groupedMarkerURL() const;
    const std::filesystem::path& rootDirectoryURL() const { return rootDirectoryURL_; }

    // Pretty-printed, keys sorted at every depth. Throws SettingsEncodingError for a payload
    // holding a non-finite number.
    static std::string encode(const AppSettings& settings);

  private:
    AppSettings loadSynchronously(bool& contentInvalid) const;
    AppSettings loadLogging(LoggingService& loggingService, bool forChange);
    // The settings in force while the file cannot be read; logs and tells the change of state.
    AppSettings followUnreadableFile(LoggingService& loggingService, const SettingsReadError& error);
    void followReadableFile(LoggingService& loggingService);

    std::filesystem::path rootDirectoryURL_;
    SettingsResetService resetService_;

    // The settings last decoded, kept while the file is the same version: every request of the
    // local API reads them.
    struct CachedSettings {
        std::string version;
        std::uint64_t saves = 0;
        AppSettings settings;
    };
    mutable std::mutex cacheMutex_;
    mutable std::optional<CachedSettings> cache_;
    // What was read (or saved) last, whatever the marker: what stays in force while the file
    // cannot be read.
    struct LastRead {
        AppSettings settings;
        std::chrono::system_clock::time_point at;
    };
    mutable std::optional<LastRead> lastRead_;
    std::optional<SettingsFileReadProblem> readProblem_;
    // A flat file set aside by a load that could not log it (the synchronous first one): the
    // next logging load says so.
    mutable std::optional<std::filesystem::path> unloggedLegacyBackup_;
    // Why the lock between processes could not be taken, the first time it could not; the next
    // logging load says so, and later failures say nothing more.
    mutable bool turnSkipNoted_ = false;
    mutable std::optional<std::string> unloggedTurnSkip_;
    // Saves by any store of the process: a freed inode can come back with the same size and
    // time stamp within the clock's tick, which the version alone would miss.
    static std::atomic<std::uint64_t> saves_;
};

}  // namespace corvane
