// The dashboard frame's parts over fixed states: the sidebar at the window's heights and the
// toolbar in each state that changes it, at the right-hand widths of the window's two sizes.
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "Galleries.hpp"
#include "app/MenuBarManager.hpp"
#include "core/localization/Localized.hpp"
#include "core/storage/Job.hpp"
#include "dashboard/DashboardStatusLabels.hpp"
#include "recording/RecorderMessages.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/window/DashboardSidebar.hpp"
#include "views/window/DashboardToolbar.hpp"
#include "views/window/SidebarState.hpp"
#include "views/window/ToolbarState.hpp"

namespace corvane::screenshots {

// Twelve unread with another pane selected shows a two-digit count on a row that is not selected.
// The sidebar-unread gallery covers the other case, 120 with the notifications row selected.
std::unique_ptr<QWidget> makeSidebarGallery() {
    return makeSidebar(DashboardPane::meetings, 12);
}

// Fills a whole state first and hands it over in one call. The update message and its flag are set
// whatever the arguments, so each sidebar made here also carries the update notice.
std::unique_ptr<QWidget> makeSidebar(DashboardPane selected, std::size_t unread) {
    auto sidebar = std::make_unique<DashboardSidebar>();
    SidebarState state;
    state.selectedPane = selected;
    state.unreadCount = unread;
    state.updateCheckMessage = fromUtf8(localized("A new version is available: %@.", "0.2.0"));
    state.hasAvailableUpdate = true;
    sidebar->setState(state);
    return sidebar;
}

// The page is hairline coloured and has no margins, so the one-pixel spacing between toolbars
// shows through as a dividing line.
std::unique_ptr<QWidget> makeToolbarGallery() {
    auto page = makePage(CVDesign::hairline());
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // Every subtitle as the window makes it, in the language rendered.
    const auto summary = [](std::string_view status, std::string_view stage,
                            const std::optional<std::string>& statusText = std::nullopt) {
        return fromUtf8(DashboardStatusLabels::summaryText(status, stage, statusText));
    };
    // states[0] is left untouched and shows the toolbar's default state. The size must grow with
    // any state added below, since indexing past the end is undefined.
    std::vector<ToolbarState> states(8);
    states[1].selectedPane = DashboardPane::meetings;
    states[1].effectiveAppState = AppState::recording;
    states[1].activitySummary = summary(JobStatus::recording, JobStage::recording);
    states[1].activityDuration = 3725;
    states[1].canStartRecording = false;
    // The copy has to come after states[1] is complete: it takes over the recording state,
    // subtitle and duration, and only the two flags below differ.
    states[2] = states[1];
    states[2].isStoppingRecording = true;
    states[2].isMicrophonePaused = true;
    states[3].selectedPane = DashboardPane::permissions;
    states[3].needsPermissionSetup = true;
    states[3].effectiveAppState = AppState::needsPermissions;
    states[3].canStartRecording = false;
    states[4].selectedPane = DashboardPane::autopilot;
    states[4].effectiveAppState = AppState::processing;
    states[4].activitySummary = summary(JobStatus::processing, JobStage::transcribingMic);
    states[4].activityDuration = 65;
    states[4].isRecheckingPermissions = true;
    // A start refused, with its reason, the longest subtitle there is.
    states[5].selectedPane = DashboardPane::notifications;
    states[5].effectiveAppState = AppState::error;
    states[5].activitySummary = summary(
        "Error", "error", localizedRecorderMessage("No audio input source is available for the microphone."));
    // Keeps the missing permissions of states[3], so the missing microphone is shown together with
    // them.
    states[6] = states[3];
    states[6].selectedPane = DashboardPane::status;
    states[6].microphoneNotFound = true;
    // A recording that goes on without its microphone.
    states[7] = states[1];
    states[7].selectedPane = DashboardPane::status;
    states[7].microphoneNotFound = true;
    for (const ToolbarState& state : states) {
        auto* toolbar = new DashboardToolbar(page.get());
        toolbar->setState(state);
        column->addWidget(toolbar);
    }
    return page;
}

namespace {

// The tray menu's items call nothing here.
class NoMenuActions : public MenuActionTarget {
  public:
    // The empty bodies exist to make the class concrete, so that a menu can be built with a target
    // that does nothing when an item is triggered.
    void startRecording() override {}
    void stopRecording() override {}
    void forceStopCurrentRecording() override {}
    void toggleMicrophonePause() override {}
    void disableAutoStopForCurrentMeeting() override {}
    void openDashboard() override {}
    void openTodayFolder() override {}
    void openLogs() override {}
    void openAbout() override {}
    void quit() override {}
};

}  // namespace

std::unique_ptr<QWidget> makeTrayMenuGallery() {
    // Being static, the target outlives the returned page, so a menu that keeps a reference to it
    // never points at a dead object.
    static NoMenuActions actions;
    auto page = makePage(CVDesign::contentBackground());
    auto* row = new QHBoxLayout(page.get());
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(24);
    RecordingSession meeting;
    meeting.jobId = "job";
    meeting.source = "calendar";
    meeting.title = "Weekly sync";
    // A meeting processed with no microphone, and a calendar recording that lost it: each menu
    // drawn in place, its tooltip under it.
    for (const MenuBarContext& context : {MenuBarContext{AppState::processing, std::nullopt, true, true},
                                          MenuBarContext{AppState::recording, meeting, true, true}}) {
        auto* column = new QVBoxLayout;
        // release() gives up the smart pointer's ownership; the setParent call on the next line
        // makes the page the owner, so the two belong together.
        QMenu* menu = MenuBarManager::makeMenu(context, actions).release();
        // A QMenu is normally a popup window of its own. Passing Qt::Widget clears that, so the
        // menu is laid out and painted as an ordinary child of the page.
        menu->setParent(page.get(), Qt::Widget);
        // Qt emits this signal when a menu pops up, which never happens here. Emitting it by hand
        // runs whatever is connected to it before the picture is taken.
        emit menu->aboutToShow();
        column->addWidget(menu);
        auto* tip = new QLabel(MenuBarManager::toolTip(context), page.get());
        column->addWidget(tip);
        // Keeps menu and tooltip at the top when the other column is taller.
        column->addStretch(1);
        row->addLayout(column);
    }
    return page;
}

}  // namespace corvane::screenshots
