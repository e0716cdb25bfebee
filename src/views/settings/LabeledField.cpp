/*
 * Stacks a title row over a content widget, with the gap between them chosen by the settings
 * category.
 */
#include "views/settings/LabeledField.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "views/components/HelpTooltipIcon.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ViewStyle.hpp"

namespace corvane {

LabeledField::LabeledField(const QString& title, const std::optional<QString>& help, QWidget* content,
                           SettingsCategory category, QWidget* parent)
    : QWidget(parent),
      layout_(new QVBoxLayout(this)),
      title_(ViewStyle::label(title, CVTypography::bodySemibold(), CVDesign::primaryText(), this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    if (help) {
        help_ = new HelpTooltipIcon(*help, this);
        // Ties the icon to the widget it explains, so this must run for each field that has help.
        help_->serve(content);
        header->addWidget(help_, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    layout_->addLayout(header);
    // Content may be null, which leaves just the title row. Otherwise the layout makes it a child
    // of this field.
    if (content) layout_->addWidget(content);
    setSettingsCategory(category);
}

// Changes the gap in place, without rebuilding: summary gives 4, automation gives 6.
void LabeledField::setSettingsCategory(SettingsCategory category) {
    layout_->setSpacing(spacingFor(category));
}

int LabeledField::spacing() const {
    return layout_->spacing();
}

}  // namespace corvane
