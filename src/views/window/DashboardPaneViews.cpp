/*
 * Builds the view for each dashboard pane and binds it to the objects the context refers to.
 * makeDashboardPaneView picks a builder by pane. The log and notification builders fill their
 * widget through a lambda run once by hand and again on each changed signal, while the meeting and
 * autopilot views take their data through bindTo. User requests travel the other way, as signals
 * from the widget to the view model or the navigation. The lambdas hold references to the
 * context's objects, never to the context itself, so those objects have to outlive the views but
 * the context need not.
 */
#include "views/window/DashboardPaneViews.hpp"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/NotificationFeed.hpp"
#include "views/components/EmptyState.hpp"
#include "views/components/SectionCard.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/AutopilotSection.hpp"
#include "views/panes/CurrentActivitySection.hpp"
#include "views/panes/LogsPane.hpp"
#include "views/panes/NotificationsPane.hpp"
#include "views/panes/PermissionsPane.hpp"
#include "views/panes/RecentMeetingsSection.hpp"
#include "views/panes/RecentMeetingsTable.hpp"
#include "views/panes/StatusBanner.hpp"
#include "views/settings/SettingsPane.hpp"
#include "views/settings/SettingsViewRegistry.hpp"
#include "views/window/DashboardContentArea.hpp"
#include "views/window/DashboardPaneContext.hpp"

