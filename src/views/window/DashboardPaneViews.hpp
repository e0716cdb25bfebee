#pragma once
#include <QWidget>

#include "dashboard/DashboardPane.hpp"

namespace corvane {

class DashboardContentArea;
class DashboardNavigation;
class DashboardViewModel;
class NotificationFeed;

// What a pane's view may bind to: the view model, the window's navigation state, the in-app
// notifications as heard on the GUI thread, and the content area it is shown in (whose height
// the Status pane's rows follow).
struct DashboardPaneContext {
    DashboardViewModel& viewModel;
    DashboardNavigation& navigation;
    NotificationFeed& notifications;
    DashboardContentArea& contentArea;
};

// The one place each pane's view is made and bound; a pane whose view does not exist yet shows
// its name on an empty card. The content area owns what this returns.
QWidget* makeDashboardPaneView(DashboardPane pane, const DashboardPaneContext& context);

}  // namespace corvane
