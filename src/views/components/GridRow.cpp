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
    if (value_->text() != value) value_->setText(value);
}

}  // namespace corvane
