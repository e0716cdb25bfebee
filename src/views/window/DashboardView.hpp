#pragma once
#include <QWidget>
#include <memory>

#include "dashboard/DashboardPane.hpp"

namespace corvane {

class DashboardContentArea;
class DashboardNavigation;
class DashboardSidebar;
class DashboardToolbar;
class DashboardViewModel;
class InAppNotificationStore;
class NotificationFeed;
struct SidebarState;
struct ToolbarState;

// The whole dashboard window's content: the sidebar on the left and, on the right, the toolbar,
// a divider and the selected pane (Settings and Logs carry their own headings, so there the
// toolbar and divider are left out). It fills the sidebar and toolbar from the view model and
// the in-app notification store whenever either announces a change, and turns their controls
// into the view model's operations and the navigation's pane changes.
class DashboardView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 580;

    DashboardView(DashboardViewModel& viewModel, std::shared_ptr<InAppNotificationStore> notificationStore,
                  QWidget* parent = nullptr);
    ~DashboardView() override;

    // What the sidebar and the toolbar are given, from the current state.
    SidebarState sidebarState() const;
    ToolbarState toolbarState() const;

    DashboardViewModel& viewModel() const { return viewModel_; }
    DashboardNavigation& navigation() const { return *navigation_; }
    DashboardSidebar* sidebar() const { return sidebar_; }
    DashboardToolbar* toolbar() const { return toolbar_; }
    QWidget* toolbarDivider() const { return divider_; }
    DashboardContentArea* contentArea() const { return content_; }
    // The right-hand column: toolbar, divider and content.
    QWidget* detail() const { return detail_; }

  protected:
    bool focusNextPrevChild(bool next) override;

  private:
    void showSelectedPane();
    void updateSidebar();
    void updateToolbar();

    DashboardViewModel& viewModel_;
    std::shared_ptr<InAppNotificationStore> notificationStore_;
    DashboardNavigation* navigation_;
    NotificationFeed* feed_;
    DashboardSidebar* sidebar_;
    QWidget* detail_;
    DashboardToolbar* toolbar_;
    QWidget* divider_;
    DashboardContentArea* content_;
};

}  // namespace corvane
