/*
 * Holds the table of picture sets and builds the plain coloured page that several of them start
 * from. Each entry ties a name to a list of sizes and a maker, and nothing is drawn while the
 * table is built: a widget comes into being only when an entry's maker is called. Every such call
 * gives a new widget that belongs to the caller. Makers that need no arguments are stored
 * directly, while those that take a pane, an unread count or a fixture are wrapped in a lambda
 * that supplies them.
 */
#include "Galleries.hpp"

#include "views/design/ViewStyle.hpp"

namespace corvane::screenshots {

// The page comes without a layout or a size. The caller installs a layout on it, and the returned
// pointer is the sole owner until it is passed on.
std::unique_ptr<QWidget> makePage(const QColor& background) {
    auto page = std::make_unique<QWidget>();
    // A plain child widget does not paint its palette background unless this is set, so the colour
    // below would be lost if the page were placed inside another widget.
    page->setAutoFillBackground(true);
    ViewStyle::setColor(*page, QPalette::Window, background);
    return page;
}

// The table is a function-local static: it is built at the first call, and later calls return a
// reference to the same vector, valid until the program ends. The size lists are copied into it at
// that moment. Names are not checked for duplicates here, and since a name begins the picture's
// file name, two equal ones could not be told apart. An entry with kWindowSizes, such as
// window-logs, stands for three sizes of one maker.
const std::vector<Gallery>& galleries() {
    // A pane is one more line here, as {"notifications", kContentSizes, makeNotificationsPane} is.
    static const std::vector<Gallery> all{
        {"components", {}, makeComponentsGallery},
        {"help-popover", {}, makeHelpPopoverGallery},
        {"symbols", {}, makeSymbolsGallery},
        {"sidebar", kSidebarSizes, makeSidebarGallery},
        {"sidebar-unread", kSidebarSizes, [] { return makeSidebar(DashboardPane::notifications, 120); }},
        {"toolbar", kToolbarSizes, makeToolbarGallery},
        {"tray-menu", {}, makeTrayMenuGallery},
        {"notifications", kContentSizes, makeNotificationsPane},
        {"notifications-empty", kContentSizes, makeEmptyNotificationsPane},
        {"notifications-settings-file", kContentSizes, makeSettingsFileNotificationsPane},
        {"logs", kContentSizes, makeLogsPane},
        {"logs-empty", kContentSizes, makeEmptyLogsPane},
        {"status-empty", kContentSizes, makeEmptyStatusPane},
        {"status-recording", kContentSizes, makeRecordingStatusPane},
        {"status-recording-error", kContentSizes, makeRecordingStatusPaneWithError},
        {"meetings", kContentSizes, makeMeetingsPane},
        {"autopilot", kContentSizes, makeAutopilotPane},
        {"autopilot-empty", kContentSizes, makeEmptyAutopilotPane},
        {"settings-summary", kSettingsSizes, makeSettingsSummaryPane},
        {"settings-summary-cli", kSettingsSizes, makeSettingsSummaryCLIPane},
        {"settings-summary-ollama", kSettingsSizes, makeSettingsSummaryOllamaPane},
        {"settings-transcription", kSettingsSizes, makeSettingsTranscriptionPane},
        {"settings-calendar", kSettingsSizes, makeSettingsCalendarPane},
        {"settings-calendar-check-failed", kSettingsSizes, makeSettingsCalendarCheckFailedPane},
        {"settings-app", kSettingsSizes, makeSettingsAppPane},
        {"settings-restored", kContentSizes, makeSettingsRestoredPane},
        {"settings-automation", kSettingsSizes, makeSettingsAutomationPane},
        {"question-unsaved-settings", {}, makeUnsavedSettingsQuestion},
        {"question-restart", {}, makeRestartQuestion},
        {"question-save-conflict", {}, makeSaveConflictQuestion},
        {"config-file-dialog", {{1100, 560}, {760, 480}}, makeConfigFileDialog},
        {"window-status", kWindowSizes, [] { return makeWindow(DashboardPane::status); }},
        {"window-status-busy", kWindowSizes,
         [] { return makeWindow(DashboardPane::status, WindowFixture::busy); }},
        {"window-status-refused-start", kWindowSizes,
         [] { return makeWindow(DashboardPane::status, WindowFixture::refusedStart); }},
        {"window-status-starting", kWindowSizes,
         [] { return makeWindow(DashboardPane::status, WindowFixture::starting); }},
        {"window-status-processing-no-microphone", kWindowSizes,
         [] { return makeWindow(DashboardPane::status, WindowFixture::processingWithoutMicrophone); }},
        {"window-status-processing-refused-start", kWindowSizes,
         [] { return makeWindow(DashboardPane::status, WindowFixture::processingRefusedStart); }},
        {"window-notifications", kWindowSizes, [] { return makeWindow(DashboardPane::notifications); }},
        {"window-logs", kWindowSizes, [] { return makeWindow(DashboardPane::logs); }},
        {"window-permissions", kWindowSizes, [] { return makeWindow(DashboardPane::permissions); }},
        {"window-permissions-missing", kWindowSizes,
         [] { return makeWindow(DashboardPane::permissions, WindowFixture::notificationsMissing); }},
        {"window-permissions-no-microphone", kWindowSizes,
         [] { return makeWindow(DashboardPane::permissions, WindowFixture::noMicrophone); }},
        {"window-meetings", kWindowSizes, [] { return makeWindow(DashboardPane::meetings); }},
        {"window-autopilot", kWindowSizes, [] { return makeWindow(DashboardPane::autopilot); }},
        {"window-settings", kWindowSizes, [] { return makeWindow(DashboardPane::settings); }},
    };
    return all;
}

}  // namespace corvane::screenshots
