/*
 * Paints a square button from three inputs: a symbol name, a role and the enabled state. Fill and
 * text colours come from ToolbarTextButton, so both kinds of button match. The setters for symbol
 * and role end in refresh(), which prepares the tinted icon that paintEvent() then draws over the
 * rounded background.
 */
#include "views/components/ToolbarIconButtonView.hpp"

#include <QPainter>

#include "views/components/RoundedBox.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/SymbolIcons.hpp"

namespace corvane {

ToolbarIconButtonView::ToolbarIconButtonView(const QString& title, std::string systemImage,
                                             const QString& help, ToolbarButtonRole role, bool enabled,
                                             QWidget* parent)
    : DashboardButton(parent), systemImage_(std::move(systemImage)), role_(role) {
    setFixedSize(side, side);
    setTitle(title);
    setHelp(help);
    setEnabled(enabled);
    // Comes last because the icon's colour depends on both the role and the enabled state set
    // above.
    refresh();
}

void ToolbarIconButtonView::setTitle(const QString& title) {
    setAccessibleName(title);
}

void ToolbarIconButtonView::setSystemImage(std::string systemImage) {
    systemImage_ = std::move(systemImage);
    refresh();
}

void ToolbarIconButtonView::setHelp(const QString& help) {
    setToolTip(help);
}

void ToolbarIconButtonView::setRole(ToolbarButtonRole role) {
    role_ = role;
    refresh();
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

qreal ToolbarIconButtonView::borderWidth() const {
    // Only an enabled plain button has an outline; the filled roles get width 0 even though
    // borderColor() still returns the hairline for them.
    return isEnabled() && role_ == ToolbarButtonRole::plain ? 1 : 0;
}

void ToolbarIconButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RoundedBox::paint(painter, QRectF(rect()), 8, backgroundColor(), borderColor(), borderWidth());
    // Centres the icon: (34 - 16) / 2 leaves 9 on each side.
    const QRect iconRect((width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide);
    icon().paint(&painter, iconRect);
}

void ToolbarIconButtonView::refresh() {
    // The colour goes into the icon here, not at paint time, so a new symbol or role shows in it
    // only after this call.
    SymbolIcons::apply(*this, systemImage_, foregroundColor(), iconSide);
    update();
}

}  // namespace corvane
