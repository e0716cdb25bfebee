#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Error.hpp"
#include "core/storage/StorageServiceProtocol.hpp"

namespace date {
class time_zone;
}

namespace corvane {

class AppSettingsStoreProtocol;
class SecretStoreProtocol;

// A job id that would not stay one plain name inside the storage tree ("../x", "a/b", "").
class UnsafeJobIDError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// A recording duration that gives no minute count (not finite, or too large to count).
class InvalidDurationError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// Owns the storage root "~/corvane": the fixed folder tree created at start-up, the local
// API key reference that must exist before the local HTTP API starts, and the meeting
// folders below "meetings". Holds no mutable state (the stamp zone is fixed when the service
// is made), so any thread may call it.
class StorageService : public StorageServiceProtocol {
  public:
    // None for a store means the application's default one (the settings file in the home
    // folder; the desktop's secret service). `rootDirectoryOverride` names the folder that
    // contains "corvane", not the root; the settings store keeps its own root.
    explicit StorageService(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore = nullptr,
                            std::shared_ptr<SecretStoreProtocol> keychainStore = nullptr,
                            std::optional<std::filesystem::path> rootDirectoryOverride = std::nullopt);

    // Creates the missing folders, moves clear-text secrets of the settings into the secret
    // store, makes a local API key reference and key when the settings hold none, writes the
    // settings back, and only then logs "Created directory …" for each new folder.
    void prepareStorage(LoggingService& logger) override;
    MeetingPaths createMeetingFolder(std::string_view jobId,
                                     std::chrono::system_clock::time_point startedAt) override;
    std::filesystem::path renameMeetingFolder(const std::filesystem::path& from, double duration) override;
    std::optional<MeetingPaths> findMeetingPaths(std::string_view jobId,
                                                 std::chrono::system_clock::time_point createdAt) override;
    void cleanupTemporaryArtifacts(const MeetingPaths& paths) override;
    std::filesystem::path meetingsDirectoryURL() const override;
    bool holdsJobMarker(const std::filesystem::path& folder, std::string_view jobId) const override;

    std::filesystem::path rootDirectoryURL() const;
    // The paths of an existing meeting folder; touches nothing on disk.
    MeetingPaths meetingPaths(const std::filesystem::path& folder, std::string_view jobId) const;

    // The final name of a meeting folder now called `currentName`: the minute stamp and job
    // id, the cleaned title when there is one, and the minutes ("…_Weekly sync_45m"). The
    // title part is shortened so that the name plus `reservedBytes` stays within 255 bytes.
    static std::string finalizedMeetingFolderName(std::string_view currentName, double duration,
                                                  const std::optional<std::string>& title,
                                                  std::size_t reservedBytes = 0);
    // The name a finished meeting folder gets when the user gives it a title: its minute stamp,
    // the cleaned title and its minutes suffix ("…_45m") when it has them, the title alone
    // otherwise. The job id and any earlier title are dropped (the folder's job-id marker still
    // names the job). The title part never starts with a dot, so the name is never ".", ".."
    // or hidden, and it is shortened so that the name plus `reservedBytes` fits in 255 bytes.
    static std::string renamedCompletedFolderName(std::string_view currentName, std::string_view title,
                                                  std::size_t reservedBytes = 0);
    // A title made safe as part of a folder name: no "/", ":", controls or format characters
    // (but the joiners inside one character), one space for any run of white space, at most
    // 80 user-perceived characters, "meeting" when nothing is left.
    static std::string sanitizedFolderComponent(std::string_view title);
    // The duration in whole minutes, rounded up, at least 1.
    static std::int64_t minuteCount(double duration);
    // The trimmed text of the folder's ".corvane-title"; none when missing, unreadable or blank.
    static std::optional<std::string> customMeetingTitle(const std::filesystem::path& folder);
    // The job id the folder's marker names, trimmed; none when missing, unreadable or blank.
    static std::optional<std::string> jobIDMarker(const std::filesystem::path& folder);
    // Refuses, before any file is touched, an id that is not one plain name: only
    // [A-Za-z0-9._-], and neither "." nor "..".
    static void requireSafeJobID(std::string_view jobId);

  private:
    std::vector<std::filesystem::path> directories() const;
    std::string dayStamp(std::chrono::system_clock::time_point time) const;
    std::string minuteStamp(std::chrono::system_clock::time_point time) const;

    // 2 × byteCount lower-case hexadecimal digits from the secure generator.
    static std::string generateRandomHex(std::size_t byteCount);

    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
    std::optional<std::filesystem::path> rootDirectoryOverride_;
    const date::time_zone* timeZone_;
};

}  // namespace corvane
