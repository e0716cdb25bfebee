#pragma once
#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dashboard/CurrentActivity.hpp"
#include "dashboard/RecentMeeting.hpp"
#include "views/components/SectionCard.hpp"

class QLabel;
class QToolButton;

namespace corvane {

class AudioLevelMetersView;
class AudioLevelStore;
class DashboardViewModel;
class ElidedLabel;
class EmptyState;
class GridRow;
class RecentMeetingsTable;

// One line on the outcome of the last meeting action: green with a circular arrow, or red with
// a filled warning triangle; cut at the end.
class StatusBanner : public QWidget {
    Q_OBJECT

  public:
    explicit StatusBanner(QWidget* parent = nullptr);

    void setMessage(const QString& message, bool isError);
    bool isError() const { return isError_; }
    ElidedLabel* messageLabel() const { return message_; }
    QLabel* iconLabel() const { return icon_; }

  private:
    QLabel* icon_;
    ElidedLabel* message_;
    bool isError_ = false;
};

// The Status pane's top card: the running job's id, stage, status and duration, with the live
// meters while it records; an empty state while nothing runs.
class CurrentActivitySection : public SectionCard {
    Q_OBJECT

  public:
    static constexpr int emptyHeight = 170;

    explicit CurrentActivitySection(AudioLevelStore& levels, QWidget* parent = nullptr);

    // The meters take the microphone's pause when they are made: while a recording starts or
    // the pause changes.
    void setActivity(const std::optional<CurrentActivity>& activity, bool isMicrophonePaused);
    // Follows the view model's activity from now on.
    void bindTo(DashboardViewModel& viewModel);

    EmptyState* emptyState() const { return empty_; }
    // Null when absent.
    GridRow* jobRow() const { return job_; }
    GridRow* stageRow() const { return stage_; }
    GridRow* statusRow() const { return status_; }
    GridRow* durationRow() const { return duration_; }
    AudioLevelMetersView* meters() const { return meters_; }

  private:
    struct Shape {
        bool hasActivity = false;
        bool showsSeparateStatus = false;
        bool isRecording = false;
        bool isMicrophonePaused = false;
        bool operator==(const Shape&) const = default;
    };

    void rebuild(const Shape& shape);

    AudioLevelStore& levels_;
    std::optional<Shape> shape_;
    EmptyState* empty_;
    QWidget* details_ = nullptr;
    GridRow* job_ = nullptr;
    GridRow* stage_ = nullptr;
    GridRow* status_ = nullptr;
    GridRow* duration_ = nullptr;
    AudioLevelMetersView* meters_ = nullptr;
};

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
    void setActionMessage(const std::optional<QString>& message, bool isError);
    // Follows the view model's meetings, re-runs and action message from now on; the table's
    // action signals stay for the caller to connect.
    void bindTo(DashboardViewModel& viewModel);

    std::optional<int> limit() const { return limit_; }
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

    bool showsMoreButton_;
    std::optional<int> limit_;
    std::vector<RecentMeeting> meetings_;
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
