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
#include "core/settings/SettingsFileReadTexts.hpp"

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
    const auto remember = [this](const AppSettings& settings) {
        std::lock_guard lock(cacheMutex_);
        lastRead_ = LastRead{settings, std::chrono::system_clock::now()};
    };
    // A question the system cannot answer counts as a file: the read then reports the error.
    if (!somethingExistsAt(file)) {
        remember(AppSettings::defaultSettings());
        return AppSettings::defaultSettings();
    }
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
            remember(AppSettings::defaultSettings());
            return AppSettings::defaultSettings();
        }
        contents = readFileIfExists(file);
    } catch (const fs::filesystem_error& error) {
        throw SettingsReadError(error.what(), error.code());
    }
    if (!contents) {
        remember(AppSettings::defaultSettings());
        return AppSettings::defaultSettings();
    }
    contentInvalid = true;
    auto settings = parseJsonDocument(*contents).get<AppSettings>();
    contentInvalid = false;
    remember(settings);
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
        followReadableFile(loggingService);
        return settings;
    } catch (const SettingsReadError& error) {
        // A failed read says nothing about the file, which stays: nothing is saved over it, and
        // the settings last read stay in force.
        // The state is logged once, by followUnreadableFile: a pane that reads the file at every
        // refresh must not fill the log with it.
        AppSettings inForce = followUnreadableFile(loggingService, error);
        if (!forChange) return inForce;
        throw;
    } catch (const std::exception& error) {
        const auto file = settingsFileURL();
        loggingService.log(
            "Failed to load settings from " + file.string() + ": " + error.what() + ". Using defaults.",
            LoggingService::LogLevel::warn, kComponent);
        // Only content that was read and does not decode is set aside (the next save writes the
        // defaults over it).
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

AppSettings AppSettingsStore::followUnreadableFile(LoggingService& loggingService,
                                                   const SettingsReadError& error) {
    std::optional<SettingsFileReadProblem> told;
    AppSettings inForce = AppSettings::defaultSettings();
    {
        std::lock_guard lock(cacheMutex_);
        SettingsFileReadProblem problem{error.what(), error.code(), std::nullopt};
        if (lastRead_) {
            inForce = lastRead_->settings;
            problem.lastReadAt = lastRead_->at;
        }
        if (readProblem_ != problem) {
            // Told again only when something new is to be said: another cause, or settings read
            // since.
            const bool news = !readProblem_ || readProblem_->code != problem.code ||
                              readProblem_->lastReadAt != problem.lastReadAt;
            readProblem_ = problem;
            if (news) told = problem;
        }
    }
    if (!told) return inForce;
    std::string inUse = "the default settings (nothing was read since the start)";
    if (told->lastReadAt)
        inUse = "the settings last read at " + localClockText(*told->lastReadAt, "%Y-%m-%d %H:%M:%S");
    loggingService.log("Settings file " + settingsFileURL().string() + " cannot be read: " + told->reason +
                           ". Using " + inUse + " until it can be read again; nothing is saved over it.",
                       LoggingService::LogLevel::warn, kComponent);
    notifyReadState(told);
    return inForce;
}

void AppSettingsStore::followReadableFile(LoggingService& loggingService) {
    {
        std::lock_guard lock(cacheMutex_);
        if (!readProblem_) return;
        readProblem_.reset();
    }
    loggingService.log(
        "Settings file " + settingsFileURL().string() + " can be read again; its settings are in use.",
        LoggingService::LogLevel::info, kComponent);
    notifyReadState(std::nullopt);
}

std::optional<SettingsFileReadProblem> AppSettingsStore::readProblem() const {
    std::lock_guard lock(cacheMutex_);
    return readProblem_;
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
    {
        std::lock_guard lock(cacheMutex_);
        lastRead_ = LastRead{settings, std::chrono::system_clock::now()};
    }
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
