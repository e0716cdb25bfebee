#pragma once
#include "views/components/RoundedBox.hpp"

class QLabel;
class QToolButton;

namespace corvane {

class ElidedLabel;

// A read-only value with a copy button (the local API's address and key): one line in the
// fixed-pitch font, cut in the middle when long. The em dash stands for a missing value and
// cannot be copied.
class SettingsReadOnlyField : public RoundedBox {
    Q_OBJECT

  public:
    static constexpr int fieldHeight = 38;
    static constexpr int horizontalPadding = 12;

    explicit SettingsReadOnlyField(const QString& value, QWidget* parent = nullptr);

    void setValue(const QString& value);
    const QString& value() const { return value_; }
    // The value as drawn, after the cut.
    QString displayedText() const;
    QToolButton* copyButton() const { return copy_; }

  signals:
    void copyRequested();

  private:
    QString value_;
    ElidedLabel* label_;
    QToolButton* copy_;
};

}  // namespace corvane
