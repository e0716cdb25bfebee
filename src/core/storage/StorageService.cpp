#include "core/storage/StorageService.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/common/Unicode.hpp"
#include "core/keychain/KeychainStoreError.hpp"
#include "core/keychain/SecretStoreFactory.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/settings/ClearTextSecrets.hpp"
#include "core/settings/SecretFields.hpp"
#include "core/storage/MeetingTimestamp.hpp"
#include "core/storage/StorageServiceProtocol.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kComponent = "Storage";
constexpr std::string_view kInProgressSuffix = "_inprogress";
constexpr std::string_view kUntitledComponent = "meeting";
constexpr std::size_t kMaxTitleGraphemes = 80;
// NAME_MAX of the common Linux file systems, in bytes.
constexpr std::size_t kMaxFolderNameBytes = 255;

// The text of a small file if it can be read and is UTF-8. A link in its place is not
// followed: a marker or title is only ever a plain file the application wrote.
std::optional<std::string> readUTF8File(const fs::path& path) {
    auto text = readRegularFileNoFollow(path);
    if (!text || !Unicode::isValidUTF8(*text)) return std::nullopt;
    return text;
}

// Whether the part of a folder name after its minute stamp names no job but `jobId`: nothing,
// or "_<job id>" followed by nothing or by "_" and the rest of the name.
bool nameCarriesOnlyJobID(std::string_view rest, std::string_view jobId) {
    if (rest.empty() || rest == kInProgressSuffix) return true;
    if (!rest.starts_with('_')) return false;
    rest.remove_prefix(1);
    return rest.starts_with(jobId) && (rest.size() == jobId.size() || rest[jobId.size()] == '_');
}

}  // namespace

StorageService::StorageService(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                               std::shared_ptr<SecretStoreProtocol> keychainStore,
                               std::optional<fs::path> rootDirectoryOverride)
    : appSettingsStore_(appSettingsStore ? std::move(appSettingsStore)
                                         : std::make_shared<AppSettingsStore>()),
      keychainStore_(keychainStore ? std::move(keychainStore) : SecretStoreFactory::makeDefault()),
      rootDirectoryOverride_(std::move(rootDirectoryOverride)),
      timeZone_(currentTimeZone()) {}

fs::path StorageService::rootDirectoryURL() const {
    return (rootDirectoryOverride_ ? *rootDirectoryOverride_ : currentHomeDirectory()) / "corvane";
}

fs::path StorageService::meetingsDirectoryURL() const {
    return rootDirectoryURL() / "meetings";
}

std::vector<fs::path> StorageService::directories() const {
    const fs::path root = rootDirectoryURL();
    return {root, root / "config", root / "state", root / "logs", root / "logs" / "jobs", root / "meetings"};
}

void StorageService::prepareStorage(LoggingService& logger) {
    std::vector<fs::path> created;
    for (const auto& dir : directories()) {
        std::error_code ec;
        if (fs::exists(dir, ec)) continue;
        createPrivateDirectories(dir);
        created.push_back(dir);
    }

    // Settings that could not be read stop here: the defaults must not be saved over them.
    AppSettings settings = appSettingsStore_->loadForChange(logger);
    // Before anything writes the settings back: the store blanks clear-text secrets when it
    // saves, so a secret not yet in the secret store would be lost. A failure stops here,
    // with the file as it was.
    migrateClearTextSecrets(settings, *keychainStore_);

    const auto& keyField = localHTTPAPIKeySecretField;
    if (!secretReference(settings.automation.sourceConfiguration(AutomationSourceID::localHTTPAPI).payload,
                         keyField)) {
        const std::string reference = makeLowercaseUUID();
        const std::string key = generateRandomHex(32);
        keychainStore_->save(reference, key);
        settings.automation.updateSourceConfiguration(AutomationSourceID::localHTTPAPI, [&](auto& entry) {
            setSecretReference(entry.payload, keyField, reference);
        });
    }
    // Every start comes here: a file that already says all this is not written again.
    appSettingsStore_->saveIfChanged(settings);
    // The lines come last: they are written only once everything else has succeeded.
    for (const auto& dir : created)
        logger.log("Created directory " + abbreviatedPath(dir), LoggingService::LogLevel::info, kComponent);
}

std::string StorageService::generateRandomHex(std::size_t byteCount) {
    try {
        return lowercaseHex(secureRandomBytes(byteCount));
    } catch (const std::system_error& e) {
        throw KeychainStoreError::unhandledStatus(e.code().value(), "getrandom");
    }
}

std::string StorageService::dayStamp(std::chrono::system_clock::time_point time) const {
    return formatTime(time, timeZone_, "%Y-%m-%d");
}

std::string StorageService::minuteStamp(std::chrono::system_clock::time_point time) const {
    return MeetingTimestamp::format(time, timeZone_);
}

