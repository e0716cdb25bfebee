/*
 * Draws a small bordered button with a centred icon. The icon's colour is fixed in refresh(),
 * which the base class calls when the enabled state changes, while the bezel is drawn afresh at
 * each paint and darkens when pressed.
 */
#include "views/components/CompactActionButton.hpp"

#include <QPainter>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/SymbolIcons.hpp"

namespace corvane {
namespace {

// The mini bordered bezel around the 18 by 16 label.
constexpr int kBezelX = 4;
constexpr int kBezelY = 2;

}  // namespace

CompactActionButton::CompactActionButton(const QString& title, std::string systemImage, bool enabled,
                                         Role role, QWidget* parent)
    : DashboardButton(parent), systemImage_(std::move(systemImage)), role_(role) {
    setFixedSize(sizeHint());
    setToolTip(title);
    setAccessibleName(title);
    setEnabled(enabled);
    // Needed for a button created enabled, as setEnabled then changes nothing and triggers no
    // refresh.
    refresh();
}

QSize CompactActionButton::sizeHint() const {
    // 18 + 2 * 4 by 16 + 2 * 2 gives 26 by 20, which the constructor makes the fixed size.
    return {labelWidth + 2 * kBezelX, labelHeight + 2 * kBezelY};
}

QColor CompactActionButton::foregroundColor() const {
    // Checked before the role, so a disabled destructive button is not red.
    if (!isEnabled()) return CVDesign::disabledText();
    return role_ == Role::destructive ? CVDesign::red() : CVDesign::primaryText();
}

void CompactActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor fill = isDown() ? CVDesign::black(0.06) : CVDesign::controlBackground();
    RoundedBox::paint(painter, QRectF(rect()), 5, fill, CVDesign::black(0.16), 1);
    const QRect iconRect((width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide);
    icon().paint(&painter, iconRect);
}

void CompactActionButton::refresh() {
    SymbolIcons::apply(*this, systemImage_, foregroundColor(), iconSide);
    update();
}

}  // namespace corvane
