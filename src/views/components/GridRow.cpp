/*
 * Lays out a label, a rule and a value in one row, and can hold the value's size still while its
 * digits change. The row starts with a wrapping value that fills the spare width;
 * keepSizeAcrossDigits() switches it for good to one line of fixed size. From then on setValue()
 * has fitValueToItsDigits() look at each changed text, which resizes the value only when the
 * text's shape differs.
 */
#include "views/components/GridRow.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewStyle.hpp"

namespace corvane {

GridRow::GridRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent),
      label_(ViewStyle::label(label, CVTypography::body(), CVDesign::secondaryText(), this)),
      value_(ViewStyle::label(value, CVTypography::body(), CVDesign::primaryText(), this)) {
    setMinimumHeight(minimumRowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    label_->setFixedWidth(labelWidth);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("rule"));
    rule->setFixedSize(1, 20);
    rule->setAutoFillBackground(true);
    ViewStyle::setColor(*rule, QPalette::Window, CVDesign::hairline());

    value_->setWordWrap(true);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setContentsMargins(10, 0, 0, 0);
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    layout->addWidget(label_, 0, Qt::AlignTop);
    layout->addWidget(rule, 0, Qt::AlignTop);
    layout->addWidget(value_, 1, Qt::AlignTop);
}

void GridRow::setValue(const QString& value) {
    if (value_->text() == value) return;
    // A label of fixed size asks nothing of its layout when its text changes.
    value_->setText(value);
    if (ruler_) fitValueToItsDigits();
}

void GridRow::keepSizeAcrossDigits() {
    // A second call would add another ruler and another stretch.
    if (ruler_) return;
    value_->setWordWrap(false);
    // Given the value's font, flags and margins, so that its size hint is the size the value
    // needs.
    ruler_ = ViewStyle::label({}, value_->font(), CVDesign::primaryText(), this);
    ruler_->setTextInteractionFlags(value_->textInteractionFlags());
    ruler_->setContentsMargins(value_->contentsMargins());
    ruler_->hide();
    const QFontMetrics metrics(value_->font());
    widestDigit_ = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit_))
            widestDigit_ = QLatin1Char(digit);
    }
    // The value no longer takes the row's spare width: the end of the row does, so the value stays
    // beside its label.
    static_cast<QHBoxLayout*>(layout())->addStretch(1);
    fitValueToItsDigits();
}

// If 0 is the widest digit, "1:23" and "1:59" both have the shape "0:00" and keep one size, while
// "10:00" becomes "00:00" and is measured anew.
void GridRow::fitValueToItsDigits() {
    QString shape = value_->text();
    for (QChar& c : shape) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) c = widestDigit_;
    }
    // Minimum and maximum differ until the first fit. Without this test an empty value, whose
    // shape equals the new ruler's empty text, would not get its fixed size.
    const bool fitted = value_->minimumSize() == value_->maximumSize();
    if (fitted && shape == ruler_->text()) return;
    ruler_->setText(shape);
    value_->setFixedSize(ruler_->sizeHint());
}

}  // namespace corvane
