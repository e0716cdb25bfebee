/*
 * Chooses the highlighted action afresh each time the menu is about to show, so changes to its
 * items since the last opening count.
 */
#include "views/components/MenuCurrentItem.hpp"

#include <QAction>
#include <QMenu>

namespace corvane {

namespace {

bool choosable(const QAction* action) {
    return action != nullptr && action->isEnabled() && action->isVisible() && !action->isSeparator();
}

}  // namespace

void highlightCurrentItemOnOpen(QMenu& menu, std::function<QAction*()> current) {
    // The menu is also the connection's context, so the captured reference is not used after the
    // menu is gone.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu, current = std::move(current)] {
        QAction* highlighted = current ? current() : nullptr;
        // A named item that is disabled, hidden or a separator is passed over like null.
        if (!choosable(highlighted)) {
            highlighted = nullptr;
            for (QAction* action : menu.actions())
                if (choosable(action)) {
                    highlighted = action;
                    break;
                }
        }
        if (highlighted != nullptr) menu.setActiveAction(highlighted);
    });
}

}  // namespace corvane
