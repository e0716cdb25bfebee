#pragma once
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/notifications/InAppNotificationItem.hpp"
#include "dashboard/DashboardPane.hpp"
#include "dashboard/RecentMeeting.hpp"

namespace corvane::screenshots {

// One picture set: a name (the file's first word), the sizes to render at (none: the widget's
// own size) and a maker that builds the widget over fixed data.
struct Gallery {
    std::string name;
    std::vector<QSize> sizes;
    std::function<std::unique_ptr<QWidget>()> make;
};

// The window's sizes: the size it opens at, its minimum and a large one.
inline const std::vector<QSize> kWindowSizes{{940, 620}, {900, 580}, {1400, 900}};
// The sidebar's column at the window's two heights, and the right-hand area's widths.
inline const std::vector<QSize> kSidebarSizes{{200, 620}, {200, 580}};
inline const std::vector<QSize> kToolbarSizes{{740, 439}, {700, 439}};
// A pane alone is drawn in the content area the window's two sizes leave it: less the sidebar
// (200), the toolbar (72) and its divider (1).
inline const std::vector<QSize> kContentSizes{{740, 547}, {700, 507}, {1200, 827}};
// The Settings pane scrolls as a whole: its full height at the content area's two widths.
inline const std::vector<QSize> kSettingsSizes{{740, 980}, {700, 980}};

const std::vector<Gallery>& galleries();
// The pane's view in a content area filled as the window fills it.
std::unique_ptr<QWidget> inContentArea(DashboardPane pane, QWidget* view);
// An empty page filled with a colour, for galleries of several parts.
std::unique_ptr<QWidget> makePage(const QColor& background);

std::unique_ptr<QWidget> makeComponentsGallery();
std::unique_ptr<QWidget> makeHelpPopoverGallery();
std::unique_ptr<QWidget> makeSymbolsGallery();
std::unique_ptr<QWidget> makeSidebarGallery();
// The sidebar with a pane selected and an unread count on the notifications row.
std::unique_ptr<QWidget> makeSidebar(DashboardPane selected, std::size_t unread);
std::unique_ptr<QWidget> makeToolbarGallery();
std::unique_ptr<QWidget> makeTrayMenuGallery();
std::unique_ptr<QWidget> makeNotificationsPane();
std::unique_ptr<QWidget> makeEmptyNotificationsPane();
// The notice that the settings file reads again, naming the meetings processed on the defaults.
std::unique_ptr<QWidget> makeSettingsFileNotificationsPane();
// The Settings pane just after a restored settings file, scrolled to its status line.
std::unique_ptr<QWidget> makeSettingsRestoredPane();
std::unique_ptr<QWidget> makeLogsPane();
std::unique_ptr<QWidget> makeEmptyLogsPane();
// The question boxes and the config file dialog.
std::unique_ptr<QWidget> makeUnsavedSettingsQuestion();
std::unique_ptr<QWidget> makeRestartQuestion();
std::unique_ptr<QWidget> makeSaveConflictQuestion();
std::unique_ptr<QWidget> makeConfigFileDialog();
// The data the whole window is drawn over: the usual set, one with the notifications permission
// missing, the others granted and no desktop settings pages to open, everything granted after a
// start that was refused, a machine with no microphone, or a busy one: recording, a dozen meetings
// and a long error under them.
// starting: a start waits for its recorder; processing…: a meeting is processed while the
// microphone is gone, seen by the app or only by the start it refused.
enum class WindowFixture {
    standard,
    notificationsMissing,
    refusedStart,
    noMicrophone,
    busy,
    starting,
    processingWithoutMicrophone,
    processingRefusedStart,
};
// Meeting rows of every status over folders of a private directory.
std::vector<RecentMeeting> fixtureMeetings(int count);
// The whole window over fixed data with one pane selected.
std::unique_ptr<QWidget> makeWindow(DashboardPane pane, WindowFixture fixture = WindowFixture::standard);

// The fixed data the panes and the window share.
InAppNotificationItem fixtureNotification(const char* category, const char* title, const std::string& body,
                                          int minutesAgo, bool read);
std::vector<InAppNotificationItem> fixtureNotifications();
QString fixtureActivityLog();
QString fixtureErrorLog();
std::unique_ptr<QWidget> makeEmptyStatusPane();
std::unique_ptr<QWidget> makeRecordingStatusPane();
std::unique_ptr<QWidget> makeRecordingStatusPaneWithError();
std::unique_ptr<QWidget> makeMeetingsPane();
std::unique_ptr<QWidget> makeAutopilotPane();
std::unique_ptr<QWidget> makeEmptyAutopilotPane();
std::unique_ptr<QWidget> makeSettingsSummaryPane();
std::unique_ptr<QWidget> makeSettingsSummaryCLIPane();
std::unique_ptr<QWidget> makeSettingsSummaryOllamaPane();
std::unique_ptr<QWidget> makeSettingsTranscriptionPane();
std::unique_ptr<QWidget> makeSettingsCalendarPane();
std::unique_ptr<QWidget> makeSettingsCalendarCheckFailedPane();
std::unique_ptr<QWidget> makeSettingsAppPane();
std::unique_ptr<QWidget> makeSettingsAutomationPane();

}  // namespace corvane::screenshots
