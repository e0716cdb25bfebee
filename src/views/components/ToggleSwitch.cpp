/*
 * Draws a checkable button as a pill whose fill and knob position both come from isChecked(), at
 * the fixed size given by sizeHint().
 */
#include "views/components/ToggleSwitch.hpp"

#include <QPainter>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"

namespace corvane {

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = isChecked() ? CVDesign::accent() : CVDesign::black(0.16);
    // Disabled halves the opacity, so the off track goes from 0.16 to 0.08.
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
    RoundedBox::paint(painter, track, track.height() / 2, fill);
    const qreal knob = track.height() - 4;
    // At 38 by 22 the track runs from 1 to 37 and the knob is 16 wide, so its left edge is at 19
    // when on and 3 when off.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(CVDesign::black(0.12), 0.5));
    painter.setBrush(CVDesign::white());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace corvane
