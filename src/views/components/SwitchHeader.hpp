#pragma once

#include "views/components/RoundedBox.hpp"
#include "views/components/ToggleSwitch.hpp"

class QLabel;

namespace corvane {

// A switch with a title and "Enabled"/"Disabled" under it on a faint rounded band, at least
// 46 high: the head of every block that can be turned off.
class SwitchHeader : public RoundedBox {
    Q_OBJECT

  public:
    SwitchHeader(const QString& title, const QFont& titleFont, QWidget* parent = nullptr);

    void setOn(bool on);
    ToggleSwitch* toggle() const { return switch_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* statusLabel() const { return status_; }

  signals:
    void toggled(bool on);

  private:
    ToggleSwitch* switch_;
    QLabel* title_;
    QLabel* status_;
};

}  // namespace corvane
