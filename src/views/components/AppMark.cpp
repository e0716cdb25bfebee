/*
 * Paints the application's mark at any size, either with a caller's painter or into a new
 * transparent pixmap.
 */
#include "views/components/AppMark.hpp"

#include <QPainter>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"

namespace corvane {

// Only the width sets the scale: a square 64 wide gives 2, so corner 16 and dot radius 14.
void AppMark::paint(QPainter& painter, const QRectF& square) {
    // The proportions of the sidebar's 32-point mark: corner 8, dot radius 7.
    const qreal scale = square.width() / 32.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    RoundedBox::paint(painter, square, 8 * scale, CVDesign::accent());
    painter.setBrush(CVDesign::white());
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(square.center(), 7 * scale, 7 * scale);
    painter.restore();
}

QPixmap AppMark::pixmap(int side, qreal devicePixelRatio) {
    // 32 points at ratio 2 make 64 pixels, still painted in 32-point coordinates.
    QPixmap picture(QSize(side, side) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(painter, QRectF(0, 0, side, side));
    return picture;
}

}  // namespace corvane
