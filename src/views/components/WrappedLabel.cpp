/*
 * Keeps a label's height equal to the lines its text takes at the current width. A new text or a
 * resize runs fitHeight() and then showCutInToolTip(); both, like painting, rely on
 * displayedText() for the line breaks.
 */
#include "views/components/WrappedLabel.hpp"

#include <QPainter>
#include <algorithm>

namespace corvane {

WrappedLabel::WrappedLabel(const QString& text, const QFont& font, const QColor& color, int maxLines,
                           QWidget* parent)
    : QWidget(parent), text_(text), color_(color), maxLines_(std::max(1, maxLines)) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(maxLines_ * fontMetrics().lineSpacing());
    setAccessibleName(text);
}

void WrappedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    fitHeight();
    showCutInToolTip();
    // The preferred width is measured from the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QString WrappedLabel::displayedText() const {
    if (text_.isEmpty() || width() <= 0) return text_;
    return TextFit::wrapped(font(), text_, width(), maxLines_);
}

bool WrappedLabel::isCut() const {
    // Line feeds become spaces and both sides are simplified, so a text merely wrapped between
    // words, "a b" as "a" over "b", does not count as cut.
    return QString(displayedText()).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified() !=
           text_.simplified();
}

QSize WrappedLabel::sizeHint() const {
    return {TextFit::width(fontMetrics(), text_), height()};
}

QSize WrappedLabel::minimumSizeHint() const {
    return {0, height()};
}

void WrappedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, displayedText());
}

void WrappedLabel::resizeEvent(QResizeEvent*) {
    fitHeight();
    showCutInToolTip();
}

void WrappedLabel::fitHeight() {
    if (width() <= 0) return;
    const int lines = text_.isEmpty() ? 1 : int(displayedText().count(QLatin1Char('\n'))) + 1;
    const int height = std::clamp(lines, 1, maxLines_) * fontMetrics().lineSpacing();
    // A new height causes another resizeEvent(); the lines depend on the width alone, so that pass
    // finds the height unchanged and stops.
    if (height != this->height()) setFixedHeight(height);
}

void WrappedLabel::showCutInToolTip() {
    setToolTip(isCut() ? text_ : QString());
}

}  // namespace corvane
