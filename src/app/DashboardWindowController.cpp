#include "app/DashboardWindowController.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "app/MenuBarManager.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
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

void DashboardWindowController::dispose(std::unique_ptr<DashboardWindowController> controller) {
    if (!controller) return;
    dashboard::whenSettled([closing = controller.release()] { closing->deleteLater(); });
}

bool DashboardWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_.get() && event->type() == QEvent::Close && event->isAccepted()) windowWillClose();
    return false;
}

void DashboardWindowController::windowWillClose() {
    viewModel_->stopRefreshing();
    if (onClose_) onClose_();
}

}  // namespace corvane
