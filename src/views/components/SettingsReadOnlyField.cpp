/*
 * Shows a string in an elided label beside a copy button, and keeps the whole string in value_
 * because the label may draw it cut. setValue() brings the stored value, label, accessible name
 * and button state into step. A click only emits copyRequested(); the clipboard is left to whoever
 * listens, with value() giving the uncut text.
 */
#include "views/components/SettingsReadOnlyField.hpp"

#include <QHBoxLayout>
#include <QToolButton>

#include "views/components/ElidedLabel.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

SettingsReadOnlyField::SettingsReadOnlyField(const QString& value, QWidget* parent)
    : RoundedBox(parent),
      label_(new ElidedLabel(value, CVTypography::mono(), CVDesign::primaryText(), Qt::ElideMiddle, this)),
      copy_(new QToolButton(this)) {
    setFill(CVDesign::white(0.86));
    setOutline(CVDesign::black(0.16), 1);
    setRadius(8);
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    layout->setSpacing(10);
    // Stretch 1 against the button's 0: the label takes all the spare width.
    layout->addWidget(label_, 1, Qt::AlignVCenter);

    copy_->setAutoRaise(true);
    copy_->setCursor(Qt::PointingHandCursor);
    const QString copyTitle = text("Copy");
    copy_->setAccessibleName(copyTitle);
    copy_->setToolTip(copyTitle);
    copy_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    SymbolIcons::apply(*copy_, "doc.on.doc", CVDesign::primaryText(), 14);
    layout->addWidget(copy_, 0, Qt::AlignVCenter);
    connect(copy_, &QToolButton::clicked, this, [this] {
        if (copy_->isEnabled()) emit copyRequested();
    });
    // The label already has its text; this call is needed for value_, the accessible name and the
    // copy button's state.
    setValue(value);
}

void SettingsReadOnlyField::setValue(const QString& value) {
    value_ = value;
    label_->setText(value);
    setAccessibleName(value);
    // Only a value that is exactly the dash turns copying off; a longer text containing one can
    // still be copied.
    copy_->setEnabled(value != QStringLiteral("\u2014"));
    // The icon is given its colour explicitly, so it is applied again after the enabled state is
    // set.
    SymbolIcons::apply(*copy_, "doc.on.doc",
                       copy_->isEnabled() ? CVDesign::primaryText() : CVDesign::disabledText(), 14);
}

QString SettingsReadOnlyField::displayedText() const {
    return label_->displayedText();
}

}  // namespace corvane
