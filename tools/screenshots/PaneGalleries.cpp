// The panes that exist, each in a content area of the window's right-hand size, over fixed data.
#include <chrono>

#include "Galleries.hpp"
#include "core/localization/Localized.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/notifications/NotificationService.hpp"
#include "core/settings/SettingsFileReadTexts.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/panes/LogsPane.hpp"
#include "views/panes/NotificationsPane.hpp"
#include "views/window/DashboardContentArea.hpp"

namespace corvane::screenshots {

// Callers pass a newly created view and keep no pointer that they delete later; what they return
// is the area around it.
std::unique_ptr<QWidget> inContentArea(DashboardPane pane, QWidget* view) {
    auto area = std::make_unique<DashboardContentArea>();
    // The window fills the right-hand area so.
    area->setAutoFillBackground(true);
    ViewStyle::setColor(*area, QPalette::Window, CVDesign::contentBackground());
    // The view is registered under its pane first and shown second, so that showPane has a view to
    // switch to. Both calls must use the same pane.
    area->setPaneView(pane, view);
    area->showPane(pane);
    return area;
}

// Builds a notice whose time is counted back from one fixed instant, so pictures do not depend on
// the clock. With minutesAgo 12 it is dated 09:18; with 600 it falls on the day before, at 23:30.
InAppNotificationItem fixtureNotification(const char* category, const char* title, const std::string& body,
                                          int minutesAgo, bool read) {
    using namespace std::chrono;
    // 2026-12-15 09:30 UTC, less the minutes.
    const sys_seconds noonish = sys_days{year{2026} / 12 / 15} + hours{9} + minutes{30};
    InAppNotificationItem notification;
    // The id joins category and minutes, as in fixture-pre_end12. Two notices with the same
    // category and the same minutes would therefore share an id.
    notification.id = std::string("fixture-") + category + std::to_string(minutesAgo);
    notification.category = category;
    notification.title = title;
    notification.body = body;
    notification.createdAt = noonish - minutes{minutesAgo};
    notification.isRead = read;
    return notification;
}

namespace {

// Builds the pane, fills it and wraps it, for both the filled and the empty gallery.
std::unique_ptr<QWidget> logsPane(const QString& activity, const QString& errors) {
    // The navigation starts without a parent because the page that will own it does not exist yet.
    // The pane is given a reference to it, so it must not be a local object that dies on return.
    auto* navigation =
        new DashboardNavigation(std::make_shared<InAppNotificationStore>(), DashboardPane::logs);
    auto* pane = new LogsPane(*navigation);
    pane->setLogs(activity, errors);
    auto page = inContentArea(DashboardPane::logs, pane);
    // From here the navigation lives as long as the page; without this line nothing would delete
    // it.
    navigation->setParent(page.get());
    return page;
}

}  // namespace

QString fixtureActivityLog() {
    QStringList activity;
    // Sixty lines run from 09:00 to 09:59, with refreshes numbered 1 to 60. The remainder keeps
    // the minute valid if the count is raised, at the price of times that start over.
    for (int line = 0; line < 60; ++line)
        activity << QStringLiteral("2026-12-15 09:%1:00 [INFO] [Dashboard] Refresh %2 finished.")
                        .arg(line % 60, 2, 10, QLatin1Char('0'))
                        .arg(line + 1);
    return activity.join('\n');
}

// One warning and one error, the latter with tags in its text, which show up literally only where
// the log is treated as plain text.
QString fixtureErrorLog() {
    return QStringLiteral(
        "2026-12-15 09:12:04 [WARN] [Recording] Microphone level stayed at zero for 30 s.\n"
        "2026-12-15 09:20:41 [ERROR] [Pipeline] <b>stt</b> exited with status 1: model folder is missing");
}

std::unique_ptr<QWidget> makeLogsPane() {
    return logsPane(fixtureActivityLog(), fixtureErrorLog());
}

std::unique_ptr<QWidget> makeEmptyLogsPane() {
    // Both logs are empty strings, so the pane still goes through setLogs as it does with content.
    return logsPane({}, {});
}

// Each notice as the application posts it, so that it reads in the language of the render: the
// same texts, in the language of the moment they were posted. The window's title in the last is
// outside text, shown as it is.
std::vector<InAppNotificationItem> fixtureNotifications() {
    using Fixed = NotificationService::FixedNotice;
    // The binding keeps both texts alive to the end of the function, which the c_str() pointer
    // passed below relies on.
    const auto [setAsideTitle, setAsideBody] = NotificationService::setAsideFileTexts(
        {SetAsideFileKind::settings, "/home/ann/corvane/config/settings.broken-2026-12-15.json"});
    // The notices run from newest to oldest, 0 to 600 minutes back. The first two are unread and
    // the others read, so both looks appear in one list.
    return {
        fixtureNotification("recording_started", "Corvane",
                            NotificationService::fixedText(Fixed::recordingStarted), 0, false),
        fixtureNotification("pre_end", "Corvane", NotificationService::preEndWarningBody(120), 12, false),
        fixtureNotification("summary_ready", "Corvane", NotificationService::fixedText(Fixed::briefReady), 45,
                            true),
        fixtureNotification("file_set_aside", setAsideTitle.c_str(), setAsideBody, 90, true),
        fixtureNotification("permissions_error", "Corvane",
                            localized("No microphone found: plug one in or choose an input.") + " " +
                                localized("Screen Recording permission is denied."),
                            150, true),
        fixtureNotification("auto_skipped", "Corvane", NotificationService::fixedText(Fixed::autoSkipped),
                            240, true),
        fixtureNotification(
            "window_observer", "Corvane",
            localized("Window matched: %@", "<b>Zoom</b><img src=\"file:///etc/passwd\"> Meeting"), 600,
            true),
    };
}

std::unique_ptr<QWidget> makeNotificationsPane() {
    auto* pane = new NotificationsPane;
    pane->setNotifications(fixtureNotifications());
    return inContentArea(DashboardPane::notifications, pane);
}

std::unique_ptr<QWidget> makeSettingsFileNotificationsPane() {
    using namespace std::chrono;
    // The two meetings are dated 08:30 and 09:00, both before the notice about them at 09:30.
    const sys_seconds morning = sys_days{year{2026} / 12 / 15} + hours{8};
    auto* pane = new NotificationsPane;
    // The title is a temporary string. It lives until this whole statement ends, so its c_str()
    // pointer is valid while the notice is built.
    pane->setNotifications({
        fixtureNotification(
            "settings_readable", settingsFileReadableAgainTitle().c_str(),
            settingsFileReadableAgainText({meetingName("Weekly sync", morning + minutes{30}),
                                           meetingName("Manual recording", morning + hours{1})}),
            0, false),
        fixtureNotification("recording_stopped", "Corvane", localized("Recording stopped"), 20, true),
    });
    return inContentArea(DashboardPane::notifications, pane);
}

std::unique_ptr<QWidget> makeEmptyNotificationsPane() {
    // No notifications are set, so this shows the pane as its constructor leaves it.
    return inContentArea(DashboardPane::notifications, new NotificationsPane);
}

}  // namespace corvane::screenshots
