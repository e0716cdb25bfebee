#pragma once
#include <QChar>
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
    // For a value whose digits change while it is shown (a running duration): the value keeps one
    // line and the width of its text with every digit as wide as the widest, so a new value that
    // differs only in its digits repaints the row without laying out the pane around it again.
    void keepSizeAcrossDigits();
    QLabel* labelView() const { return label_; }
    QLabel* valueView() const { return value_; }

  private:
    void fitValueToItsDigits();

    QLabel* label_;
    QLabel* value_;
    // Hidden, alike the value: measures the value's text with every digit its widest. A label's own
    // size hint never falls below its fixed size.
    QLabel* ruler_ = nullptr;
    QChar widestDigit_;
};

}  // namespace corvane
