/*
 * Builds one checkable button per choice and joins them in a group whose ids are the indexes into
 * choices_. A click travels from the group to picked() with that choice's value. setValue() goes
 * the other way, from value to index to checked button, and emits nothing, because idClicked
 * answers clicks and not setChecked().
 */
#include "views/components/SegmentedPicker.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "views/components/ChoicePicker.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"

namespace corvane {

SegmentedPicker::SegmentedPicker(const QString& accessibleName, const ChoicePicker::Choices& choices,
                                 QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), choices_(choices) {
    setAccessibleName(accessibleName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < int(choices_.size()); ++i) {
        auto* button = new QPushButton(choices_[std::size_t(i)].first, this);
        button->setCheckable(true);
        button->setFont(CVTypography::field());
        button->setAccessibleName(accessibleName + QStringLiteral(" ") + choices_[std::size_t(i)].first);
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: 1px solid rgba(0,0,0,0.16); background: white; padding: 3px 6px; }"
                "QPushButton:checked { background: %1; color: white; }")
                .arg(CVDesign::accent().name()));
        // The id must stay equal to the index: the idClicked handler, setValue() and
        // checkedIndex() all treat it as a position in choices_.
        group_->addButton(button, i);
        layout->addWidget(button, 1);
    }
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this,
            [this](int id) { emit picked(choices_[std::size_t(id)].second); });
}

void SegmentedPicker::setValue(const QVariant& value) {
    // Ids start at 0, so -1 matches no button and unchecks them all. Among equal values the last
    // wins: choices holding 5, 7, 5 give 2 for a value of 5.
    int match = -1;
    for (int i = 0; i < int(choices_.size()); ++i)
        if (choices_[std::size_t(i)].second == value) match = i;
    // An exclusive group cannot show none checked; lift it while clearing.
    group_->setExclusive(false);
    for (auto* button : group_->buttons()) button->setChecked(group_->id(button) == match);
    group_->setExclusive(true);
}

int SegmentedPicker::checkedIndex() const {
    return group_->checkedId();
}

// Null for an index outside the choices.
QAbstractButton* SegmentedPicker::button(int index) const {
    return group_->button(index);
}

}  // namespace corvane