namespace corvane {
namespace {

// Reached only when the switch in makeDashboardPaneView matches no case.
QWidget* placeholder(DashboardPane pane) {
    auto* card = new SectionCard;
    card->setObjectName(QStringLiteral("placeholder"));
    card->addWidget(
        new EmptyState(std::string(DashboardPanes::icon(pane)), DashboardPanes::title(pane), {}, 180));
    return card;
}

QWidget* notificationsPane(const DashboardPaneContext& context) {
    auto* pane = new NotificationsPane;
    NotificationFeed& feed = context.notifications;
    const auto show = [pane, &feed] { pane->setNotifications(feed.store().notifications()); };
    // With the pane as the connection's context object, Qt drops the connection when the pane is
    // destroyed, so the lambda never runs on a deleted pane.
    QObject::connect(&feed, &NotificationFeed::changed, pane, show);
    // The signal reports later changes only, so the first contents are filled in directly.
    show();
    return pane;
}

QWidget* logsPane(const DashboardPaneContext& context) {
    auto* pane = new LogsPane(context.navigation);
    DashboardLogsSection& logs = context.viewModel.logs();
    const auto show = [pane, &logs] {
        pane->setLogs(fromUtf8(logs.activityLog()), fromUtf8(logs.errorLog()));
    };
    QObject::connect(&logs, &DashboardLogsSection::changed, pane, show);
    // The request only goes to the view model; the pane's text is replaced here through show, when
    // the logs section next reports a change.
    QObject::connect(pane, &LogsPane::clearLogsRequested, &context.viewModel, &DashboardViewModel::clearLogs);
    show();
    return pane;
}

// A row's actions run the view model's meeting operations.
void connectMeetingActions(RecentMeetingsTable& table, DashboardViewModel& model) {
    using Table = RecentMeetingsTable;
    using Meeting = RecentMeeting;
    // The model is the context object for each of these connections, so they end with whichever of
    // the table and the model is destroyed first, and no lambda is left with a dangling reference.
    QObject::connect(&table, &Table::openPrimaryDocumentRequested, &model,
                     [&model](const Meeting& meeting) { model.openPrimaryMeetingDocument(meeting); });
    QObject::connect(&table, &Table::openTranscriptRequested, &model,
                     [&model](const Meeting& meeting) { model.openTranscript(meeting); });
    QObject::connect(&table, &Table::repeatSummaryRequested, &model,
                     [&model](const Meeting& meeting) { model.repeatSummary(meeting); });
    QObject::connect(&table, &Table::copyPrimaryDocumentRequested, &model,
                     [&model](const Meeting& meeting) { model.copyPrimaryMeetingDocument(meeting); });
    QObject::connect(&table, &Table::showInFileManagerRequested, &model,
                     [&model](const Meeting& meeting) { model.showInFileManager(meeting); });
    QObject::connect(&table, &Table::deleteRequested, &model,
                     [&model](const Meeting& meeting) { model.deleteMeeting(meeting); });
    QObject::connect(&table, &Table::renameRequested, &model,
                     [&model](const Meeting& meeting, const QString& title) {
                         // toStdString encodes the title as UTF-8.
                         model.renameMeeting(meeting, title.toStdString());
                     });
}

// Stacks the banner and the activity card over the recent meetings, then keeps the number of
// meeting rows matched to the height left over.
QWidget* statusPane(const DashboardPaneContext& context) {
    DashboardViewModel& model = context.viewModel;
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Above the activity while the settings file cannot be read: which settings are in force.
    auto* top = new QWidget;
    // The banner and the activity card share one widget so that limit can pass them on as a single
    // block, whether or not the banner is showing.
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(column->spacing());
    auto* settingsFile = new StatusBanner;
    settingsFile->setObjectName(QStringLiteral("settingsFileProblem"));
    settingsFile->setMaximumLines(4);
    auto* activity = new CurrentActivitySection(model.audioLevelStore());
    activity->bindTo(model);
    topColumn->addWidget(settingsFile);
    topColumn->addWidget(activity);
    auto* meetings = new RecentMeetingsSection(true);
    meetings->bindTo(model);
    connectMeetingActions(*meetings->table(), model);
    column->addWidget(top);
    column->addWidget(meetings);
    // The stretch takes the spare height, which keeps the cards at the top.
    column->addStretch(1);

    // The rows shown follow the room the content area leaves below the activity card: as many as
    // the height's rule allows, and never more than fit, so the pane never scrolls.
    DashboardContentArea& area = context.contentArea;
    // Everything is read afresh on each call, so a caller needs to pass nothing and only has to
    // choose the moment.
    const auto limit = [meetings, top, column, &model, &area] {
        meetings->setLimit(DashboardContentArea::statusRecentMeetingsShown(
            area.height(), model.activity().currentActivity().has_value(),
            int(model.meetings().recentMeetings().size()), *top, column->spacing(), *meetings));
    };
    // Counted once the layout has settled (a new activity card, a message under the list, the
    // window's first show), with the sizes the cards then ask for.
    auto* relimit = new QTimer(meetings);
    // Single shot with interval 0 fires once, when control is back in the event loop. Starting a
    // running timer restarts it, so if the activity and the meetings both change in one handler,
    // two calls to later give one recount.
    relimit->setSingleShot(true);
    relimit->setInterval(0);
    QObject::connect(relimit, &QTimer::timeout, meetings, limit);
    const auto later = [relimit] { relimit->start(); };
    // The immediate count answers the new height at once; the deferred one corrects it if the
    // cards' sizes change as the layout settles.
    QObject::connect(&area, &DashboardContentArea::heightChanged, meetings, [limit, later] {
        limit();
        later();
    });
    QObject::connect(&model.activity(), &DashboardActivitySection::changed, meetings, later);
    QObject::connect(&model.meetings(), &DashboardMeetingsSection::changed, meetings, later);
    // A message under the list takes room from the rows.
    QObject::connect(&model.summaryActions(), &DashboardSummaryActionsSection::changed, meetings, later);
    const auto showSettingsFile = [settingsFile, &model, later] {
        const auto message = model.settings().settingsFileProblemMessage();
        const bool shown = message.has_value();
        // No problem and no banner means nothing moves, so unrelated settings changes cause no
        // recount. isHidden reads the banner's own flag, whereas isVisible would also be false
        // while the window is not yet shown.
        if (!shown && settingsFile->isHidden()) return;
        if (shown) settingsFile->setMessage(fromUtf8(*message), true);
        settingsFile->setHidden(!shown);
        later();
    };
    // Hidden explicitly, because a child that was never hidden appears together with its parent.
    settingsFile->hide();
    QObject::connect(&model.settings(), &SettingsSection::changed, settingsFile, showSettingsFile);
    showSettingsFile();
    // A first count from the sizes known now, repeated by later once the event loop runs.
    limit();
    later();
    DashboardNavigation& navigation = context.navigation;
    QObject::connect(meetings, &RecentMeetingsSection::moreRequested, &navigation,
                     [&navigation] { navigation.showPaneWithoutBookkeeping(DashboardPane::meetings); });
    return pane;
}

// Shows the same section and row actions as the status pane, but sets no row limit from the
// content area's height.
QWidget* meetingsPane(const DashboardPaneContext& context) {
    auto* meetings = new RecentMeetingsSection(false);
    meetings->bindTo(context.viewModel);
    connectMeetingActions(*meetings->table(), context.viewModel);
    return meetings;
}

QWidget* autopilotPane(const DashboardPaneContext& context) {
    DashboardViewModel& model = context.viewModel;
    auto* autopilot = new AutopilotSection;
    autopilot->bindTo(model);
    // Only the request is wired here; the section learns the resulting state through bindTo.
    QObject::connect(autopilot, &AutopilotSection::toggleAutopilotRequested, &model,
                     &DashboardViewModel::toggleAutopilotEnabled);
    return autopilot;
}

QWidget* settingsPane(const DashboardPaneContext& context) {
    // The registry's views are made per page; the registry itself is fixed for the process.
    static const SettingsViewRegistry views = SettingsViewRegistry::standard();
    return new SettingsPane(context.navigation, context.viewModel.settings(), views);
}

}  // namespace

// Each call makes a new widget with its own connections, so calling twice for one pane gives two
// independent views.
QWidget* makeDashboardPaneView(DashboardPane pane, const DashboardPaneContext& context) {
    // There is no default case, so a compiler that checks enum switches can point out a pane added
    // without a view; at run time such a pane falls through to the placeholder.
    switch (pane) {
        case DashboardPane::status:
            return statusPane(context);
        case DashboardPane::meetings:
            return meetingsPane(context);
        case DashboardPane::autopilot:
            return autopilotPane(context);
        case DashboardPane::notifications:
            return notificationsPane(context);
        case DashboardPane::settings:
            return settingsPane(context);
        case DashboardPane::logs:
            return logsPane(context);
        case DashboardPane::permissions:
            return new PermissionsPane(context.viewModel);
    }
    return placeholder(pane);
}

}  // namespace corvane
