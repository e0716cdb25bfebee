#include "core/settings/SettingsResetService.hpp"

#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/TimeFormat.hpp"

namespace fs = std::filesystem;

namespace corvane {
namespace {

constexpr std::string_view kLegacyPrefix = "settings.legacy-";
constexpr std::string_view kInvalidPrefix = "settings.invalid-";

}  // namespace

SettingsResetService::SettingsResetService(TimestampProvider timestampProvider)
    : timestampProvider_(timestampProvider ? std::move(timestampProvider) : TimestampProvider([] {
          return std::chrono::system_clock::now();
      })) {}

std::string SettingsResetService::backupStamp(std::chrono::system_clock::time_point time) {
    return formatTimeUTC(time, "%Y%m%d-%H%M%S");
}

fs::path SettingsResetService::moveAside(const fs::path& settingsFileURL, std::string_view prefix) const {
    const auto folder = settingsFileURL.parent_path();
    const auto stamp = backupStamp(timestampProvider_());
    const auto base = std::string(prefix) + stamp;
    // An earlier backup is never replaced: the next free name, with the kernel refusing a
    // name taken in the meantime.
    auto candidate = folder / (base + ".json");
    for (int n = 2; !renameWithoutReplacing(settingsFileURL, candidate); ++n)
        candidate = folder / (base + "-" + std::to_string(n) + ".json");
    // The old file may hold secrets and may have been readable by others.
    fs::permissions(candidate, kPrivateFilePerms, fs::perm_options::replace);
    return candidate;
}

SettingsResetService::Result SettingsResetService::resetLegacyFlatSettingsIfNeeded(
    const fs::path& settingsFileURL, const fs::path& groupedMarkerURL,
    std::string_view defaultSettingsData) const {
    if (!somethingExistsAt(settingsFileURL)) return {};
    if (somethingExistsAt(groupedMarkerURL)) return {};
    const auto backup = moveAside(settingsFileURL, kLegacyPrefix);
    createPrivateDirectories(settingsFileURL.parent_path());
    writeGroupedSettingsMarker(settingsFileURL);  // first, as every save does
    writeFileAtomically(settingsFileURL, defaultSettingsData);
    return Result{true, backup};
}

fs::path SettingsResetService::setAsideInvalidSettingsFile(const fs::path& settingsFileURL) const {
    return moveAside(settingsFileURL, kInvalidPrefix);
}

void SettingsResetService::writeGroupedSettingsMarker(const fs::path& settingsFileURL) const {
    const auto folder = settingsFileURL.parent_path();
    createPrivateDirectories(folder);
    writeFileAtomically(folder / groupedMarkerFileName, groupedMarkerContents);
}

}  // namespace corvane
