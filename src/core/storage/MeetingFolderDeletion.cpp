#include "core/storage/MeetingFolderDeletion.hpp"

#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/Unicode.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"

namespace corvane::MeetingFolderDeletion {
namespace {

namespace fs = std::filesystem;

bool isRealDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory && !ec;
}

}  // namespace

bool isMovedAside(std::string_view folderName) {
    return folderName.starts_with(movedAsidePrefix) && folderName.size() > movedAsidePrefix.size();
}

fs::path moveAside(const fs::path& folder, const std::optional<std::string>& jobId) {
    if (!isRealDirectory(folder))
        throw fs::filesystem_error("delete", folder, std::make_error_code(std::errc::not_a_directory));
    // Written before the move: once the folder is out of sight, the note says which job goes.
    writeFileAtomically(folder / jobNoteFileName, jobId.value_or(std::string()));
    // A fresh random name: never one the meetings list or a job could take for a meeting, and
    // short whatever the meeting's name was.
    for (;;) {
        const fs::path target =
            folder.parent_path() / (std::string(movedAsidePrefix) + lowercaseHex(secureRandomBytes(8)));
        if (renameWithoutReplacing(folder, target)) return target;
    }
}

void finish(const fs::path& movedFolder, JobRepositoryProtocol& jobRepository) {
    // Not a folder: whatever stands there was never moved aside by a delete.
    if (!isRealDirectory(movedFolder)) return;
    // No note left means that the removal below had begun: the job went before it.
    if (const auto note = readRegularFileNoFollow(movedFolder / jobNoteFileName)) {
        const std::string_view jobId = Unicode::trimWhitespace(*note);
        if (!jobId.empty()) jobRepository.remove(jobId);
    }
    fs::remove_all(movedFolder);
}

std::vector<fs::path> pending(const fs::path& meetingsDirectory) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator day(meetingsDirectory, ec); !ec && day != fs::directory_iterator();
         day.increment(ec)) {
        if (day->path().filename().string().starts_with('.') || !isRealDirectory(day->path())) continue;
        std::error_code inner;
        for (fs::directory_iterator entry(day->path(), inner); !inner && entry != fs::directory_iterator();
             entry.increment(inner))
            if (isMovedAside(entry->path().filename().string()) && isRealDirectory(entry->path()))
                found.push_back(entry->path());
    }
    return found;
}

}  // namespace corvane::MeetingFolderDeletion
