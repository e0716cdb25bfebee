#include "app/DashboardWindowController.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "app/MenuBarManager.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/SettingsSection.hpp"
#include "views/design/ViewText.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane {

DashboardWindowController::DashboardWindowController(
    std::unique_ptr<DashboardViewModel> viewModel, std::shared_ptr<InAppNotificationStore> notificationStore,
    std::function<void()> onClose)
    : viewModel_(std::move(viewModel)),
      notificationStore_(std::move(notificationStore)),
      onClose_(std::move(onClose)),
      view_(std::make_unique<DashboardView>(*viewModel_, notificationStore_)) {
    QWidget& window = *view_;
    window.setWindowTitle(text("Corvane Dashboard"));
    window.setWindowIcon(QIcon(QPixmap::fromImage(MenuBarManager::makeIconImage(AppState::idle, 4))));
    // The "hide dock icon" setting keeps the window out of the taskbar.
    window.setWindowFlag(Qt::Tool, DockIconController::isDockIconHidden());
    window.setMinimumSize(minimumSize);
    window.resize(contentSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), contentSize);
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.installEventFilter(this);
    auto* quit = new QAction(&window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, [this] {
        if (quit_) quit_();
    });
    window.addAction(quit);
}

DashboardWindowController::~DashboardWindowController() {
    view_->removeEventFilter(this);
    viewModel_->stopRefreshing();
}

QWidget* DashboardWindowController::window() const {
    return view_.get();
}

void DashboardWindowController::show() {
    viewModel_->startRefreshing();
    view_->show();
    view_->raise();
    view_->activateWindow();
}

DashboardPlacement DashboardWindowController::placement() const {
    const DashboardNavigation& navigation = view_->navigation();
    return {view_->geometry(), navigation.selectedPane(), navigation.selectedSettingsCategory()};
}

void DashboardWindowController::restore(const DashboardPlacement& placement) {
    DashboardNavigation& navigation = view_->navigation();
    navigation.setSelectedSettingsCategory(placement.category);
    navigation.selectPane(placement.pane);
    // A screen taken away since keeps the window centred where it opens.
    const bool onAScreen = std::ranges::any_of(QGuiApplication::screens(), [&](const QScreen* screen) {
        return screen->availableGeometry().intersects(placement.geometry);
    });
    if (onAScreen) view_->setGeometry(placement.geometry);
}

void DashboardWindowController::dispose(std::unique_ptr<DashboardWindowController> controller) {
    if (!controller) return;
    dashboard::whenSettled([closing = controller.release()] { closing->deleteLater(); });
}

bool DashboardWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_.get() || event->type() != QEvent::Close) return false;
    if (!closeSettled_ && (settling_ || viewModel_->settings().hasUnsavedSettings())) {
        // Closing drops the working copy: the user decides about it first. Settled at once
        // (Discard), this close goes on; settled by a save, the window closes once it is stored
        // (a close from inside this one would be ignored).
        auto deciding = std::make_shared<bool>(true);
        bool closeNow = false;
        QPointer<QWidget> window = view_.get();
        settleUnsavedSettings([this, window, deciding, &closeNow] {
            if (*deciding) {
                closeNow = true;
                return;
            }
            if (window) closeWithoutAsking();
        });
        *deciding = false;
        if (!closeNow) {
            event->ignore();
            return true;
        }
    }
    if (event->isAccepted()) windowWillClose();
    return false;
}

std::unique_ptr<QMessageBox> DashboardWindowController::unsavedSettingsQuestion(QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setText(text("Save the changes to the settings?"));
    box->setInformativeText(text("Changes that are not saved are lost."));
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Save);
    return box;
}

DashboardWindowController::UnsavedSettingsChoice DashboardWindowController::askAboutUnsavedSettings(
    QWidget* parent) {
    switch (unsavedSettingsQuestion(parent)->exec()) {
        case QMessageBox::Save:
            return UnsavedSettingsChoice::save;
        case QMessageBox::Discard:
            return UnsavedSettingsChoice::discard;
        default:
            return UnsavedSettingsChoice::cancel;
    }
}

void DashboardWindowController::settleUnsavedSettings(std::function<void()> proceed) {
    SettingsSection& settings = viewModel_->settings();
    // A save asked for here is still running: asking again could only start it twice.
    if (settling_) return;
    if (!settings.hasUnsavedSettings() && !settings.isSavingSettings()) {
        proceed();
        return;
    }
    switch (question_ ? question_(view_.get()) : UnsavedSettingsChoice::cancel) {
        case UnsavedSettingsChoice::cancel:
            return;
        case UnsavedSettingsChoice::discard:
            proceed();
            return;
        case UnsavedSettingsChoice::save:
            break;
    }
    // A calendar set-up that is not finished refuses the save at once: its tab comes first, so
    // that the refusal lands beside the fields it names (a tab change clears the status line).
    if (settings.calendarSetupMessage()) showSettings(SettingsCategory::calendar);
    settings.saveSettings();
    settling_ = true;
    auto waiting = std::make_shared<QMetaObject::Connection>();
    const auto landed = [this, &settings, waiting, proceed = std::move(proceed)] {
        if (settings.isSavingSettings()) return;
        QObject::disconnect(*waiting);
        settling_ = false;
        if (!settings.hasUnsavedSettings()) {
            proceed();
            return;
        }
        // A refused or failed save keeps the window and shows why, wherever the question came
        // from (the tray's Quit may find the window behind others or on another pane).
        showSettings(std::nullopt);
    };
    *waiting = connect(&settings, &SettingsPageModel::changed, this, landed);
    // Refused before it started (the calendar set-up is incomplete): nothing to wait for.
    landed();
}

void DashboardWindowController::closeWithoutAsking() {
    closeSettled_ = true;
    view_->close();
    closeSettled_ = false;
}

void DashboardWindowController::showSettings(std::optional<SettingsCategory> category) {
    DashboardNavigation& navigation = view_->navigation();
    navigation.selectPane(DashboardPane::settings);
    if (category) navigation.setSelectedSettingsCategory(*category);
    show();
}

void DashboardWindowController::windowWillClose() {
    viewModel_->stopRefreshing();
    if (onClose_) onClose_();
}

}  // namespace corvane
