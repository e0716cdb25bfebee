#pragma once
// Deleting a meeting folder with its job so that a kill at any moment leaves either the meeting
// as it was or a deletion the next start finishes. The folder is first moved aside, in one
// rename within its day folder, to a hidden name that no listing of meetings shows, holding a
// note of the job to remove; then the job goes; then the moved folder. Nothing is ever left
// with its job gone and its folder listed, or the other way round.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class JobRepositoryProtocol;

namespace MeetingFolderDeletion {

// The name a folder being deleted goes by: hidden, and no meeting stamp.
inline constexpr std::string_view movedAsidePrefix = ".corvane-deleting-";
// The note inside it: the job to remove, one line, empty for none.
inline constexpr std::string_view jobNoteFileName = ".corvane-delete-job";

bool isMovedAside(std::string_view folderName);

// Writes the note into the folder, then moves the folder to a free moved-aside name in its
// parent; returns where it now is. Throws std::filesystem::filesystem_error, the folder then
// still listed where it was.
std::filesystem::path moveAside(const std::filesystem::path& folder, const std::optional<std::string>& jobId);

// Removes the job the moved folder's note names (when it is still in the list), then the
// folder. Throws the first error; what is done stays done, so calling it again goes on.
void finish(const std::filesystem::path& movedFolder, JobRepositoryProtocol& jobRepository);

// The moved-aside folders in the day folders of the meetings folder; none when it cannot be
// listed.
std::vector<std::filesystem::path> pending(const std::filesystem::path& meetingsDirectory);

}  // namespace MeetingFolderDeletion
}  // namespace corvane
