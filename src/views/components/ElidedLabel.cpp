#include "views/components/ElidedLabel.hpp"

#include <QPainter>
#include <algorithm>

namespace corvane {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                         QWidget* parent)
    : QWidget(parent), text_(text), color_(color), mode_(mode) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().height());
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ElidedLabel::setMinimumScale(double scale) {
    minimumScale_ = std::clamp(scale, 0.5, 1.0);
    update();
}

QFont ElidedLabel::shownFont() const {
    QFont shown = font();
    if (minimumScale_ >= 1.0 || TextFit::width(fontMetrics(), text_) <= width()) return shown;
    // A step at a time (a pixel, or half a point) down to the least size: the first that holds the
    // whole text, else the least.
    const bool pixels = font().pixelSize() > 0;
    const double full = pixels ? font().pixelSize() : font().pointSizeF();
    const double step = pixels ? 1.0 : 0.5;
    for (double size = full - step; size >= full * minimumScale_ - 1e-6; size -= step) {
        if (pixels) {
            shown.setPixelSize(int(size));
        } else {
            shown.setPointSizeF(size);
        }
        if (TextFit::width(QFontMetrics(shown), text_) <= width()) break;
    }
    return shown;
}

QString ElidedLabel::displayedText() const {
    return TextFit::elided(QFontMetrics(shownFont()), text_, mode_, width());
}

QSize ElidedLabel::sizeHint() const {
    return {TextFit::width(fontMetrics(), text_), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(shownFont());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

}  // namespace corvane
