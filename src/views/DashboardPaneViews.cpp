/*
 * Builds the widget for a dashboard pane. The notifications and logs panes are filled once when
 * built and again on each change signal of their source. Permissions gets its own widget from the
 * view model, and the remaining panes show a placeholder card with their icon and title.
 */
#include "views/DashboardPaneViews.hpp"

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "views/EmptyState.hpp"
#include "views/LogsPane.hpp"
#include "views/NotificationFeed.hpp"
#include "views/NotificationsPane.hpp"
#include "views/PermissionsPane.hpp"
#include "views/SectionCard.hpp"

namespace corvane {
namespace {

// Passing the length keeps text after an embedded null character.
QString fromUtf8(const std::string& value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QWidget* placeholder(DashboardPane pane) {
    auto* card = new SectionCard;
    card->setObjectName(QStringLiteral("placeholder"));
    card->addWidget(
        new EmptyState(std::string(DashboardPanes::icon(pane)), DashboardPanes::title(pane), {}, 180));
    return card;
}

QWidget* notificationsPane(const DashboardPaneContext& context) {
    auto* pane = new NotificationsPane;
    // Bound to the feed itself, not to context, which may be gone when the signal fires.
    NotificationFeed& feed = context.notifications;
    const auto show = [pane, &feed] { pane->setNotifications(feed.store().notifications()); };
    // With the pane as receiver, the connection ends when the pane is destroyed, so show cannot
    // run on a deleted pane.
    QObject::connect(&feed, &NotificationFeed::changed, pane, show);
    // The signal reports later changes only; this call shows what is already there.
    show();
    return pane;
}

QWidget* logsPane(const DashboardPaneContext& context) {
    auto* pane = new LogsPane(context.navigation);
    DashboardViewModel& model = context.viewModel;
    const auto show = [pane, &model] {
        pane->setLogs(fromUtf8(model.activityLog()), fromUtf8(model.errorLog()));
    };
    QObject::connect(&model, &DashboardViewModel::logsChanged, pane, show);
    // Clearing is left to the model; show runs again only when it emits logsChanged.
    QObject::connect(pane, &LogsPane::clearLogsRequested, &model, &DashboardViewModel::clearLogs);
    show();
    return pane;
}

}  // namespace

QWidget* makeDashboardPaneView(DashboardPane pane, const DashboardPaneContext& context) {
    switch (pane) {
        case DashboardPane::status:
            return placeholder(pane);
        case DashboardPane::meetings:
            return placeholder(pane);
        case DashboardPane::autopilot:
            return placeholder(pane);
        case DashboardPane::notifications:
            return notificationsPane(context);
        case DashboardPane::settings:
            return placeholder(pane);
        case DashboardPane::logs:
            return logsPane(context);
        case DashboardPane::permissions:
            return new PermissionsPane(context.viewModel);
    }
    // Reached only by a value outside the cases. Without a default label, compilers can warn about
    // a pane that was not handled.
    return placeholder(pane);
}

}  // namespace corvane
