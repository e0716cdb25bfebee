/*
 * Draws a square toolbar button that shows only an icon. The icon is coloured in advance, so a new
 * symbol, role or enabled state goes through refreshIcon, while the box takes its colours at each
 * paint. Clicks leave as activated, and only while the button is enabled.
 */
#include "views/ToolbarIconButtonView.hpp"

#include <QEvent>
#include <QPainter>

#include "views/CVDesign.hpp"
#include "views/RoundedBox.hpp"
#include "views/SymbolIcons.hpp"
#include "views/ToolbarTextButton.hpp"

namespace corvane {

ToolbarIconButtonView::ToolbarIconButtonView(const QString& title, std::string systemImage, const QString& help,
                                             ToolbarButtonRole role, bool enabled, QWidget* parent)
    : QAbstractButton(parent), systemImage_(std::move(systemImage)), role_(role) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not take the focus from another widget.
    setFocusPolicy(Qt::TabFocus);
    setTitle(title);
    setHelp(help);
    setEnabled(enabled);
    // Checked again at the click: a button disabled since the press never runs its action.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isEnabled()) emit activated();
    });
    // setEnabled sends no change event when the state stays the same, so the first icon has to be
    // made here.
    refreshIcon();
}

// The title is not painted; it serves only as the accessible name.
void ToolbarIconButtonView::setTitle(const QString& title) {
    setAccessibleName(title);
}

void ToolbarIconButtonView::setSystemImage(std::string systemImage) {
    systemImage_ = std::move(systemImage);
    refreshIcon();
}

void ToolbarIconButtonView::setHelp(const QString& help) {
    setToolTip(help);
}

void ToolbarIconButtonView::setRole(ToolbarButtonRole role) {
    role_ = role;
    refreshIcon();
}

void ToolbarIconButtonView::setButtonEnabled(bool enabled) {
    setEnabled(enabled);
}

// The same colours as the toolbar's text buttons of the role.
QColor ToolbarIconButtonView::foregroundColor() const {
    return ToolbarTextButton::foreground(role_, isEnabled());
}

QColor ToolbarIconButtonView::backgroundColor() const {
    return ToolbarTextButton::background(role_, isEnabled());
}

QColor ToolbarIconButtonView::borderColor() const {
    return isEnabled() ? CVDesign::hairline() : QColor(Qt::transparent);
}

// Only an enabled plain button gets a width of 1. Other roles get 0, although borderColor still
// returns the hairline for them while enabled.
qreal ToolbarIconButtonView::borderWidth() const {
    return isEnabled() && role_ == ToolbarButtonRole::plain ? 1 : 0;
}

void ToolbarIconButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RoundedBox::paint(painter, QRectF(rect()), 8, backgroundColor(), borderColor(), borderWidth());
    const QRect iconRect((width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide);
    icon().paint(&painter, iconRect);
}

void ToolbarIconButtonView::changeEvent(QEvent* event) {
    // The event also comes when a parent is disabled or enabled, so the icon follows that too.
    if (event->type() == QEvent::EnabledChange) refreshIcon();
    QAbstractButton::changeEvent(event);
}

void ToolbarIconButtonView::refreshIcon() {
    SymbolIcons::apply(*this, systemImage_, foregroundColor(), iconSide);
    // The box must be repainted as well, as its colours depend on the role and enabled state.
    update();
}

}  // namespace corvane
