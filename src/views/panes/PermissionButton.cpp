/*
 * Draws a one-line button by hand: a rounded box, a tinted symbol and a text beside it that is
 * elided when space runs short. sizeHint, textWidth and paintEvent rest on the same measures, 12
 * at each side, a symbol as high as the font and a gap of 6, so they have to change together.
 */
#include "views/panes/PermissionButton.hpp"

#include <QPainter>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

PermissionButton::PermissionButton(const QString& title, std::string symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
    setFont(CVTypography::bodyMedium());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(buttonHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitle(title);
    setProperty(SymbolIcons::symbolProperty, QString::fromStdString(symbol_));
}

void PermissionButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize PermissionButton::sizeHint() const {
    const int icon = fontMetrics().height();
    return {12 + icon + 6 + TextFit::width(fontMetrics(), text()) + 12, buttonHeight};
}

int PermissionButton::textWidth() const {
    const int icon = fontMetrics().height();
    // With a symbol of 18 and a text of 100, the hint is 148 wide and the text fits. At a width of
    // 120 only 120 - 24 - 18 - 6 = 72 remain, and displayedText cuts the text to that.
    return std::min(TextFit::width(fontMetrics(), text()), width() - 24 - icon - 6);
}

QString PermissionButton::displayedText() const {
    return TextFit::elided(fontMetrics(), text(), Qt::ElideRight, textWidth());
}

void PermissionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = isDown() ? CVDesign::black(0.06) : CVDesign::controlBackground();
    RoundedBox::paint(painter, QRectF(rect()), 8, fill, CVDesign::hairline(), 1);
    const QColor foreground = isEnabled() ? CVDesign::primaryText() : CVDesign::disabledText();
    const int icon = fontMetrics().height();
    const int textWidth = this->textWidth();
    // The symbol and the text are centred together, as the label of a plain button is.
    const int left = (width() - icon - 6 - textWidth) / 2;
    // With a symbol of 18 and a text of 100 in a width of 190, left is (190 - 18 - 6 - 100) / 2 =
    // 33; at the hinted 148 it is the side margin of 12.
    SymbolIcons::tinted(symbol_, foreground, icon)
        .paint(&painter, QRect(left, (height() - icon) / 2, icon, icon));
    painter.setPen(foreground);
    painter.drawText(QRect(left + icon + 6, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     displayedText());
}

}  // namespace corvane
