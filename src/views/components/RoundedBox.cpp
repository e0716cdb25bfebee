#include "views/components/RoundedBox.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace corvane {

RoundedBox::RoundedBox(QWidget* parent) : QWidget(parent) {}

void RoundedBox::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void RoundedBox::setOutline(const QColor& color, qreal width) {
    outline_ = color;
    outlineWidth_ = width;
    update();
}

void RoundedBox::setRadius(qreal radius) {
    radius_ = radius;
    update();
}

void RoundedBox::paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                       const QColor& outline, qreal outlineWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    if (outlineWidth > 0 && outline.alpha() > 0) {
        const qreal inset = outlineWidth / 2;
        QPainterPath border;
        border.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
        painter.strokePath(border, QPen(outline, outlineWidth));
    }
    painter.restore();
}

void RoundedBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A repaint wholly inside the straight part (a meter or a label of a card that changed) is
    // that part of the fill, the same pixels a plain rectangle gives: the rounded outline would be
    // rasterised whole only to be clipped away. Kept to whole device pixels, where both agree.
    const int inset = int(std::ceil(std::max(radius_, outlineWidth_))) + 1;
    const qreal ratio = devicePixelRatioF();
    if (ratio == std::floor(ratio) && rect().adjusted(inset, inset, -inset, -inset).contains(event->rect())) {
        painter.fillRect(event->rect(), fill_);
        return;
    }
    paint(painter, QRectF(rect()), radius_, fill_, outline_, outlineWidth_);
}

}  // namespace corvane
