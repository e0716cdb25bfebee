#include "views/components/RoundedBox.hpp"

#include <QPainter>
#include <QPainterPath>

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

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), radius_, fill_, outline_, outlineWidth_);
}

}  // namespace corvane
