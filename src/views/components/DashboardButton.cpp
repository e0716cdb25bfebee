/*
 * Gives derived buttons their cursor, tab focus, guarded action and redraw on enabled changes.
 */
#include "views/components/DashboardButton.hpp"

#include <QEvent>

namespace corvane {

DashboardButton::DashboardButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isEnabled()) emit activated();
    });
}

void DashboardButton::changeEvent(QEvent* event) {
    // A virtual call, so a derived button can recolour its icon here.
    if (event->type() == QEvent::EnabledChange) refresh();
    QAbstractButton::changeEvent(event);
}

}  // namespace corvane
