/*
 * Shows the application state and the tray menu's actions as push buttons in a window. The
 * constructor lays out a label and an empty button column. Each update() makes a new menu for the
 * context and rebuilds the buttons from its actions.
 */
#include "app/ShellWindow.hpp"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/MenuBarManager.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "core/localization/Localized.hpp"

namespace corvane {

ShellWindow::ShellWindow() {
    setWindowTitle(QStringLiteral("Corvane"));
    setWindowIcon(QIcon(QPixmap::fromImage(MenuBarManager::makeIconImage(AppState::idle, 4))));
    // The "hide dock icon" setting keeps the window out of the taskbar.
    setWindowFlag(Qt::Tool, DockIconController::isDockIconHidden());
    auto* layout = new QVBoxLayout(this);
    stateLabel_ = new QLabel(this);
    stateLabel_->setTextFormat(Qt::PlainText);
    layout->addWidget(stateLabel_);
    buttons_ = new QVBoxLayout();
    layout->addLayout(buttons_);
    layout->addStretch();
    setMinimumWidth(320);
}

ShellWindow::~ShellWindow() = default;

void ShellWindow::update(const MenuBarContext& context, MenuActionTarget& target) {
    stateLabel_->setText(MenuBarManager::accessibilityDescription(context.appState));
    // Taking an item out of the layout leaves its widget alive, so both are deleted.
    while (QLayoutItem* item = buttons_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto menu = MenuBarManager::makeMenu(context, target);
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        auto* button = new QPushButton(action->icon(), action->text(), this);
        button->setEnabled(action->isEnabled());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        buttons_->addWidget(button);
    }
    if (menu_) menu_.release()->deleteLater();
    // The buttons trigger actions this menu owns, so it must be kept while they are shown.
    menu_ = std::move(menu);
}

}  // namespace corvane
