#include "views/components/KeyboardFocus.hpp"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QWidget>

#include "views/components/ApplicationFilter.hpp"
#include "views/components/ToggleSwitch.hpp"

namespace corvane {
namespace {

KeyboardFocus* installedFilter() {
    return qApp == nullptr ? nullptr : qApp->findChild<KeyboardFocus*>(QString(), Qt::FindDirectChildrenOnly);
}

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && !key.isAutoRepeat() &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A button that acts when pressed; a check box, radio button or switch only changes a value, and
// Return there is left to the dialog (its default button).
QAbstractButton* actingButton(QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button == nullptr || qobject_cast<QCheckBox*>(button) != nullptr ||
        qobject_cast<QRadioButton*>(button) != nullptr || qobject_cast<ToggleSwitch*>(button) != nullptr)
        return nullptr;
    return button;
}

// A control whose keys type text.
bool typesText(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
    return false;
}

}  // namespace

void KeyboardFocus::install() {
    installApplicationFilterOnce<KeyboardFocus>(
        [](QObject* application) { return new KeyboardFocus(application); });
}

bool KeyboardFocus::keepsFocusIn(const QWidget& container) {
    QWidget* focused = container.focusWidget();
    // Qt has turned the widget off and not yet said so (EnabledChange comes after it moves the
    // focus); a widget turned off by its parent loses the focus without asking here.
    const KeyboardFocus* filter = installedFilter();
    return filter != nullptr && focused != nullptr && !focused->isEnabled() && focused->isVisible() &&
           filter->settledOff_ != focused;
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            QAbstractButton* button = actingButton(watched);
            if (button == nullptr || !isReturn(*key) || button != QApplication::focusWidget() ||
                !button->isEnabled())
                return false;
            button->click();
            return true;
        }
        case QEvent::MouseButtonPress: {
            // A button that takes no focus by a click (the toolbar's, a row's) still ends the
            // typing in a field: its surroundings take the focus, where keys change nothing, so
            // the text typed next goes into no title until the user goes back into one.
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button == nullptr || !button->isEnabled() || (button->focusPolicy() & Qt::ClickFocus) ||
                button->parentWidget() == nullptr)
                return false;
            QWidget* focused = button->window()->focusWidget();
            if (focused != nullptr && focused->hasFocus() && typesText(focused))
                button->parentWidget()->setFocus(Qt::MouseFocusReason);
            return false;
        }
        case QEvent::EnabledChange: {
            if (!watched->isWidgetType()) return false;
            auto* widget = static_cast<QWidget*>(watched);
            if (!widget->isEnabled() && widget->window()->focusWidget() == widget) {
                settledOff_ = widget;
            } else if (widget->isEnabled() && settledOff_ == widget) {
                settledOff_ = nullptr;
            }
            return false;
        }
        default:
            return false;
    }
}

}  // namespace corvane
