#pragma once

#include <QVariant>
#include <QWidget>

#include "views/components/ChoicePicker.hpp"

class QAbstractButton;
class QButtonGroup;

namespace corvane {

// Exclusive checkable buttons side by side, for a handful of choices. Like ChoicePicker, a
// value matching none leaves every button up and is not written.
class SegmentedPicker : public QWidget {
    Q_OBJECT

  public:
    SegmentedPicker(const QString& accessibleName, const ChoicePicker::Choices& choices,
                    QWidget* parent = nullptr);

    void setValue(const QVariant& value);
    // The checked choice's index, or -1.
    int checkedIndex() const;
    QAbstractButton* button(int index) const;

  signals:
    void picked(const QVariant& value);

  private:
    QButtonGroup* group_;
    ChoicePicker::Choices choices_;
};

}  // namespace corvane
