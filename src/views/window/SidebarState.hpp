#pragma once

#include <QString>
#include <cstddef>
#include <optional>

#include "dashboard/DashboardPane.hpp"

namespace corvane {

// What the sidebar shows that is not its own: the window fills it from the navigation state,
// the in-app notification store and the view model.
struct SidebarState {
    DashboardPane selectedPane = DashboardPane::status;
    std::size_t unreadCount = 0;
    bool isCheckingForUpdates = false;
    std::optional<QString> updateCheckMessage;
    bool updateCheckMessageIsError = false;
    bool hasAvailableUpdate = false;
};

}  // namespace corvane
