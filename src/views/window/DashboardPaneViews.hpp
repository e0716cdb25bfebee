#pragma once
#include <QWidget>

#include "dashboard/DashboardPane.hpp"
#include "views/window/DashboardPaneContext.hpp"

namespace corvane {

// The one place each pane's view is made and bound; a pane whose view does not exist yet shows
// its name on an empty card. The content area owns what this returns.
QWidget* makeDashboardPaneView(DashboardPane pane, const DashboardPaneContext& context);

}  // namespace corvane
