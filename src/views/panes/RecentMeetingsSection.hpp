#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dashboard/RecentMeeting.hpp"
#include "views/components/SectionCard.hpp"

class QToolButton;

namespace corvane {

class DashboardViewModel;
class EmptyState;
class RecentMeetingsTable;
class StatusBanner;

// The "Recent Meetings" card: the meetings table (every meeting, or the first `limit`), the last
// meeting action's result and, on the Status pane, "More" while meetings are left out. The
// actions of the rows are the table's signals.
class RecentMeetingsSection : public SectionCard {
    Q_OBJECT

  public:
    static constexpr int emptyHeight = 190;

    explicit RecentMeetingsSection(bool showsMoreButton, QWidget* parent = nullptr);

    // None: every meeting.
    void setLimit(std::optional<int> limit);
    void setMeetings(const std::vector<RecentMeeting>& meetings,
                     const std::set<std::string>& resummarizingIds);
    // A list shared with the caller, who never changes it.
    void setMeetings(std::shared_ptr<const std::vector<RecentMeeting>> meetings,
                     const std::set<std::string>& resummarizingIds);
    void setActionMessage(const std::optional<QString>& message, bool isError);
    // Follows the view model's meetings, re-runs and action message from now on; the table's
    // action signals stay for the caller to connect.
    void bindTo(DashboardViewModel& viewModel);

    std::optional<int> limit() const { return limit_; }
    // How many rows the card shows within `height`, its title, the table's header and the
    // footer (More, the message) included.
    int rowsFitting(int height) const;
    EmptyState* emptyState() const { return empty_; }
    RecentMeetingsTable* table() const { return table_; }
    QWidget* footer() const { return footer_; }
    StatusBanner* banner() const { return banner_; }
    QToolButton* moreButton() const { return more_; }

  signals:
    // "More": the Meetings pane should be shown.
    void moreRequested();

  private:
    void showMeetings();
    // The footer and the empty state, which the table's rows do not change.
    void showFooter();
    // How many of the meetings the limit lets the table show.
    std::size_t shownCount() const;

    bool showsMoreButton_;
    std::optional<int> limit_;
    std::shared_ptr<const std::vector<RecentMeeting>> meetings_ =
        std::make_shared<const std::vector<RecentMeeting>>();
    std::set<std::string> resummarizingIds_;
    std::optional<QString> message_;
    bool messageIsError_ = false;
    EmptyState* empty_;
    QWidget* list_;
    RecentMeetingsTable* table_;
    QWidget* footer_;
    StatusBanner* banner_;
    QToolButton* more_;
};

}  // namespace corvane
