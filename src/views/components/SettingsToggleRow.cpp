/*
 * Lays out a checkbox line with an optional help icon and detail text. Both constructors go
 * through build(), which must run once per row, as it creates the children and installs the
 * layout. A user's change passes from the checkbox's signal to the row's own toggled(). The
 * checkbox holds the only copy of the state, so isOn() and setOn() work on it directly.
 */
#include "views/components/SettingsToggleRow.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "views/components/HelpTooltipIcon.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewStyle.hpp"

namespace corvane {

SettingsToggleRow::SettingsToggleRow(const QString& title, const std::optional<QString>& help, bool isOn,
                                     QWidget* parent)
    : RoundedBox(parent) {
    build(title, std::nullopt, help, isOn);
}

SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& detail,
                                     const std::optional<QString>& help, bool isOn, QWidget* parent)
    : RoundedBox(parent) {
    build(title, detail, help, isOn);
}

void SettingsToggleRow::build(const QString& title, const std::optional<QString>& detail,
                              const std::optional<QString>& help, bool isOn) {
    setFill(CVDesign::black(0.025));
    setRadius(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    checkBox_ = new QCheckBox(title, this);
    checkBox_->setFont(CVTypography::bodyMedium());
    // Set before the connect below, so the initial state is not reported as a toggle.
    checkBox_->setChecked(isOn);
    checkBox_->setAccessibleName(title);
    ViewStyle::setColor(*checkBox_, QPalette::WindowText, CVDesign::primaryText());
    ViewStyle::setColor(*checkBox_, QPalette::Highlight, CVDesign::accent());
    connect(checkBox_, &QCheckBox::toggled, this, &SettingsToggleRow::toggled);

    auto* toggleLine = new QHBoxLayout;
    toggleLine->setSpacing(5);
    toggleLine->addWidget(checkBox_, 0, Qt::AlignVCenter);
    // Without a help text help_ stays null, and so does what helpIcon() returns; detail_ follows
    // the same rule.
    if (help) {
        help_ = new HelpTooltipIcon(*help, this);
        help_->serve(checkBox_);
        toggleLine->addWidget(help_, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, which keeps the checkbox and icon together at the left.
    toggleLine->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    // With a detail the height follows the wrapped text plus 10 above and below. Without one there
    // is no vertical padding, and the minimum of 38 gives the single line its room.
    if (detail) {
        column->setContentsMargins(horizontalPadding, detailVerticalPadding, horizontalPadding,
                                   detailVerticalPadding);
        column->addLayout(toggleLine);
        detail_ = ViewStyle::label(*detail, CVTypography::caption(), CVDesign::secondaryText(), this);
        detail_->setWordWrap(true);
        column->addWidget(detail_);
    } else {
        column->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
        setMinimumHeight(minimumRowHeight);
        column->addLayout(toggleLine);
    }
}

bool SettingsToggleRow::isOn() const {
    return checkBox_->isChecked();
}

void SettingsToggleRow::setOn(bool isOn) {
    // Blocks every signal of the checkbox until this method returns, so code connected straight to
    // checkBox() hears nothing either.
    const QSignalBlocker blocker(checkBox_);
    checkBox_->setChecked(isOn);
}

}  // namespace corvane
