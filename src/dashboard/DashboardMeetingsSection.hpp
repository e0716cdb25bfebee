#pragma once
#include <QFuture>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dashboard/DashboardSection.hpp"
#include "dashboard/RecentMeeting.hpp"

namespace corvane {

class DashboardSummaryActionsSection;

// The meetings list and what it does to one meeting (MeetingActions). Copy and open report on
// the summary actions' status line. Rename and delete work off the GUI thread and log their
// outcome; their futures finish once the refresh that follows a success is applied. A busy
// meeting, or one whose summary is being made again, is never moved, deleted or summarised
// again. A title given to such a meeting waits here, keyed by the meeting's job (its folder is
// renamed when processing ends), and is given once the meeting is free.
class DashboardMeetingsSection : public DashboardSection {
    Q_OBJECT

  public:
    // The dashboard's refresh, after a meeting was renamed or deleted.
    using Refresh = std::function<QFuture<void>()>;

    DashboardMeetingsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                             const std::uint64_t& generation, DashboardSummaryActionsSection& summaryActions,
                             Refresh refresh);

    const std::vector<RecentMeeting>& recentMeetings() const { return *recentMeetings_; }
    // The same list, to keep without copying: a new refresh brings a new list, never a change to it.
    RecentMeetingRows sharedRecentMeetings() const { return recentMeetings_; }

    static bool canCopyPrimaryMeetingDocument(const RecentMeeting& meeting);
    static bool canOpenPrimaryMeetingDocument(const RecentMeeting& meeting);
    static bool canOpenTranscript(const RecentMeeting& meeting);
    void copyPrimaryMeetingDocument(const RecentMeeting& meeting);
    void openPrimaryMeetingDocument(const RecentMeeting& meeting);
    void openTranscript(const RecentMeeting& meeting);
    // Falls back to opening the day folder when no file manager answers.
    void showInFileManager(const RecentMeeting& meeting);
    // A busy meeting gets the title file at once (the pipeline's final rename reads it) and keeps
    // the title waiting until it is free; one whose summary is made again only keeps it waiting.
    QFuture<void> renameMeeting(const RecentMeeting& meeting, const std::string& title);
    // The title waiting for this meeting, if any.
    std::optional<std::string> waitingTitle(const RecentMeeting& meeting) const;
    // Renames each meeting that is free now and whose title waits, whatever its folder is called
    // by now. The view model calls it after each refresh; the end of a re-run calls it too.
    void giveWaitingTitles();
    // Asks the injected confirmation first.
    QFuture<void> deleteMeeting(const RecentMeeting& meeting);

    // A refresh's list, assigned without announcing it; false when it is the list shown (the
    // same one, or one equal to it). An empty pointer counts as an empty list.
    bool assign(RecentMeetingRows meetings);

  private:
    QFuture<void> renameNow(const RecentMeeting& meeting, const std::string& title);
    // The job where there is one: it stays with the meeting through the final rename.
    static std::string waitingKey(const RecentMeeting& meeting);

    DashboardSummaryActionsSection& summaryActions_;
    std::map<std::string, std::string> waitingTitles_;
    Refresh refresh_;
    RecentMeetingRows recentMeetings_ = sharedRows();
};

}  // namespace corvane
