#pragma once
#include <QWidget>

class QLabel;

namespace corvane {

// A label and a value side by side, split by a short vertical rule; the label column is always
// 150 wide, so rows line up. The value is outside text: shown as plain text, selectable.
class GridRow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int labelWidth = 150;
    static constexpr int minimumRowHeight = 22;

    GridRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QLabel* labelView() const { return label_; }
    QLabel* valueView() const { return value_; }

  private:
    QLabel* label_;
    QLabel* value_;
};

}  // namespace corvane
