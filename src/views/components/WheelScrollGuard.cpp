#include "views/components/WheelScrollGuard.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

#include "views/components/ApplicationFilter.hpp"

namespace corvane {
namespace {

// The value control a widget belongs to: the widget itself, or the control whose part it is (a
// spin box's line edit). A scroll bar is a slider too, but the wheel is its own purpose.
QWidget* valueControl(QWidget* widget) {
    for (QWidget* at = widget; at != nullptr && !at->isWindow(); at = at->parentWidget()) {
        if (qobject_cast<QScrollBar*>(at) != nullptr) return nullptr;
        if (qobject_cast<QComboBox*>(at) != nullptr || qobject_cast<QAbstractSpinBox*>(at) != nullptr ||
            qobject_cast<QAbstractSlider*>(at) != nullptr)
            return at;
    }
    return nullptr;
}

QAbstractScrollArea* scrollingPane(const QWidget& widget) {
    for (QWidget* at = widget.parentWidget(); at != nullptr; at = at->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) return area;
        if (at->isWindow()) break;
    }
    return nullptr;
}

}  // namespace

void WheelScrollGuard::install() {
    installApplicationFilterOnce<WheelScrollGuard>(
        [](QObject* application) { return new WheelScrollGuard(application); });
}

bool WheelScrollGuard::passesWheelOn(const QWidget& widget) {
    return !widget.hasFocus() && scrollingPane(widget) != nullptr;
}

bool WheelScrollGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Polish) {
        // A wheel that passes by must not take the focus either.
        if (valueControl(widget) == widget && widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel) return false;
    QWidget* control = valueControl(widget);
    if (control == nullptr || control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()))
        return false;
    QAbstractScrollArea* pane = scrollingPane(*control);
    if (pane == nullptr) return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = pane->viewport();
    const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
    QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                       wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                       wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &passed);
    return true;
}

}  // namespace corvane
