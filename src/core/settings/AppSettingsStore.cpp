#include "core/settings/AppSettingsStore.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/common/AtomicFile.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/ClearTextSecrets.hpp"

namespace fs = std::filesystem;

namespace corvane {
namespace {

constexpr std::string_view kComponent = "Settings";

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
    bool fileUnreadable = false;
    return loadSynchronously(fileUnreadable);
}

AppSettings AppSettingsStore::loadSynchronously(bool& fileUnreadable) const {
    const auto file = settingsFileURL();
    std::error_code ec;
    if (!fs::exists(file, ec)) return AppSettings::defaultSettings();
    const auto defaultSettingsData = encode(AppSettings::defaultSettings());
    try {
        if (resetService_.resetLegacyFlatSettingsIfNeeded(file, groupedMarkerURL(), defaultSettingsData)
                .didReset)
            return AppSettings::defaultSettings();
    } catch (const std::exception&) {
        // A reset that moved the file and then failed leaves nothing here to set aside.
        fileUnreadable = fs::exists(file, ec);
        throw;
    }
    fileUnreadable = true;
    const auto contents = readFileIfExists(file);
    if (!contents)
        throw fs::filesystem_error("settings file disappeared", file,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    auto settings = parseJsonDocument(*contents).get<AppSettings>();
    fileUnreadable = false;
    return settings;
}

AppSettings AppSettingsStore::load(LoggingService& loggingService) {
    bool fileUnreadable = false;
    try {
        return loadSynchronously(fileUnreadable);
    } catch (const std::exception& error) {
        const auto file = settingsFileURL();
        loggingService.log(
            "Failed to load settings from " + file.string() + ": " + error.what() + ". Using defaults.",
            LoggingService::LogLevel::warn, kComponent);
        if (fileUnreadable) {
            // The defaults will be written back by the next save; keep the user's file.
            try {
                const auto backup = resetService_.setAsideInvalidSettingsFile(file);
                loggingService.log("Unreadable settings file set aside as " + backup.string() + ".",
                                   LoggingService::LogLevel::warn, kComponent);
            } catch (const std::exception& moveError) {
                loggingService.log(
                    "Failed to set aside unreadable settings file " + file.string() + ": " + moveError.what(),
                    LoggingService::LogLevel::warn, kComponent);
            }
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
    writeFileAtomically(file, data);
}

}  // namespace corvane
