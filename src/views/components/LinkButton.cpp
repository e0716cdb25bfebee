/*
 * Measures and paints its text with the same font metrics, so the widget is just as large as the
 * words and has no bezel.
 */
#include "views/components/LinkButton.hpp"

#include <QPainter>

#include "views/design/TextFit.hpp"

namespace corvane {

LinkButton::LinkButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
}

void LinkButton::setText(const QString& text) {
    QAbstractButton::setText(text);
    setAccessibleName(text);
    // The fixed size policy holds the button to sizeHint(), which changes with the text.
    updateGeometry();
}

QSize LinkButton::sizeHint() const {
    return {TextFit::width(fontMetrics(), text()), fontMetrics().height()};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace corvane
