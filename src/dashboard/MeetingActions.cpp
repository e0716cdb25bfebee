/*
 * Carries out what a user can do with one listed meeting: copy or open its document, show its
 * folder, rename it or delete it. Failures to copy, rename or delete are caught here and come back
 * as a status line or a Result, with renames and deletions also logged. Renaming and deleting ask
 * both the meeting passed in and the job repository whether processing still runs, then change the
 * folder on disk. Deletion takes two calls, confirmDeleteMeeting() and then
 * deleteConfirmedMeeting(), and the second does not ask the user again.
 */
#include "dashboard/MeetingActions.hpp"

#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/MeetingFolderDeletion.hpp"
#include "core/storage/StorageService.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "summary/SummaryFrontmatter.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;

constexpr std::string_view kComponent = "Dashboard";
constexpr std::string_view kTranscriptFile = "transcript.txt";

// symlink_status() does not follow links, so a link to a directory is refused, as is a path that
// is missing or cannot be examined.
bool isRealDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory && !ec;
}

// The error_code overload does not throw for a file system error; a path that cannot be examined
// counts as missing.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Thrown and caught within deleteConfirmedMeeting(), so that a running job takes the same logged
// failure path as a file system error.
class StillProcessing : public std::runtime_error {
  public:
    StillProcessing() : std::runtime_error("The meeting is still being processed.") {}
};

}  // namespace

// The what() of a filesystem_error also carries the operation and the paths; the code's message
// gives the bare reason, which suits a status line.
std::string MeetingActions::describe(const std::exception& error) {
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error))
        return fsError->code().message();
    return error.what();
}

// The logger may be null, since log() checks for it. The other pointers are used without a check,
// so they must be set for the actions that need them.
MeetingActions::MeetingActions(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                               std::shared_ptr<StorageServiceProtocol> storageService,
                               std::shared_ptr<LoggingService> loggingService,
                               std::shared_ptr<DesktopWorkspace> workspace,
                               std::shared_ptr<TextClipboard> clipboard,
                               std::shared_ptr<MeetingDeleteConfirmation> deleteConfirmation)
    : jobRepository_(std::move(jobRepository)),
      storageService_(std::move(storageService)),
      loggingService_(std::move(loggingService)),
      workspace_(std::move(workspace)),
      clipboard_(std::move(clipboard)),
      deleteConfirmation_(std::move(deleteConfirmation)) {}

void MeetingActions::log(const std::string& message, Level level) const {
    if (loggingService_) loggingService_->log(message, level, kComponent);
}

// Only chooses the path, the summary before the transcript; whether the file is there shows when
// it is read or opened.
fs::path MeetingActions::primaryDocument(const RecentMeeting& meeting) {
    return meeting.summaryURL ? *meeting.summaryURL : meeting.folderURL / kTranscriptFile;
}

// A summary path is enough without looking at the disk. If that file has since gone, copying
// reports the failure.
bool MeetingActions::canCopyPrimaryMeetingDocument(const RecentMeeting& meeting) {
    return meeting.summaryURL || canOpenTranscript(meeting);
}

bool MeetingActions::canOpenPrimaryMeetingDocument(const RecentMeeting& meeting) {
    return canCopyPrimaryMeetingDocument(meeting);
}

bool MeetingActions::canOpenTranscript(const RecentMeeting& meeting) {
    return fileExists(meeting.folderURL / kTranscriptFile);
}

