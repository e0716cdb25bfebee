/*
 * Lets the style draw the button without its label, then paints the label itself, elided to the
 * room between the inset and the arrow.
 */
#include "views/components/MenuFieldButton.hpp"

#include <QMenu>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

#include "views/design/TextFit.hpp"

namespace corvane {

MenuFieldButton::MenuFieldButton(QWidget* parent) : QPushButton(parent) {}

QRect MenuFieldButton::textRect() const {
    // The 1 is the border: a field 200 wide has its text from 11, with 161 of room.
    return rect().adjusted(1 + inset, 0, -arrowRoom, 0);
}

QString MenuFieldButton::displayedText() const {
    // Below a width of 39 the text's room is negative, and counts as 0.
    return TextFit::elided(fontMetrics(), text(), Qt::ElideRight, std::max(0, textRect().width()));
}

void MenuFieldButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // The list that opens from the field is never narrower than the field.
    if (QMenu* list = menu()) list->setMinimumWidth(event->size().width());
}

void MenuFieldButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QColor ink =
        option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    // Cleared so that the style does not draw the label a second time under the one painted below.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setPen(ink);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

}  // namespace corvane
