#pragma once
#include <QMargins>
#include <QWidget>
#include <functional>
#include <map>

#include "dashboard/DashboardPane.hpp"

class QStackedLayout;

namespace corvane {

class RecentMeetingsSection;

// The right-hand region below the toolbar: shows the selected pane's view inside the common
// margins. Meetings, Settings and Notifications scroll as a whole; Status, Autopilot, Logs and
// Permissions fill the region and scroll inside their own sections, if at all.
class DashboardContentArea : public QWidget {
    Q_OBJECT

  public:
    static constexpr QMargins margins{18, 14, 18, 18};
    static constexpr int spacing = 12;

    explicit DashboardContentArea(QWidget* parent = nullptr);

    // Puts a pane's view in place (the area owns it); a second view for a pane replaces the first.
    void setPaneView(DashboardPane pane, QWidget* view);
    // Makes the view of a pane that has none when it is first shown or asked for, so that opening
    // the window builds only the pane it opens on.
    using PaneMaker = std::function<QWidget*(DashboardPane)>;
    void setPaneMaker(PaneMaker maker) { maker_ = std::move(maker); }
    void showPane(DashboardPane pane);
    DashboardPane shownPane() const { return shown_; }
    // The column that holds the pane's view inside the margins (made now when the pane maker can),
    // or null.
    QWidget* columnFor(DashboardPane pane);

    static bool scrollsAsAWhole(DashboardPane pane);
    // How many recent meetings the Status pane lists in a content area this high: at least 3,
    // one more for every 39 beyond the base (650 with a current activity, 520 without), and
    // never more than there are meetings once there are 3 or more.
    static int statusRecentMeetingsLimit(double height, bool hasCurrentActivity, int meetingCount);
    // The rows the Status pane shows in a content area this high: the limit above, and never more
    // than fit in `meetings` below `activity` and `spacing`, so the pane never scrolls.
    static int statusRecentMeetingsShown(double height, bool hasCurrentActivity, int meetingCount,
                                         const QWidget& activity, int spacing,
                                         const RecentMeetingsSection& meetings);

  signals:
    // The whole area's height, measured on every resize: the Status pane's rows follow it.
    void heightChanged(double height);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Page {
        QWidget* page;
        QWidget* column;
    };

    void makePaneIfNeeded(DashboardPane pane);

    QStackedLayout* stack_;
    PaneMaker maker_;
    std::map<DashboardPane, Page> pages_;
    DashboardPane shown_ = DashboardPane::status;
};

}  // namespace corvane
