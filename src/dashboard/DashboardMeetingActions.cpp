#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/MeetingActions.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;
using Result = MeetingActions::Result;

constexpr std::string_view kComponent = "Dashboard";

// The log writes a file, and the stand-ins below are called on the GUI thread.
void logOnWorker(const std::shared_ptr<LoggingService>& logger, std::string message) {
    // The message is moved into the task, which may run after the caller's string is gone.
    dashboard::runLoad(0, [logger, message = std::move(message)] {
        logger->log(message, Level::info, kComponent);
        return 0;
    });
}

// What stands in while the shell gives no desktop: nothing leaves the process, each attempt
// is logged, and a delete that nobody could confirm does not happen.
class UnavailableWorkspace final : public DesktopWorkspace {
  public:
    explicit UnavailableWorkspace(std::shared_ptr<LoggingService> logger) : logger_(std::move(logger)) {}
    bool openDocument(const fs::path& path) override {
        logOnWorker(logger_, "No opener for " + path.string() + ".");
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
    void setPlainText(const std::string&) override { logOnWorker(logger_, "No clipboard to copy to."); }

  private:
    std::shared_ptr<LoggingService> logger_;
};

class DecliningDeleteConfirmation final : public MeetingDeleteConfirmation {
  public:
    // Saying no makes deleteMeeting() return before any worker is started.
    bool confirmDeleteMeeting(const RecentMeeting&) override { return false; }
};

// Shared ownership matters here: the worker tasks capture the pointer, so the object outlives the
// call that made it.
std::shared_ptr<MeetingActions> meetingActions(const DashboardDependencies& d) {
    return std::make_shared<MeetingActions>(
        d.jobRepository, d.storageService, d.loggingService,
        d.workspace ? d.workspace : std::make_shared<UnavailableWorkspace>(d.loggingService),
        d.clipboard ? d.clipboard : std::make_shared<UnavailableClipboard>(d.loggingService),
        d.meetingDeleteConfirmation ? d.meetingDeleteConfirmation
                                    : std::make_shared<DecliningDeleteConfirmation>());
}

void assign(const MeetingActionMessage& message, std::optional<std::string>& text, bool& isError) {
    text = message.text;
    isError = message.isError;
}

}  // namespace

bool DashboardViewModel::canCopyPrimaryMeetingDocument(const RecentMeeting& meeting) {
    return MeetingActions::canCopyPrimaryMeetingDocument(meeting);
}

bool DashboardViewModel::canOpenPrimaryMeetingDocument(const RecentMeeting& meeting) {
    return MeetingActions::canOpenPrimaryMeetingDocument(meeting);
}

bool DashboardViewModel::canOpenTranscript(const RecentMeeting& meeting) {
    return MeetingActions::canOpenTranscript(meeting);
}

void DashboardViewModel::copyPrimaryMeetingDocument(const RecentMeeting& meeting) {
    assign(meetingActions(*dependencies_)->copyPrimaryMeetingDocument(meeting), summaryActionMessage_,
           summaryActionMessageIsError_);
    emit summaryActionChanged();
}

// No message means there is nothing to tell, and the line shown before stays as it is.
void DashboardViewModel::openPrimaryMeetingDocument(const RecentMeeting& meeting) {
    const auto message = meetingActions(*dependencies_)->openPrimaryMeetingDocument(meeting);
    if (!message) return;
    assign(*message, summaryActionMessage_, summaryActionMessageIsError_);
    emit summaryActionChanged();
}

void DashboardViewModel::openTranscript(const RecentMeeting& meeting) {
    assign(meetingActions(*dependencies_)->openTranscript(meeting), summaryActionMessage_,
           summaryActionMessageIsError_);
    emit summaryActionChanged();
}

// Takes two steps on two threads: the file manager is asked on a worker because that may block,
// and if it shows nothing, the day folder is opened back on this object's thread, where openers
// belong.
void DashboardViewModel::showInFileManager(const RecentMeeting& meeting) {
    const auto actions = meetingActions(*dependencies_);
    dashboard::runLoad(false, [actions, meeting] {
        return actions->showInFileManager(meeting);
    }).then(this, [actions, meeting](bool shown) {
        if (!shown) actions->openDayFolder(meeting);
    });
}

QFuture<void> DashboardViewModel::renameMeeting(const RecentMeeting& meeting, const std::string& title) {
    // Looked up before the worker starts, so that the set of running re-runs is not read from
    // another thread.
    const bool resummarizing = resummarizingMeetingIds_.contains(meeting.id);
    const std::uint64_t generation = generation_;
    return dashboard::runLoad(Result::failed,
                              [actions = meetingActions(*dependencies_), meeting, title, resummarizing] {
                                  return actions->renameMeeting(meeting, title, resummarizing).result;
                              })
        .then(this,
              [this, generation](Result result) {
                  // Both branches give a QFuture<void>, and unwrap() below flattens the nesting.
                  // The caller's future therefore finishes after the refresh when there is one,
                  // and right after the rename otherwise.
                  if (result != Result::done || !isCurrent(generation)) return QtFuture::makeReadyFuture();
                  return refresh();
              })
        .unwrap();
}

QFuture<void> DashboardViewModel::deleteMeeting(const RecentMeeting& meeting) {
    const auto actions = meetingActions(*dependencies_);
    // The question comes first and on the calling thread; a declined delete gives back a finished
    // future and touches nothing.
    if (!actions->confirmDeleteMeeting(meeting, resummarizingMeetingIds_.contains(meeting.id)))
        return QtFuture::makeReadyFuture();
    // Taken after the answer, so a generation that changed while the question was open does not
    // hold back the refresh.
    const std::uint64_t generation = generation_;
    return dashboard::runLoad(Result::failed,
                              [actions, meeting] { return actions->deleteConfirmedMeeting(meeting); })
        .then(this,
              [this, generation](Result result) {
                  if (result != Result::done || !isCurrent(generation)) return QtFuture::makeReadyFuture();
                  return refresh();
              })
        .unwrap();
}

}  // namespace corvane
