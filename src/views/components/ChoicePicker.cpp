/*
 * Offers titled choices over stored values. setChoices fills the list and leaves nothing selected,
 * so setValue has to follow it. Both block the picker's signals, and picked is emitted only for a
 * choice the user makes. Painting and shownText share one calculation of the cut text.
 */
#include "views/components/ChoicePicker.hpp"

#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

#include "views/design/CVTypography.hpp"
#include "views/design/TextFit.hpp"

namespace corvane {

ChoicePicker::ChoicePicker(const QString& accessibleName, QWidget* parent) : QComboBox(parent) {
    setAccessibleName(accessibleName);
    setFont(CVTypography::field());
    // Long choices are cut rather than widening their column.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    // `activated` is the user's choice only: filling and selecting from the model never write.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) emit picked(itemData(index));
    });
}

void ChoicePicker::paintEvent(QPaintEvent*) {
    // The style draws a long choice clipped mid-letter; it is cut with an ellipsis instead.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Replaced in the option only; the item keeps its full title. The frame is drawn first so that
    // the label lies on top.
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QString ChoicePicker::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // An icon takes its width and a gap of 4: a field of 100 with a 16-wide icon leaves 100 - 20 -
    // 2 = 78 for text.
    const int iconWidth = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    return TextFit::elided(fontMetrics(), option.currentText, Qt::ElideRight,
                           std::max(0, field.width() - iconWidth - 2));
}

void ChoicePicker::fitWidth(int designWidth) {
    // Only this policy makes sizeHint measure the choices, so it is set for the measurement and
    // then put back. With a design width of 120 and 150 needed, the picker becomes 150 wide.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const int needed = sizeHint().width();
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setFixedWidth(std::max(designWidth, needed));
}

void ChoicePicker::setChoices(const Choices& choices) {
    const QSignalBlocker blocker(this);
    clear();
    for (const auto& [title, value] : choices) addItem(title, value);
    // Adding to an empty combo box selects the first item; this undoes it.
    setCurrentIndex(-1);
}

void ChoicePicker::setValue(const QVariant& value) {
    const QSignalBlocker blocker(this);
    // findData returns -1 for an unknown value, which clears the selection.
    setCurrentIndex(findData(value));
}

}  // namespace corvane
