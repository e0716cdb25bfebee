#pragma once
#include <QAbstractButton>

namespace corvane {

// The base of the dashboard's self-drawn buttons. activated() is their action: it is emitted for
// a click only while the button is enabled, checked again at the click, so a button disabled
// since the press (or clicked by code) never acts. A change of the enabled state redraws.
class DashboardButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit DashboardButton(QWidget* parent = nullptr);

  signals:
    void activated();

  protected:
    void changeEvent(QEvent* event) override;
    // Takes the colours of the current state; called on every change of the enabled state.
    virtual void refresh() { update(); }
};

}  // namespace corvane
