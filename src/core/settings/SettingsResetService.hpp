#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Sets aside a settings file that must not be read as it is (an older flat file without the
// marker, or one that cannot be read) under a time-stamped name beside it, so nothing of the
// user's configuration is ever lost when defaults take its place.
class SettingsResetService {
  public:
    using TimestampProvider = std::function<std::chrono::system_clock::time_point()>;

    struct Result {
        bool didReset = false;
        // Only when didReset, and not when another reader set the same file aside first.
        std::optional<std::filesystem::path> legacyFileURL;
        // Why the turn between processes could not be taken, when it could not: the file was
        // then looked at without waiting for other processes.
        std::optional<std::string> turnSkippedBecause;
    };

    static constexpr std::string_view groupedMarkerFileName = "settings.grouped-v1";
    static constexpr std::string_view groupedMarkerContents = "grouped-v1\n";

    // The system clock unless another is given.
    explicit SettingsResetService(TimestampProvider timestampProvider = {});

    // Moves a flat settings file (an object with members but none of the five groups), with or
    // without the marker, to "settings.legacy-<stamp>[-n].json", writes `defaultSettingsData` in
    // its place and the marker. Any other file (one written by hand in the grouped form, or one
    // that is no JSON object at all) only gets the marker when it has none: it is read as a
    // settings file, and set aside as invalid if it does not read. Two readers of the same flat
    // file set it aside once: the one that finds it gone reports a reset without a location.
    // Nothing is rolled back on failure.
    Result resetLegacyFlatSettingsIfNeeded(const std::filesystem::path& settingsFileURL,
                                           const std::filesystem::path& groupedMarkerURL,
                                           std::string_view defaultSettingsData) const;

    // Moves an unreadable settings file to "settings.invalid-<stamp>[-n].json" and returns
    // where it went; none when another reader moved it first. Throws
    // std::filesystem::filesystem_error.
    std::optional<std::filesystem::path> setAsideInvalidSettingsFile(
        const std::filesystem::path& settingsFileURL) const;

    // Writes "settings.grouped-v1" beside the settings file, creating its folder.
    void writeGroupedSettingsMarker(const std::filesystem::path& settingsFileURL) const;

    // "yyyyMMdd-HHmmss" in UTC, Gregorian and POSIX whatever the user's zone and locale.
    static std::string backupStamp(std::chrono::system_clock::time_point time);

  private:
    // None when the file was gone before it could be moved.
    std::optional<std::filesystem::path> moveAside(const std::filesystem::path& settingsFileURL,
                                                   std::string_view prefix) const;

    TimestampProvider timestampProvider_;
};

}  // namespace corvane
