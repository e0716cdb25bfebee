/*
 * Paints a text button by hand, with a fixed height and a width measured from its title.
 */
#include "views/components/SettingsActionButton.hpp"

#include <QPainter>

#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

SettingsActionButton::SettingsActionButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setFont(CVTypography::bodyMedium());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(buttonHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measures with the widget's own font, which is also the one the painter starts with. A title 60
// wide gives 60 + 2 * 16 = 92 by 38, and the fixed size policy holds layouts to it.
QSize SettingsActionButton::sizeHint() const {
    return {TextFit::width(fontMetrics(), text()) + 2 * horizontalPadding, buttonHeight};
}

void SettingsActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The base class repaints on press and release, so reading isDown() here is enough to show the
    // pressed fill.
    const QColor fill = isDown() ? CVDesign::black(0.06) : CVDesign::controlBackground();
    RoundedBox::paint(painter, QRectF(rect()), 8, fill, CVDesign::hairline(), 1);
    painter.setPen(isEnabled() ? CVDesign::primaryText() : CVDesign::disabledText());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace corvane
