/*
 * Tints the symbol once, when the badge is built, then on each repaint fills an ellipse over the
 * whole widget and draws the ready icon in its middle.
 */
#include "views/components/IconBadge.hpp"

#include <QPainter>

#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"

namespace corvane {

IconBadge::IconBadge(std::string systemImage, const QColor& foreground, const QColor& background, int size,
                     QWidget* parent)
    : QWidget(parent), systemImage_(std::move(systemImage)), background_(background) {
    // Must come before iconSide(), which works from width().
    setFixedSize(size, size);
    icon_ = SymbolIcons::tinted(systemImage_, foreground, iconSide());
    setProperty(SymbolIcons::symbolProperty, QString::fromStdString(systemImage_));
    setProperty(SymbolIcons::colorProperty, foreground);
}

int IconBadge::iconSide() const {
    // A glyph of the badge's icon font is about as high as its pixel size.
    return CVTypography::icon(width()).pixelSize();
}

void IconBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawEllipse(QRectF(rect()));
    const int side = iconSide();
    // Integer division puts an odd spare pixel right and below: a symbol of 13 in a badge of 28
    // starts at 7 and leaves 8.
    icon_.paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
}

}  // namespace corvane
