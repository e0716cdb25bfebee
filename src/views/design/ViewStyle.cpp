/*
 * Applies colours and fonts to widgets through their own palettes, not style sheets.
 */
#include "views/design/ViewStyle.hpp"

#include <QLabel>

namespace corvane {

void ViewStyle::setColor(QWidget& widget, QPalette::ColorRole role, const QColor& color) {
    // Edits a copy of the current palette, so the colours of other roles are kept.
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

QLabel* ViewStyle::label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setColor(*label, QPalette::WindowText, color);
    return label;
}

}  // namespace corvane
