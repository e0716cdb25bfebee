/*
 * Keeps the list of recent meetings and carries out the actions on its rows, reporting their
 * messages through the summary actions section. Copying and opening run at once; showing, renaming
 * and deleting work on a worker and settle afterwards, with a refresh after a successful rename or
 * delete. A title given to a meeting that is busy or being summarized again is also kept in
 * waitingTitles_. giveWaitingTitles() applies it once the row is free, and runs whenever the
 * summary actions section announces a change.
 */
#include "dashboard/DashboardMeetingsSection.hpp"

#include <algorithm>

#include "core/common/Unicode.hpp"
#include "dashboard/DashboardSummaryActionsSection.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/MeetingActions.hpp"
#include "dashboard/WorkerLog.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;
using Result = MeetingActions::Result;

constexpr std::string_view kComponent = "Dashboard";

// What stands in while the shell gives no desktop: nothing leaves the process, each attempt
// is logged (from a worker where the call comes on the GUI thread), and a delete that nobody
// could confirm does not happen.
class UnavailableWorkspace final : public DesktopWorkspace {
  public:
    explicit UnavailableWorkspace(std::shared_ptr<LoggingService> logger) : logger_(std::move(logger)) {}
    bool openDocument(const fs::path& path) override {
        dashboard::logOnWorker(logger_, "No opener for " + path.string() + ".", Level::info, kComponent);
        return false;
    }
    // Logs directly, since showInFileManager() already makes this call on a worker.
    bool showItemInFileManager(const fs::path& path) override {
        logger_->log("No file manager for " + path.string() + ".", Level::info, kComponent);
        return false;
    }

  private:
    std::shared_ptr<LoggingService> logger_;
};

class UnavailableClipboard final : public TextClipboard {
  public:
    explicit UnavailableClipboard(std::shared_ptr<LoggingService> logger) : logger_(std::move(logger)) {}
    void setPlainText(const std::string&) override {
        dashboard::logOnWorker(logger_, "No clipboard to copy to.", Level::info, kComponent);
    }

  private:
    std::shared_ptr<LoggingService> logger_;
};

class DecliningDeleteConfirmation final : public MeetingDeleteConfirmation {
  public:
    bool confirmDeleteMeeting(const RecentMeeting&) override { return false; }
};

// Built anew for each action from the current dependencies. The worker tasks capture the pointer,
// which keeps the object alive until they are done.
std::shared_ptr<MeetingActions> meetingActions(const DashboardDependencies& d) {
    return std::make_shared<MeetingActions>(
        d.jobRepository, d.storageService, d.loggingService,
        d.workspace ? d.workspace : std::make_shared<UnavailableWorkspace>(d.loggingService),
        d.clipboard ? d.clipboard : std::make_shared<UnavailableClipboard>(d.loggingService),
        d.meetingDeleteConfirmation ? d.meetingDeleteConfirmation
                                    : std::make_shared<DecliningDeleteConfirmation>());
}

}  // namespace

// The summary actions section is held by reference and must outlive this one. The refresh is
// handed in as a function, to be called after a rename or delete that succeeded.
DashboardMeetingsSection::DashboardMeetingsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                                                   const std::uint64_t& generation,
                                                   DashboardSummaryActionsSection& summaryActions,
                                                   Refresh refresh)
    : DashboardSection(std::move(dependencies), generation),
      summaryActions_(summaryActions),
      refresh_(std::move(refresh)) {
    // The end of a re-run frees its meeting, and a failed one brings no refresh.
    connect(&summaryActions_, &DashboardSection::changed, this, &DashboardMeetingsSection::giveWaitingTitles);
}

bool DashboardMeetingsSection::canCopyPrimaryMeetingDocument(const RecentMeeting& meeting) {
    return MeetingActions::canCopyPrimaryMeetingDocument(meeting);
}

bool DashboardMeetingsSection::canOpenPrimaryMeetingDocument(const RecentMeeting& meeting) {
    return MeetingActions::canOpenPrimaryMeetingDocument(meeting);
}

bool DashboardMeetingsSection::canOpenTranscript(const RecentMeeting& meeting) {
    return MeetingActions::canOpenTranscript(meeting);
}

void DashboardMeetingsSection::copyPrimaryMeetingDocument(const RecentMeeting& meeting) {
    summaryActions_.report(meetingActions(*dependencies_)->copyPrimaryMeetingDocument(meeting));
}

// The section is told of the start first, because a successful opening may bring no message to
// report.
void DashboardMeetingsSection::openPrimaryMeetingDocument(const RecentMeeting& meeting) {
    summaryActions_.actionStarted();
    if (auto message = meetingActions(*dependencies_)->openPrimaryMeetingDocument(meeting))
        summaryActions_.report(std::move(*message));
}

void DashboardMeetingsSection::openTranscript(const RecentMeeting& meeting) {
    summaryActions_.report(meetingActions(*dependencies_)->openTranscript(meeting));
}

// The worker asks the file manager, and if that shows nothing, the continuation opens the
// meeting's day folder. The second step is left out when the section has been destroyed in
// between.
void DashboardMeetingsSection::showInFileManager(const RecentMeeting& meeting) {
    summaryActions_.actionStarted();
    const auto actions = meetingActions(*dependencies_);
    dashboard::runLoad(false, [actions, meeting] {
        return actions->showInFileManager(meeting);
    }).then(dashboard::settlingPoint(), [alive = QPointer(this), actions, meeting](bool shown) {
        if (!alive) return;
        if (!shown) actions->openDayFolder(meeting);
    });
}

