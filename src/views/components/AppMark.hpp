#pragma once
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace corvane {

// The product's mark: an orange rounded square with a white recording dot. The sidebar's logo
// and the About window draw it.
struct AppMark {
    AppMark() = delete;

    static void paint(QPainter& painter, const QRectF& square);
    // The mark alone, `side` points square at `devicePixelRatio` pixels per point.
    static QPixmap pixmap(int side, qreal devicePixelRatio = 1.0);
};

}  // namespace corvane
