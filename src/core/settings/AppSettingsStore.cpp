#include "core/settings/AppSettingsStore.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/SetAsideFiles.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/ClearTextSecrets.hpp"

namespace fs = std::filesystem;

namespace corvane {
namespace {

constexpr std::string_view kComponent = "Settings";

// What tells one version of a file from another without reading it, a change of mode included: a
// file made unreadable is not the one last read. Empty when nothing is there.
std::string versionText(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) +
           ':' + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
           std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace

AppSettingsStore::AppSettingsStore(std::optional<fs::path> rootDirectoryURL,
                                   SettingsResetService resetService)
    : rootDirectoryURL_(rootDirectoryURL ? std::move(*rootDirectoryURL)
                                         : currentHomeDirectoryOrWorkingDirectory()),
      resetService_(std::move(resetService)) {}

fs::path AppSettingsStore::settingsFileURL() const {
    return rootDirectoryURL_ / "corvane" / "config" / "settings.json";
}

fs::path AppSettingsStore::groupedMarkerURL() const {
    return settingsFileURL().parent_path() / SettingsResetService::groupedMarkerFileName;
}

std::string AppSettingsStore::encode(const AppSettings& settings) {
    const nlohmann::json j = withoutClearTextSecrets(settings);
    if (ConfigurationPayloadCodec::containsNonFinite(j))
        throw SettingsEncodingError("Settings hold a number that JSON cannot represent.");
    return j.dump(2) + "\n";
}

AppSettings AppSettingsStore::loadSynchronously() const {
    bool contentInvalid = false;
    return loadSynchronously(contentInvalid);
}

std::atomic<std::uint64_t> AppSettingsStore::saves_{0};

AppSettings AppSettingsStore::loadSynchronously(bool& contentInvalid) const {
    const auto file = settingsFileURL();
    // Taken before the read: a change made during it shows as another version next time.
    const std::uint64_t saves = saves_.load();
    const std::string version = versionText(file);
    // Without the marker the file may be a legacy one that the read below resets.
    const bool marked = !version.empty() && fileVersion(groupedMarkerURL());
    if (marked) {
        std::lock_guard lock(cacheMutex_);
        if (cache_ && cache_->version == version && cache_->saves == saves) return cache_->settings;
    }
    // A question the system cannot answer counts as a file: the read then reports the error.
    if (!somethingExistsAt(file)) return AppSettings::defaultSettings();
    const auto defaultSettingsData = encode(AppSettings::defaultSettings());
    std::optional<std::string> contents;
    try {
        const auto reset =
            resetService_.resetLegacyFlatSettingsIfNeeded(file, groupedMarkerURL(), defaultSettingsData);
        if (reset.turnSkippedBecause) {
            std::lock_guard lock(cacheMutex_);
            if (!turnSkipNoted_) {
                turnSkipNoted_ = true;
                unloggedTurnSkip_ = reset.turnSkippedBecause;
            }
        }
        if (reset.didReset) {
            // Never silent: the user's configuration is no longer in force.
            {
                std::lock_guard lock(cacheMutex_);
                unloggedLegacyBackup_ = reset.legacyFileURL;
            }
            if (reset.legacyFileURL)
                recordSetAsideFile(SetAsideFileKind::legacySettings, *reset.legacyFileURL);
            return AppSettings::defaultSettings();
        }
        contents = readFileIfExists(file);
    } catch (const fs::filesystem_error& error) {
        throw SettingsReadError(error.what(), error.code());
    }
    if (!contents) return AppSettings::defaultSettings();
    contentInvalid = true;
    auto settings = parseJsonDocument(*contents).get<AppSettings>();
    contentInvalid = false;
    if (marked) {
        std::lock_guard lock(cacheMutex_);
        cache_ = CachedSettings{version, saves, settings};
    }
    return settings;
}

AppSettings AppSettingsStore::load(LoggingService& loggingService) {
    return loadLogging(loggingService, false);
}

AppSettings AppSettingsStore::loadForChange(LoggingService& loggingService) {
    return loadLogging(loggingService, true);
}

AppSettings AppSettingsStore::loadLogging(LoggingService& loggingService, bool forChange) {
    bool contentInvalid = false;
    try {
        AppSettings settings = loadSynchronously(contentInvalid);
        std::optional<fs::path> legacyBackup;
        std::optional<std::string> turnSkip;
        {
            std::lock_guard lock(cacheMutex_);
            legacyBackup = std::exchange(unloggedLegacyBackup_, std::nullopt);
            turnSkip = std::exchange(unloggedTurnSkip_, std::nullopt);
        }
        if (turnSkip)
            loggingService.log("Settings are read without the lock other Corvane processes wait for: " +
                                   *turnSkip + " (not logged again).",
                               LoggingService::LogLevel::warn, kComponent);
        if (legacyBackup)
            loggingService.log(
                "Settings file of an older form set aside as " + legacyBackup->string() + ". Using defaults.",
                LoggingService::LogLevel::warn, kComponent);
        return settings;
    } catch (const std::exception& error) {
        const auto file = settingsFileURL();
        const bool readFailed = dynamic_cast<const SettingsReadError*>(&error) != nullptr;
        loggingService.log(
            "Failed to load settings from " + file.string() + ": " + error.what() +
                (readFailed && forChange ? ". The file is left as it is." : ". Using defaults."),
            LoggingService::LogLevel::warn, kComponent);
        if (readFailed && forChange) throw;
        // Only content that was read and does not decode is set aside (the next save writes the
        // defaults over it); a failed read says nothing about the file, which stays.
        if (!contentInvalid) return AppSettings::defaultSettings();
        try {
            // None: another load set it aside at the same moment, and says so.
            if (const auto backup = resetService_.setAsideInvalidSettingsFile(file)) {
                loggingService.log("Unreadable settings file set aside as " + backup->string() + ".",
                                   LoggingService::LogLevel::warn, kComponent);
                recordSetAsideFile(SetAsideFileKind::settings, *backup);
            }
        } catch (const std::exception& moveError) {
            loggingService.log(
                "Failed to set aside unreadable settings file " + file.string() + ": " + moveError.what(),
                LoggingService::LogLevel::warn, kComponent);
        }
        return AppSettings::defaultSettings();
    }
}

void AppSettingsStore::save(const AppSettings& settings) {
    const auto data = encode(settings);
    const auto file = settingsFileURL();
    createPrivateDirectories(file.parent_path());
    // The marker goes first: a crash between the two writes must never leave a grouped file
    // without it, which the next start would take for a legacy one and set aside.
    resetService_.writeGroupedSettingsMarker(file);
    ++saves_;
    writeFileAtomically(file, data);
    notifySaved(settings);
}

std::optional<std::string> AppSettingsStore::storedVersion() const {
    // The saves first: one that lands between the two looks makes the next call differ.
    return std::to_string(saves_.load()) + '/' + versionText(settingsFileURL()) + '/' +
           versionText(groupedMarkerURL());
}

bool AppSettingsStore::saveIfChanged(const AppSettings& settings) {
    const auto file = settingsFileURL();
    if (fileVersion(groupedMarkerURL())) {
        std::optional<std::string> current;
        try {
            current = readFileIfExists(file);
        } catch (const fs::filesystem_error&) {
            // Unreadable now: the save below reports what is wrong.
        }
        if (current && *current == encode(settings)) return false;
    }
    save(settings);
    return true;
}

}  // namespace corvane
