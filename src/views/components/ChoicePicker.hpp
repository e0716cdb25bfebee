#pragma once

#include <QComboBox>
#include <QVariant>
#include <utility>
#include <vector>

namespace corvane {

// A drop-down of fixed choices over a stored value. A value that matches no choice is kept as
// it is: the picker then shows no selection, and only a choice the user makes is written.
class ChoicePicker : public QComboBox {
    Q_OBJECT

  public:
    using Choices = std::vector<std::pair<QString, QVariant>>;

    explicit ChoicePicker(const QString& accessibleName, QWidget* parent = nullptr);

    void setChoices(const Choices& choices);
    // Selects the matching choice, or none; never writes.
    void setValue(const QVariant& value);
    // The current choice as drawn: cut with an ellipsis where the field is too narrow.
    QString shownText() const;
    // Fixes the width at the design's, or wider where a choice needs more (a longer language):
    // no choice is then cut. Call after `setChoices`.
    void fitWidth(int designWidth);

  protected:
    void paintEvent(QPaintEvent* event) override;

  signals:
    void picked(const QVariant& value);
};

}  // namespace corvane