void StorageService::requireSafeJobID(std::string_view jobId) {
    const bool safeCharacters = !jobId.empty() && std::all_of(jobId.begin(), jobId.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
    if (!safeCharacters || jobId == "." || jobId == "..") {
        const auto quoted =
            nlohmann::json(std::string(jobId)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        throw UnsafeJobIDError("Job id " + quoted + " cannot be used as a file name.");
    }
}

MeetingPaths StorageService::meetingPaths(const fs::path& folder, std::string_view jobId) const {
    const fs::path tmp = folder / "tmp";
    return MeetingPaths{folder, tmp, tmp / "system.wav", tmp / "mic.wav",
                        rootDirectoryURL() / "logs" / "jobs" / (std::string(jobId) + ".log")};
}

MeetingPaths StorageService::createMeetingFolder(std::string_view jobId,
                                                 std::chrono::system_clock::time_point startedAt) {
    requireSafeJobID(jobId);
    const fs::path folder =
        meetingsDirectoryURL() / dayStamp(startedAt) /
        (minuteStamp(startedAt) + "_" + std::string(jobId) + std::string(kInProgressSuffix));
    createPrivateDirectories(folder / "tmp");
    writeFileAtomically(folder / kJobIDMarkerFileName, jobId);
    return meetingPaths(folder, jobId);
}

std::optional<MeetingPaths> StorageService::findMeetingPaths(
    std::string_view jobId, std::chrono::system_clock::time_point createdAt) {
    requireSafeJobID(jobId);
    const fs::path dayFolder = meetingsDirectoryURL() / dayStamp(createdAt);
    if (!somethingExistsAt(dayFolder)) return std::nullopt;
    const std::string prefix = minuteStamp(createdAt);

    std::vector<std::string> candidates;
    for (const auto& entry : fs::directory_iterator(dayFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.') || !name.starts_with(prefix)) continue;
        std::error_code ec;
        // A link is not followed: the folder handed out is renamed and cleaned later.
        if (entry.symlink_status(ec).type() != fs::file_type::directory || ec) continue;
        candidates.push_back(name);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
        const bool aOpen = a.find(kInProgressSuffix) != std::string::npos;
        const bool bOpen = b.find(kInProgressSuffix) != std::string::npos;
        if (aOpen != bOpen) return aOpen;
        return a > b;
    });

    std::optional<fs::path> unmarked;
    for (const auto& name : candidates) {
        const fs::path folder = dayFolder / name;
        const auto marker = readUTF8File(folder / kJobIDMarkerFileName);
        const auto markedId = marker ? Unicode::trimWhitespace(*marker) : std::string_view{};
        if (marker && markedId == jobId) return meetingPaths(folder, jobId);
        // Neither a folder marked for another job nor one whose name carries another job's id
        // is a fallback: handing it over could let this job's clean-up delete another
        // meeting's recordings.
        if (!unmarked && markedId.empty() && nameCarriesOnlyJobID(name.substr(prefix.size()), jobId))
            unmarked = folder;
    }
    if (unmarked) return meetingPaths(*unmarked, jobId);
    return std::nullopt;
}

bool StorageService::holdsJobMarker(const fs::path& folder, std::string_view jobId) const {
    const auto marker = jobIDMarker(folder);
    return marker && *marker == jobId;
}

std::optional<std::string> StorageService::jobIDMarker(const fs::path& folder) {
    const auto marker = readUTF8File(folder / kJobIDMarkerFileName);
    if (!marker) return std::nullopt;
    const auto id = Unicode::trimWhitespace(*marker);
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

std::int64_t StorageService::minuteCount(double duration) {
    if (std::isnan(duration) || duration <= 0) return 1;
    const double minutes = std::ceil(duration / 60.0);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(minutes) || minutes >= 9223372036854775808.0)
        throw InvalidDurationError("The recording duration is not a finite number of seconds.");
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(minutes));
}

std::string StorageService::sanitizedFolderComponent(std::string_view title) {
    std::string cleaned;
    cleaned.reserve(title.size());
    bool lastWasSpace = false;
    std::size_t offset = 0;
    while (const auto decoded = Unicode::decodeAt(title, offset)) {
        const char32_t c = decoded->codePoint;
        // Format characters are invisible and can turn what a file manager shows around
        // ("Invoice \u202Efdp.exe"). Those that only join a character to the one before it
        // (emoji sequences, the joiners some scripts spell with) stay when there is one.
        const bool joiner = Unicode::isFormat(c) && Unicode::extendsPreviousCharacter(c);
        const bool separator = c == U'/' || c == U':' || Unicode::isControl(c) ||
                               Unicode::isLineSeparator(c) || (Unicode::isFormat(c) && !joiner) ||
                               (joiner && (cleaned.empty() || lastWasSpace));
        if (separator || Unicode::isWhitespace(c)) {
            if (!lastWasSpace) cleaned += ' ';
            lastWasSpace = true;
        } else {
            cleaned.append(title.substr(offset, decoded->next - offset));
            lastWasSpace = false;
        }
        offset = decoded->next;
    }
    auto component = Unicode::trimWhitespace(cleaned);
    component = Unicode::trimWhitespace(Unicode::prefixGraphemes(component, kMaxTitleGraphemes));
    return component.empty() ? std::string(kUntitledComponent) : std::string(component);
}

std::string StorageService::finalizedMeetingFolderName(std::string_view currentName, double duration,
                                                       const std::optional<std::string>& title,
                                                       std::size_t reservedBytes) {
    const bool inProgress = currentName.ends_with(kInProgressSuffix);
    const std::string base(inProgress ? currentName.substr(0, currentName.size() - kInProgressSuffix.size())
                                      : currentName);
    const std::string suffix = "_" + std::to_string(minuteCount(duration)) + "m";

    if (title && !title->empty()) {
        std::string component = sanitizedFolderComponent(*title);
        const std::size_t fixed = base.size() + 1 + suffix.size() + reservedBytes;
        const std::size_t budget = fixed < kMaxFolderNameBytes ? kMaxFolderNameBytes - fixed : 0;
        // Cyrillic or emoji titles take up to four bytes a character: 80 of them may not fit.
        if (component.size() > budget)
            component =
                std::string(Unicode::trimWhitespace(Unicode::prefixGraphemesWithinBytes(component, budget)));
        if (!component.empty()) return base + "_" + component + suffix;
    }
    if (inProgress) return base + suffix;
    return std::string(currentName);
}

std::string StorageService::renamedCompletedFolderName(std::string_view currentName, std::string_view title,
                                                       std::size_t reservedBytes) {
    std::string base(currentName);
    for (auto at = base.find(kInProgressSuffix); at != std::string::npos; at = base.find(kInProgressSuffix))
        base.erase(at, kInProgressSuffix.size());

    std::string_view minutes;
    if (base.ends_with('m')) {
        const auto digits = base.find_last_not_of("0123456789", base.size() - 2);
        if (digits != std::string::npos && digits < base.size() - 2 && base[digits] == '_')
            minutes = std::string_view(base).substr(digits);
    }
    const bool stamped = MeetingTimestamp::localMinute(base).has_value();
    const std::string head = stamped ? base.substr(0, MeetingTimestamp::length) + "_" : std::string();

    const std::string sanitized = sanitizedFolderComponent(title);
    std::string_view component = sanitized;
    // ".", ".." and a hidden name would leave the folder out of every listing, or worse.
    while (component.starts_with('.'))
        component = Unicode::trimWhitespace(
            component.substr(std::min(component.find_first_not_of('.'), component.size())));
    const std::size_t fixed = head.size() + minutes.size() + reservedBytes;
    const std::size_t budget = fixed < kMaxFolderNameBytes ? kMaxFolderNameBytes - fixed : 0;
    if (component.size() > budget)
        component = Unicode::trimWhitespace(Unicode::prefixGraphemesWithinBytes(component, budget));
    if (component.empty()) component = kUntitledComponent;
    return head + std::string(component) + std::string(minutes);
}

std::optional<std::string> StorageService::customMeetingTitle(const fs::path& folder) {
    const auto text = readUTF8File(folder / kTitleMarkerFileName);
    if (!text) return std::nullopt;
    const auto trimmed = Unicode::trimWhitespace(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

fs::path StorageService::renameMeetingFolder(const fs::path& from, double duration) {
    const fs::path folder = from.has_filename() ? from : from.parent_path();
    const std::string currentName = folder.filename().string();
    const auto title = customMeetingTitle(folder);
    const std::string newName = finalizedMeetingFolderName(currentName, duration, title);
    if (newName == currentName) return from;

    const fs::path parent = folder.parent_path();
    for (std::int64_t n = 1;; ++n) {
        std::string name = newName;
        if (n > 1) {
            const std::string collision = "_" + std::to_string(n);
            name = finalizedMeetingFolderName(currentName, duration, title, collision.size()) + collision;
        }
        const fs::path target = parent / name;
        if (renameWithoutReplacing(folder, target)) return target;
    }
}

void StorageService::cleanupTemporaryArtifacts(const MeetingPaths& paths) {
    for (const fs::path& path :
         {paths.tmpURL, paths.folderURL / "system_audio.mp3", paths.folderURL / "microphone_audio.mp3",
          paths.folderURL / "transcript_merged.json"})
        fs::remove_all(path);
}

}  // namespace corvane
