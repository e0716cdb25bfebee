/*
 * Draws text that may be too wide for its widget. It first tries one line at full size, then
 * smaller sizes down to the minimum scale. If that fails, the text is wrapped when several lines
 * are allowed, and otherwise elided. wrappedLines makes that choice for painting, height and
 * displayedText alike.
 */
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
    fitHeight();
    updateGeometry();
    update();
}

void ElidedLabel::setMaximumLines(int lines) {
    // Zero or a negative count means one line.
    maximumLines_ = std::max(1, lines);
    fitHeight();
    update();
}

std::optional<QString> ElidedLabel::wrappedLines() const {
    // shownFont has already shrunk the text as far as allowed, so wrapping starts only when even
    // that size is too wide for one line.
    if (maximumLines_ <= 1 || TextFit::width(QFontMetrics(shownFont()), text_) <= width())
        return std::nullopt;
    return TextFit::wrapped(wrappedFont(), text_, width(), maximumLines_);
}

QFont ElidedLabel::wrappedFont() const {
    // The label's own size where the lines hold the text, else a step at a time down to the
    // least, as on one line.
    QFont shown = font();
    // pixelSize() is -1 for a font set in points, so the size is stepped in the unit the font
    // uses.
    const bool pixels = font().pixelSize() > 0;
    const double full = pixels ? font().pixelSize() : font().pointSizeF();
    const double step = pixels ? 1.0 : 0.5;
    // At 12 points and scale 0.9 the floor is 10.8, so 12, 11.5 and 11 are tried. The 1e-6 keeps
    // rounding from skipping a size equal to the floor.
    for (double size = full; size >= full * minimumScale_ - 1e-6; size -= step) {
        if (pixels) {
            shown.setPixelSize(int(size));
        } else {
            shown.setPointSizeF(size);
        }
        // A closing ellipsis is taken as the sign that the lines did not hold the text.
        if (!TextFit::wrapped(shown, text_, width(), maximumLines_).endsWith(QChar(0x2026))) break;
    }
    return shown;
}

void ElidedLabel::fitHeight() {
    const auto lines = wrappedLines();
    const int count = lines ? int(lines->count(QLatin1Char('\n'))) + 1 : 1;
    // Measured with the label's full-size font, even when the text is drawn smaller.
    const int height = count == 1 ? fontMetrics().height() : count * fontMetrics().lineSpacing();
    // This also runs from resizeEvent, so the height is set only when it differs, avoiding
    // needless layout passes.
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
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
    // Full size has already failed, so this starts one step below. If no step is allowed, as at 10
    // points and scale 0.97, the full size stays and the text is elided.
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
    // Wrapped lines are joined with spaces, so callers get the visible text without breaks.
    if (const auto lines = wrappedLines())
        return QString(*lines).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return TextFit::elided(QFontMetrics(shownFont()), text_, mode_, width());
}

QSize ElidedLabel::sizeHint() const {
    return {TextFit::width(fontMetrics(), text_), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // Zero width lets a layout squeeze the label below its text, which is when shrinking and
    // cutting apply.
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    if (const auto lines = wrappedLines()) {
        // Must be the font the lines were broken for; another size could overrun the width.
        painter.setFont(wrappedFont());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, *lines);
        return;
    }
    painter.setFont(shownFont());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

}  // namespace corvane
