/*
 * Draws an idle field's text cut with an ellipsis and leaves editing, and text that fits, to
 * QLineEdit. paintEvent() compares displayedText() with the stored text to choose between the two,
 * and textRect() gives both the width to cut at and the place to draw.
 */
#include "views/components/ElidingLineEdit.hpp"

#include <QPainter>
#include <QStyleOptionFrame>
#include <algorithm>

namespace corvane {
namespace {

// QLineEdit's own inner margins around its text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

}  // namespace

QRect ElidingLineEdit::textRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    return contents.marginsRemoved(textMargins())
        .adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin, -kVerticalMargin);
}

QSize ElidingLineEdit::sizeHint() const {
    QSize hint = QLineEdit::sizeHint();
    // The frame and margins around the text: a field 200 wide with a text area of 190 has 10, so a
    // text 300 wide asks for 310.
    const int chrome = width() - textRect().width();
    hint.setWidth(std::max(hint.width(), fontMetrics().horizontalAdvance(text()) + chrome));
    return hint;
}

QString ElidingLineEdit::displayedText() const {
    // Any other echo mode gets its text back unchanged, so paintEvent() hands over to QLineEdit,
    // which masks it.
    if (hasFocus() || echoMode() != Normal) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

void ElidingLineEdit::paintEvent(QPaintEvent* event) {
    const QString shown = displayedText();
    if (shown == text() || text().isEmpty()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textRect(), int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

}  // namespace corvane
