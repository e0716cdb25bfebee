#pragma once
#include <QFuture>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/settings/AppSettings.hpp"
#include "dashboard/DashboardSection.hpp"
#include "dashboard/RecentMeeting.hpp"
#include "dashboard/StatusLine.hpp"

namespace corvane {

// Making a meeting's summary again from its folder (SummaryRerunInput), and the status line
// under the meetings list that it and the other meeting actions report on.
class DashboardSummaryActionsSection : public DashboardSection {
    Q_OBJECT

  public:
    // The summary settings the working copy would save; lands on the GUI thread.
    using SummarySettings = std::function<QFuture<AppSettings>()>;
    // The dashboard's refresh, after a summary was made again.
    using Refresh = std::function<QFuture<void>()>;

    DashboardSummaryActionsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                                   const std::uint64_t& generation, SummarySettings summarySettings,
                                   Refresh refresh);

    // A meeting's id stays here until the work on its summary ends.
    const std::set<std::string>& resummarizingMeetingIds() const { return resummarizingMeetingIds_; }
    bool isResummarizing(const RecentMeeting& meeting) const {
        return resummarizingMeetingIds_.contains(meeting.id);
    }
    const StatusLine& summaryActionMessage() const { return summaryActionMessage_; }
    // Shows the outcome of another meeting action on the line.
    void report(StatusLine message);
    // Another meeting action begins: an error shown goes with it (it was about the action before).
    // A line of progress or success stays, and follows its meeting's rename.
    void actionStarted();
    // A line that names the meeting follows it: renamed (now in `folder`), the line names it by
    // its new title; deleted, the line goes.
    void meetingRenamed(const RecentMeeting& meeting, const std::filesystem::path& folder,
                        const std::string& title);
    void meetingDeleted(const RecentMeeting& meeting);

    bool canRepeatSummary(const RecentMeeting& meeting) const;
    std::optional<std::string> repeatSummaryUnavailableReason(const RecentMeeting& meeting) const;
    // Finishes once the outcome is shown (and, after a success, the refresh applied).
    QFuture<void> repeatSummary(const RecentMeeting& meeting);

  private:
    SummarySettings summarySettings_;
    Refresh refresh_;
    std::set<std::string> resummarizingMeetingIds_;
    // Shows `format` ("… %@ …") with the meeting's title, and remembers which meeting it names.
    void reportAbout(const RecentMeeting& meeting, const char* format, bool isError = false);

    StatusLine summaryActionMessage_;
    // The meeting the line names (its id) and the English text it was made from; none for a line
    // that names no meeting.
    std::optional<std::string> messageMeetingID_;
    const char* messageFormat_ = nullptr;
};

}  // namespace corvane
