/*
 * Stacks widgets in a column held to the top left, with the spacing chosen by settings category.
 */
#include "views/settings/SettingsGroup.hpp"

#include <QVBoxLayout>

namespace corvane {

SettingsGroup::SettingsGroup(const QString& title, SettingsCategory category, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(title);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSettingsCategory(category);
}

void SettingsGroup::addWidget(QWidget* widget) {
    // The layout reparents the widget to this group, which then deletes it.
    layout_->addWidget(widget);
}

// Can be called again later to respace widgets already added.
void SettingsGroup::setSettingsCategory(SettingsCategory category) {
    layout_->setSpacing(spacingFor(category));
}

int SettingsGroup::spacing() const {
    return layout_->spacing();
}

}  // namespace corvane
