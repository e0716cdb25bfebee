#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/logging/LoggingService.hpp"
#include "dashboard/MeetingActionPorts.hpp"
#include "dashboard/RecentMeeting.hpp"
#include "dashboard/StatusLine.hpp"

namespace corvane {

class JobRepositoryProtocol;
class StorageServiceProtocol;

// What the meetings list does to one meeting: copy or open its document, reveal its folder,
// give it a title (moving a finished folder to match), delete it with its job. The quick
// ones answer at once on the calling thread; rename and delete touch the disk and the jobs
// file and block, so the view model runs them off the GUI thread and refreshes after.
//
// The pipeline may still need a meeting's folder: a busy meeting (RecentMeeting::isBusy, or
// its job not terminal when asked again just before acting) is never moved or deleted, and
// neither is one whose summary is being made again. A folder is moved only within its day
// folder and deleted only when it is a real folder two levels below the meetings folder.
class MeetingActions {
  public:
    enum class Result { ignored, refused, done, failed };

    MeetingActions(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                   std::shared_ptr<StorageServiceProtocol> storageService,
                   std::shared_ptr<LoggingService> loggingService,
                   std::shared_ptr<DesktopWorkspace> workspace, std::shared_ptr<TextClipboard> clipboard,
                   std::shared_ptr<MeetingDeleteConfirmation> deleteConfirmation);

    // The summary when the row has one, else the folder's transcript.txt.
    static std::filesystem::path primaryDocument(const RecentMeeting& meeting);
    static bool canCopyPrimaryMeetingDocument(const RecentMeeting& meeting);
    static bool canOpenPrimaryMeetingDocument(const RecentMeeting& meeting);
    static bool canOpenTranscript(const RecentMeeting& meeting);

    // "Summary copied." (the summary without its frontmatter) or "Transcript copied.", or
    // "Could not copy document: …" as an error with the clipboard untouched.
    StatusLine copyPrimaryMeetingDocument(const RecentMeeting& meeting);
    // Opens the summary (leaves the line as it is: none), or else does openTranscript().
    std::optional<StatusLine> openPrimaryMeetingDocument(const RecentMeeting& meeting);
    // Clears the line, or "Transcript file is missing." as an error.
    StatusLine openTranscript(const RecentMeeting& meeting);
    // Asks the file manager to show the folder selected; false when none answered. Waits on the
    // session bus, so it runs off the GUI thread.
    bool showInFileManager(const RecentMeeting& meeting);
    // Where no file manager answered: opens the folder's day folder instead.
    void openDayFolder(const RecentMeeting& meeting);

    // Why the summary cannot be made again now, or none.
    static std::optional<std::string> repeatSummaryUnavailableReason(const RecentMeeting& meeting,
                                                                     bool isResummarizing);

    struct RenameOutcome {
        Result result = Result::ignored;
        std::filesystem::path folder;  // where the meeting now is
    };
    // Writes the trimmed title into the title file; a finished meeting's folder first moves to
    // the name the title gives it. A blank title is ignored; a meeting whose summary is being
    // made again is refused; a busy one keeps its folder and the pipeline's final rename
    // takes the title. Logs the outcome; blocks.
    RenameOutcome renameMeeting(const RecentMeeting& meeting, std::string_view title, bool isResummarizing);
    // Moves a finished folder to renamedCompletedFolderName(), "_2", "_3"… when taken; returns
    // it unchanged when the name already fits. Throws when the folder is not a real folder or
    // the move fails.
    std::filesystem::path renameCompletedMeetingFolder(const std::filesystem::path& folder,
                                                       std::string_view title);

    // On the GUI thread: false for a busy meeting or one being summarised again (nothing is
    // asked), or when the user declines; true when the delete may go ahead.
    bool confirmDeleteMeeting(const RecentMeeting& meeting, bool isResummarizing);
    // After confirmation, off the GUI thread: moves the folder aside (MeetingFolderDeletion),
    // removes exactly the row's job, then the moved folder. A folder already gone is no error.
    // Logs the outcome; blocks.
    Result deleteConfirmedMeeting(const RecentMeeting& meeting);

    // An error as the user reads it: a file error's reason without the paths it names.
    static std::string describe(const std::exception& error);

  private:
    // Whether the row's job is, by the jobs file now, still at work.
    bool jobStillRunning(const RecentMeeting& meeting) const;
    void log(const std::string& message, LoggingService::LogLevel level) const;

    std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    std::shared_ptr<StorageServiceProtocol> storageService_;
    std::shared_ptr<LoggingService> loggingService_;
    std::shared_ptr<DesktopWorkspace> workspace_;
    std::shared_ptr<TextClipboard> clipboard_;
    std::shared_ptr<MeetingDeleteConfirmation> deleteConfirmation_;
};

}  // namespace corvane
