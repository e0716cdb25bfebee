/*
 * Builds the dashboard's widgets once, then keeps them in step with state held elsewhere. A change
 * in the navigation, the notification feed or a section of the view model leads to a full new
 * snapshot, `sidebarState()` or `toolbarState()`, which is handed to the widget that draws it.
 * Requests go the other way: signals of the sidebar and toolbar end in the navigation or in the
 * view model's operations. The constructor first makes the widgets, then sets the pane maker,
 * connects the signals and finally fills the window, since `showSelectedPane()` uses all of these.
 */
#include "views/window/DashboardView.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardStatusLabels.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/NotificationFeed.hpp"
#include "views/components/FocusRing.hpp"
#include "views/components/KeyboardFocus.hpp"
#include "views/components/MessageBoxWidth.hpp"
#include "views/components/WheelScrollGuard.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/window/DashboardContentArea.hpp"
#include "views/window/DashboardPaneContext.hpp"
#include "views/window/DashboardPaneViews.hpp"
#include "views/window/DashboardSidebar.hpp"
#include "views/window/DashboardToolbar.hpp"
#include "views/window/SidebarState.hpp"
#include "views/window/ToolbarState.hpp"

namespace corvane {

// The view model is held by reference and has to outlive the view, while the notification store is
// shared. Navigation and feed are made in the initializer list because the pane maker and the
// connections below dereference them.
DashboardView::DashboardView(DashboardViewModel& viewModel,
                             std::shared_ptr<InAppNotificationStore> notificationStore, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      notificationStore_(std::move(notificationStore)),
      navigation_(new DashboardNavigation(notificationStore_, DashboardPane::status,
                                          SettingsCategory::summary, false, this)),
      feed_(new NotificationFeed(notificationStore_, this)) {
    setAccessibleName(text("Corvane Dashboard"));
    // All four serve every window of the application, its dialogs included.
    WheelScrollGuard::install();
    FocusRing::install();
    KeyboardFocus::install();
    MessageBoxWidth::install();
    setMinimumSize(minimumWidth, minimumHeight);
    // A plain child widget does not paint its window colour by itself; without this flag the
    // palette colour set next would not show. The right-hand column and the divider need it for
    // the same reason.
    setAutoFillBackground(true);
    ViewStyle::setColor(*this, QPalette::Window, CVDesign::chromeBackground());
    // Controls take the accent as their tint.
    ViewStyle::setColor(*this, QPalette::Highlight, CVDesign::accent());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new DashboardSidebar(this);
    // The sidebar keeps its width; the right-hand side gives way when the window narrows.
    sidebar_->setFixedWidth(DashboardSidebar::columnWidth);
    row->addWidget(sidebar_);

    detail_ = new QWidget(this);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setAutoFillBackground(true);
    ViewStyle::setColor(*detail_, QPalette::Window, CVDesign::contentBackground());
    auto* column = new QVBoxLayout(detail_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new DashboardToolbar(detail_);
    column->addWidget(toolbar_);
    divider_ = new QWidget(detail_);
    divider_->setObjectName(QStringLiteral("toolbarDivider"));
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    ViewStyle::setColor(*divider_, QPalette::Window, CVDesign::hairline());
    column->addWidget(divider_);
    content_ = new DashboardContentArea(detail_);
    // Stretch 1 gives the content the height that the toolbar and the 1-pixel divider leave. The
    // right-hand column gets its width in the same way from the row, beside the fixed sidebar.
    column->addWidget(content_, 1);
    row->addWidget(detail_, 1);

    // Has to be set before `showSelectedPane()` asks the content area for its first pane. The
    // context refers to the view model, the navigation, the feed and the content area, so the
    // maker must not be called once any of them is gone.
    content_->setPaneMaker([context = DashboardPaneContext{viewModel_, *navigation_, *feed_, *content_}](
                               DashboardPane pane) { return makeDashboardPaneView(pane, context); });

    connect(navigation_, &DashboardNavigation::selectedPaneChanged, this, &DashboardView::showSelectedPane);
    // Marking comes before the sidebar's update, so that the unread count read by `sidebarState()`
    // already reflects what was just marked as read.
    connect(feed_, &NotificationFeed::changed, this, [this] {
        navigation_->markNotificationsAsReadIfNeeded();
        updateSidebar();
    });
    // Update checks appear in the sidebar's state alone, activity and permissions in the toolbar's
    // alone, so each section refreshes just the widget that depends on it. A field added to either
    // state needs its source connected here too.
    connect(&viewModel_.updates(), &DashboardUpdateSection::changed, this, &DashboardView::updateSidebar);
    connect(&viewModel_.activity(), &DashboardActivitySection::changed, this, &DashboardView::updateToolbar);
    connect(&viewModel_.permissions(), &DashboardPermissionsSection::changed, this,
            &DashboardView::updateToolbar);

    connect(sidebar_, &DashboardSidebar::paneSelected, navigation_, &DashboardNavigation::selectPane);
    connect(sidebar_, &DashboardSidebar::checkForUpdatesRequested, &viewModel_,
            [this] { viewModel_.checkForUpdates(true); });
    connect(sidebar_, &DashboardSidebar::downloadUpdateRequested, &viewModel_,
            &DashboardViewModel::openAvailableUpdateDownload);
    connect(toolbar_, &DashboardToolbar::paneSelected, navigation_, &DashboardNavigation::selectPane);
    connect(toolbar_, &DashboardToolbar::startRecordingRequested, &viewModel_,
            &DashboardViewModel::startRecording);
    connect(toolbar_, &DashboardToolbar::stopRecordingRequested, &viewModel_,
            &DashboardViewModel::stopRecording);
    connect(toolbar_, &DashboardToolbar::toggleMicrophonePauseRequested, &viewModel_,
            &DashboardViewModel::toggleMicrophonePause);
    connect(toolbar_, &DashboardToolbar::forceStopRecordingRequested, &viewModel_,
            &DashboardViewModel::forceStopRecording);
    connect(toolbar_, &DashboardToolbar::recheckRequested, &viewModel_,
            &DashboardViewModel::recheckPermissions);

    // The signals report later changes only, so the first pane, sidebar and toolbar are filled by
    // a direct call. The same holds for notifications that were in the store before the window
    // opened.
    showSelectedPane();
    navigation_->markNotificationsAsReadIfNeeded();
}

DashboardView::~DashboardView() = default;

// Starts from a default state at every call, so a value that has gone, such as an old update
// message, cannot linger from the previous snapshot.
SidebarState DashboardView::sidebarState() const {
    SidebarState state;
    state.selectedPane = navigation_->selectedPane();
    state.unreadCount = notificationStore_->unreadCount();
    const DashboardUpdateSection& updates = viewModel_.updates();
    state.isCheckingForUpdates = updates.isCheckingForUpdates();
    const StatusLine& message = updates.updateCheckMessage();
    // Without a text the optional stays empty, which the sidebar can tell apart from a message
    // that is there.
    if (message.text) state.updateCheckMessage = fromUtf8(*message.text);
    state.updateCheckMessageIsError = message.isError;
    state.hasAvailableUpdate = updates.availableUpdate().has_value();
    return state;
}

ToolbarState DashboardView::toolbarState() const {
    ToolbarState state;
    state.selectedPane = navigation_->selectedPane();
    state.needsPermissionSetup = viewModel_.needsPermissionSetup();
    state.lacksPermissionsToRecord = viewModel_.lacksPermissionsToRecord();
    const auto missing = viewModel_.permissions().missingRequiredPermissions();
    // Looks at the first missing permission alone, and the emptiness check has to come first
    // because `front()` on an empty list is undefined. A denied microphone at the front sets the
    // flag; one that is merely undetermined does not.
    state.microphoneNotFound = !missing.empty() && missing.front().id == "microphone" &&
                               missing.front().rawStatus == PermissionService::PermissionStatus::denied;
    const DashboardActivitySection& activity = viewModel_.activity();
    state.microphoneWithoutAudio = activity.microphoneWithoutAudio();
    state.systemAudioWithoutAudio = activity.systemAudioWithoutAudio();
    if (const auto& current = activity.currentActivity()) {
        // Beside a meeting processed, a start under way, or a refused start's reason, stands
        // alone: the pill and the meeting's card keep its stage, and both would not fit the
        // subtitle's two lines.
        const auto& failure = activity.startFailure();
        // A start under way wins over everything. Next comes the reason of a refused start, but
        // only while the effective state is processing; in the error state the ordinary summary is
        // used instead, built from status, stage and note.
        state.activitySummary = fromUtf8(
            activity.isStartingRecording() ? DashboardStatusLabels::label(CurrentActivity::startingStage)
            : failure && viewModel_.effectiveAppState() == AppState::processing
                ? *failure
                : DashboardStatusLabels::summaryText(current->status, current->stage, activity.statusNote()));
        // Taken from the current activity even when the text above was replaced. With no activity
        // the summary stays absent and the duration 0.
        state.activityDuration = current->duration;
    }
    state.effectiveAppState = viewModel_.effectiveAppState();
    state.canStartRecording = viewModel_.canStartRecording();
    state.isStartingRecording = activity.isStartingRecording();
    state.isStoppingRecording = activity.isStoppingRecording();
    state.isMicrophonePaused = activity.isMicrophonePaused();
    state.isRecheckingPermissions = viewModel_.permissions().isRecheckingPermissions();
    return state;
}

// Qt calls this for Tab and Shift+Tab. Returning true tells it that the move has been dealt with,
// so the focus stays where it is.
bool DashboardView::focusNextPrevChild(bool next) {
    // A control that has just turned itself off keeps the focus.
    if (KeyboardFocus::keepsFocusIn(*this)) return true;
    return QWidget::focusNextPrevChild(next);
}

// Serves both the first display and every later change of pane. The toolbar is given its state
// even while hidden, so it is current when a pane that shows it is selected again.
void DashboardView::showSelectedPane() {
    const DashboardPane pane = navigation_->selectedPane();
    const bool withToolbar = pane != DashboardPane::settings && pane != DashboardPane::logs;
    toolbar_->setVisible(withToolbar);
    divider_->setVisible(withToolbar);
    content_->showPane(pane);
    updateSidebar();
    updateToolbar();
}

void DashboardView::updateSidebar() {
    sidebar_->setState(sidebarState());
}

void DashboardView::updateToolbar() {
    toolbar_->setState(toolbarState());
}

}  // namespace corvane
