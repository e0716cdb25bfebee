#include "core/settings/SettingsResetService.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/JsonRead.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/common/UniqueFd.hpp"

namespace fs = std::filesystem;

namespace corvane {
namespace {

constexpr std::string_view kLegacyPrefix = "settings.legacy-";
constexpr std::string_view kInvalidPrefix = "settings.invalid-";
constexpr std::array<std::string_view, 5> kGroups{"application", "recording", "summary", "transcription",
                                                  "automation"};

// Only the older flat form is replaced: an object with members of its own and none of the groups.
// A file that does not parse is left to the reader, which sets it aside as invalid.
bool isFlatSettingsFile(const fs::path& settingsFileURL) {
    const auto contents = readFileIfExists(settingsFileURL);
    if (!contents) return false;
    nlohmann::json document;
    try {
        document = parseJsonDocument(*contents);
    } catch (const std::exception&) {
        return false;
    }
    if (!document.is_object() || document.empty()) return false;
    return std::ranges::none_of(kGroups, [&](std::string_view group) { return document.contains(group); });
}

// A lock on the settings folder itself, so that no file is added beside the settings. The other
// process's turn ends when it closes the folder or ends. Where the folder cannot be opened or
// locked, no turn is taken and `failure` says why.
UniqueFd takeTurnBetweenProcesses(const fs::path& folder, std::optional<std::string>& failure) {
    UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle) {
        failure = "cannot open " + folder.string() + ": " + std::strerror(errno);
        return handle;
    }
    while (::flock(handle.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            failure = "cannot lock " + folder.string() + ": " + std::strerror(errno);
            return UniqueFd();
        }
    }
    return handle;
}

}  // namespace

SettingsResetService::SettingsResetService(TimestampProvider timestampProvider)
    : timestampProvider_(timestampProvider ? std::move(timestampProvider) : TimestampProvider([] {
          return std::chrono::system_clock::now();
      })) {}

std::string SettingsResetService::backupStamp(std::chrono::system_clock::time_point time) {
    return formatTimeUTC(time, "%Y%m%d-%H%M%S");
}

std::optional<fs::path> SettingsResetService::moveAside(const fs::path& settingsFileURL,
                                                        std::string_view prefix) const {
    const auto folder = settingsFileURL.parent_path();
    const auto stamp = backupStamp(timestampProvider_());
    const auto base = std::string(prefix) + stamp;
    // An earlier backup is never replaced: the next free name, with the kernel refusing a
    // name taken in the meantime.
    auto candidate = folder / (base + ".json");
    try {
        for (int n = 2; !renameWithoutReplacing(settingsFileURL, candidate); ++n)
            candidate = folder / (base + "-" + std::to_string(n) + ".json");
    } catch (const fs::filesystem_error& error) {
        // Another reader of the same file moved it first: it is set aside once, by that one.
        if (error.code() == std::errc::no_such_file_or_directory && !somethingExistsAt(settingsFileURL))
            return std::nullopt;
        throw;
    }
    // The old file may hold secrets and may have been readable by others.
    fs::permissions(candidate, kPrivateFilePerms, fs::perm_options::replace);
    return candidate;
}

SettingsResetService::Result SettingsResetService::resetLegacyFlatSettingsIfNeeded(
    const fs::path& settingsFileURL, const fs::path& groupedMarkerURL,
    std::string_view defaultSettingsData) const {
    // Readers take turns, in this process and in any other (two launches at once), so that one
    // never moves aside the defaults another has just put in place of the same flat file.
    static std::mutex turns;
    std::lock_guard turn(turns);
    if (!somethingExistsAt(settingsFileURL)) return {};
    Result result;
    const UniqueFd processTurn =
        takeTurnBetweenProcesses(settingsFileURL.parent_path(), result.turnSkippedBecause);
    // The marker says only that this home has saved settings before: a flat file copied in
    // afterwards is no less flat, and read as grouped it would turn into the defaults unseen.
    if (!isFlatSettingsFile(settingsFileURL)) {
        if (!somethingExistsAt(groupedMarkerURL)) writeGroupedSettingsMarker(settingsFileURL);
        return result;
    }
    result.didReset = true;
    result.legacyFileURL = moveAside(settingsFileURL, kLegacyPrefix);
    // Set aside by another reader at the same moment, which puts the defaults in its place.
    if (!result.legacyFileURL) return result;
    createPrivateDirectories(settingsFileURL.parent_path());
    writeGroupedSettingsMarker(settingsFileURL);  // first, as every save does
    writeFileAtomically(settingsFileURL, defaultSettingsData);
    return result;
}

std::optional<fs::path> SettingsResetService::setAsideInvalidSettingsFile(
    const fs::path& settingsFileURL) const {
    return moveAside(settingsFileURL, kInvalidPrefix);
}

void SettingsResetService::writeGroupedSettingsMarker(const fs::path& settingsFileURL) const {
    const auto folder = settingsFileURL.parent_path();
    createPrivateDirectories(folder);
    writeFileAtomically(folder / groupedMarkerFileName, groupedMarkerContents);
}

}  // namespace corvane
