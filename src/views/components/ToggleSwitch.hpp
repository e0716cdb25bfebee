#pragma once

#include <QAbstractButton>

namespace corvane {

// The on/off switch of a settings header: a pill with a knob, checkable, its label hidden.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

  public:
    explicit ToggleSwitch(const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvane
