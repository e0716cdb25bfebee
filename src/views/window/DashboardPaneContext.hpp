#pragma once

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

}  // namespace corvane