// The text is read and checked in full before the clipboard is touched, so a failure leaves the
// user's earlier clipboard contents in place.
StatusLine MeetingActions::copyPrimaryMeetingDocument(const RecentMeeting& meeting) {
    const fs::path document = primaryDocument(meeting);
    std::optional<std::string> text;
    try {
        text = readFileIfExists(document);
        // A missing file becomes an exception so that it shares the catch below with read errors
        // and text that is not UTF-8.
        if (!text)
            throw fs::filesystem_error("read", document,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        if (!Unicode::isValidUTF8(*text))
            throw fs::filesystem_error("read", document,
                                       std::make_error_code(std::errc::illegal_byte_sequence));
    } catch (const std::exception& e) {
        return {localized("Could not copy document: %@", describe(e)), true};
    }
    if (meeting.summaryURL) {
        clipboard_->setPlainText(SummaryFrontmatter::withoutFrontmatter(*text));
        return {localized("Summary copied."), false};
    }
    clipboard_->setPlainText(*text);
    return {localized("Transcript copied."), false};
}

// No status line comes back when a summary was handed to the desktop; without a summary the answer
// is that of openTranscript().
std::optional<StatusLine> MeetingActions::openPrimaryMeetingDocument(const RecentMeeting& meeting) {
    if (!meeting.summaryURL) return openTranscript(meeting);
    workspace_->openDocument(*meeting.summaryURL);
    return std::nullopt;
}

StatusLine MeetingActions::openTranscript(const RecentMeeting& meeting) {
    const fs::path transcript = meeting.folderURL / kTranscriptFile;
    if (!fileExists(transcript)) return {localized("Transcript file is missing."), true};
    workspace_->openDocument(transcript);
    // A status line without text: opening has nothing to announce, unlike the missing file above.
    return {std::nullopt, false};
}

bool MeetingActions::showInFileManager(const RecentMeeting& meeting) {
    return workspace_->showItemInFileManager(meeting.folderURL);
}

void MeetingActions::openDayFolder(const RecentMeeting& meeting) {
    workspace_->openDocument(meeting.folderURL.parent_path());
}

// The first reason that applies wins, so a running summarization is named before a missing
// transcript. An empty result means the summary can be repeated.
std::optional<std::string> MeetingActions::repeatSummaryUnavailableReason(const RecentMeeting& meeting,
                                                                          bool isResummarizing) {
    if (isResummarizing) return localized("Summarization is already running.");
    if (meeting.isBusy()) return localized("Meeting is still being processed.");
    if (!canOpenTranscript(meeting)) return localized("Transcript file is missing.");
    return std::nullopt;
}

// Looks the job up at the time of the call, which can catch work that the meeting passed in does
// not show. A meeting without a job id, or whose job is no longer in the repository, counts as not
// running.
bool MeetingActions::jobStillRunning(const RecentMeeting& meeting) const {
    if (!meeting.jobId) return false;
    const auto job = jobRepository_->get(*meeting.jobId);
    return job && !job->isTerminal();
}

// Returns where the folder is afterwards, which is the old path when its name already fits the
// title. Throws when the folder is not a real directory or a candidate would leave its parent.
fs::path MeetingActions::renameCompletedMeetingFolder(const fs::path& folder, std::string_view title) {
    if (!isRealDirectory(folder))
        throw fs::filesystem_error("rename", folder, std::make_error_code(std::errc::not_a_directory));
    const std::string currentName = folder.filename().string();
    const std::string newName = StorageService::renamedCompletedFolderName(currentName, title);
    if (newName == currentName) return folder;

    const fs::path parent = folder.parent_path();
    const fs::path realParent = fs::canonical(parent);
    // The first try has no suffix. The second appends "_2" and passes its length, 2, to the name
    // builder; the tenth appends "_10" and passes 3.
    for (std::size_t n = 1;; ++n) {
        std::string name = newName;
        if (n > 1) {
            const std::string collision = "_" + std::to_string(n);
            name =
                StorageService::renamedCompletedFolderName(currentName, title, collision.size()) + collision;
        }
        const fs::path target = parent / name;
        // The name is one plain component, so this holds; it is checked because a slip here
        // would move the user's only copy of a meeting somewhere else.
        if (fs::weakly_canonical(target).parent_path() != realParent)
            throw fs::filesystem_error("rename", folder, target,
                                       std::make_error_code(std::errc::invalid_argument));
        // The folder may already bear this numbered name. This is tested before the rename,
        // because the folder itself occupies the target and the search would otherwise go on to a
        // higher number.
        if (target == folder) return folder;
        // A candidate that could not be taken leads to the next number, so an existing folder is
        // not overwritten.
        if (renameWithoutReplacing(folder, target)) return target;
    }
}

MeetingActions::RenameOutcome MeetingActions::renameMeeting(const RecentMeeting& meeting,
                                                            std::string_view title, bool isResummarizing) {
    const std::string trimmed(Unicode::trimWhitespace(title));
    if (trimmed.empty()) return {Result::ignored, meeting.folderURL};
    const std::string oldName = meeting.folderURL.filename().string();
    if (isResummarizing) {
        log("Rename unavailable for " + oldName + ": Summarization is already running.", Level::warn);
        return {Result::refused, meeting.folderURL};
    }
    // Follows the folder: if the rename works but writing the title fails, the failed outcome
    // still carries the new path, and the caller does not lose the meeting.
    fs::path target = meeting.folderURL;
    try {
        // A busy meeting keeps its place: the pipeline's final rename reads the title file.
        if (!meeting.isBusy() && !jobStillRunning(meeting))
            target = renameCompletedMeetingFolder(target, trimmed);
        if (!isRealDirectory(target))
            throw fs::filesystem_error("write", target, std::make_error_code(std::errc::not_a_directory));
        // Written after the move, into the folder's final place. For a busy meeting this is the
        // only change made.
        writeFileAtomically(target / kTitleMarkerFileName, trimmed);
    } catch (const std::exception& e) {
        log("Failed to rename meeting " + oldName + ": " + describe(e), Level::error);
        return {Result::failed, target};
    }
    log("Renamed meeting " + oldName + " to " + target.filename().string() + ".", Level::info);
    return {Result::done, target};
}

// While work runs, the answer is no without the question being shown.
bool MeetingActions::confirmDeleteMeeting(const RecentMeeting& meeting, bool isResummarizing) {
    if (meeting.isBusy() || isResummarizing) return false;
    return deleteConfirmation_->confirmDeleteMeeting(meeting);
}

// Processing is checked again here, with the repository included, because a job may have started
// while the question was open. Failed means the folder was not moved aside; once it was, the
// result is done.
MeetingActions::Result MeetingActions::deleteConfirmedMeeting(const RecentMeeting& meeting) {
    const fs::path folder = meeting.folderURL;
    const std::string name = folder.filename().string();
    // Stays empty when the folder was already gone, which decides below how the job is removed.
    std::optional<fs::path> movedAside;
    try {
        if (meeting.isBusy() || jobStillRunning(meeting)) throw StillProcessing();
        std::error_code ec;
        const auto type = fs::symlink_status(folder, ec).type();
        // Tested before `ec`, since a missing path may set an error code too and here is no
        // failure.
        if (type != fs::file_type::not_found) {
            if (ec) throw fs::filesystem_error("remove", folder, ec);
            // Only a meeting folder itself: a real folder in a day folder of the meetings folder.
            const fs::path root = fs::canonical(storageService_->meetingsDirectoryURL());
            // Two steps up from the folder must be the meetings folder: root/day/meeting passes,
            // while root/day and root/day/meeting/sub do not. Both sides are canonical, so links
            // in the path cannot make the comparison differ.
            if (type != fs::file_type::directory || fs::canonical(folder).parent_path().parent_path() != root)
                throw fs::filesystem_error("remove", folder,
                                           std::make_error_code(std::errc::operation_not_permitted));
            // Out of the list in one rename first: a kill from here on leaves a deletion that
            // start-up finishes, never a job without its folder or half a folder listed.
            movedAside = MeetingFolderDeletion::moveAside(folder, meeting.jobId);
        }
    } catch (const std::exception& e) {
        log("Failed to delete meeting " + name + ": " + describe(e), Level::error);
        return Result::failed;
    }
    // With no folder to remove, only the job entry is left to drop; this also clears a meeting
    // whose folder was deleted by hand.
    if (!movedAside) {
        if (meeting.jobId) jobRepository_->remove(*meeting.jobId);
    } else {
        try {
            MeetingFolderDeletion::finish(*movedAside, *jobRepository_);
        } catch (const std::exception& e) {
            // The meeting is out of the list and its job gone; the next start removes the rest.
            log("Failed to remove the files of deleted meeting " + name + ": " + describe(e), Level::error);
        }
    }
    log("Deleted meeting folder " + name + ".", Level::warn);
    return Result::done;
}

}  // namespace corvane