// The prefix keeps the two kinds of id apart: job "7" gives "job:7", while a meeting without a job
// and with id "7" gives "folder:7". Every access to waitingTitles_ has to use this key, or a
// stored title is not found again.
std::string DashboardMeetingsSection::waitingKey(const RecentMeeting& meeting) {
    return meeting.jobId ? "job:" + *meeting.jobId : "folder:" + meeting.id;
}

std::optional<std::string> DashboardMeetingsSection::waitingTitle(const RecentMeeting& meeting) const {
    const auto found = waitingTitles_.find(waitingKey(meeting));
    if (found == waitingTitles_.end()) return std::nullopt;
    return found->second;
}

// A title is trimmed first, so "  Budget " becomes "Budget", and one of blanks alone changes
// nothing, not even a title already waiting. For a free meeting the rename is made once; for a
// busy one it is tried now and the title also waits for a second try.
QFuture<void> DashboardMeetingsSection::renameMeeting(const RecentMeeting& meeting,
                                                      const std::string& title) {
    summaryActions_.actionStarted();
    const std::string trimmed(Unicode::trimWhitespace(title));
    if (trimmed.empty()) return QtFuture::makeReadyFuture();
    const bool resummarizing = summaryActions_.isResummarizing(meeting);
    if (!meeting.isBusy() && !resummarizing) {
        // A newer title replaces one still waiting, which would otherwise be given later and undo
        // this rename.
        waitingTitles_.erase(waitingKey(meeting));
        return renameNow(meeting, trimmed);
    }
    // The pipeline may rename the folder before, while or after the title file is written, and a
    // re-run refuses the rename: the title waits for the meeting to be free either way.
    waitingTitles_[waitingKey(meeting)] = trimmed;
    return renameNow(meeting, trimmed);
}

// Goes through the waiting titles and gives each one whose meeting is in the list and free. The
// others stay for a later call, including those whose row is not in the present list.
void DashboardMeetingsSection::giveWaitingTitles() {
    for (auto waiting = waitingTitles_.begin(); waiting != waitingTitles_.end();) {
        const auto row = std::ranges::find_if(*recentMeetings_, [&](const RecentMeeting& meeting) {
            return waitingKey(meeting) == waiting->first;
        });
        if (row == recentMeetings_->end() || row->isBusy() || summaryActions_.isResummarizing(*row)) {
            ++waiting;
            continue;
        }
        // Copied because erasing the entry destroys the string. The entry goes before the rename
        // starts, so another change signal arriving meanwhile does not start the same rename
        // again.
        const std::string title = waiting->second;
        waiting = waitingTitles_.erase(waiting);
        // Nothing is left to do when the first try already took effect, that is, when the row
        // carries the title and its folder needs no renaming.
        if (row->title != title || row->needsFolderRename) renameNow(*row, title);
    }
}

// Makes the rename without looking at the waiting titles. Whether a re-run is under way is asked
// here and passed on by value, so the worker does not reach into the other section.
QFuture<void> DashboardMeetingsSection::renameNow(const RecentMeeting& meeting, const std::string& title) {
    const bool resummarizing = summaryActions_.isResummarizing(meeting);
    const std::uint64_t started = generation();
    return dashboard::runLoad(MeetingActions::RenameOutcome{Result::failed, meeting.folderURL},
                              [actions = meetingActions(*dependencies_), meeting, title, resummarizing] {
                                  return actions->renameMeeting(meeting, title, resummarizing);
                              })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), started, meeting,
               title](const MeetingActions::RenameOutcome& outcome) {
                  // With the section gone, none of its members may be used, so the caller gets an
                  // empty, cancelled future.
                  if (!alive) return QFuture<void>();
                  // A rename that failed, or one from an earlier generation, finishes without a
                  // refresh and without a note to the summary actions.
                  if (outcome.result != Result::done || !isCurrent(started))
                      return QtFuture::makeReadyFuture();
                  // A line under the list that names the meeting names it by its new title.
                  summaryActions_.meetingRenamed(meeting, outcome.folder, title);
                  return refresh_();
              })
        .unwrap();
}

QFuture<void> DashboardMeetingsSection::deleteMeeting(const RecentMeeting& meeting) {
    const auto actions = meetingActions(*dependencies_);
    // Asked before anything else happens: declining returns a finished future, and the summary
    // actions section does not hear of an action at all.
    if (!actions->confirmDeleteMeeting(meeting, summaryActions_.isResummarizing(meeting)))
        return QtFuture::makeReadyFuture();
    summaryActions_.actionStarted();
    const std::uint64_t started = generation();
    return dashboard::runLoad(Result::failed,
                              [actions, meeting] { return actions->deleteConfirmedMeeting(meeting); })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), started, meeting](Result result) {
                  if (!alive) return QFuture<void>();
                  if (result != Result::done || !isCurrent(started)) return QtFuture::makeReadyFuture();
                  // Told before the refresh, while the row's data captured at the start still says
                  // which meeting is meant.
                  summaryActions_.meetingDeleted(meeting);
                  return refresh_();
              })
        .unwrap();
}

// Returns whether the rows changed, so that the caller can tell a new list from a repeated one.
// The list is swapped without a signal, and waiting titles are not given here.
bool DashboardMeetingsSection::assign(RecentMeetingRows meetings) {
    // A missing list becomes an empty-argument shared one, so recentMeetings_ can be dereferenced
    // without a check, as giveWaitingTitles() does.
    if (!meetings) meetings = sharedRows();
    // The pointers are compared first, which spares comparing row by row when a load hands back
    // the same list.
    if (meetings == recentMeetings_ || *meetings == *recentMeetings_) return false;
    recentMeetings_ = std::move(meetings);
    return true;
}

}  // namespace corvane
