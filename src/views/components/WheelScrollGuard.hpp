#pragma once

#include <QObject>

class QWidget;

namespace corvane {

// Keeps the mouse wheel from changing a value the user only scrolls past: over a drop-down, spin
// box or slider inside a scrolling pane, the wheel scrolls the pane unless that control has the
// keyboard focus. One filter on the application serves every pane and dialog.
class WheelScrollGuard : public QObject {
    Q_OBJECT

  public:
    // Installs the guard on the running application once; later calls do nothing.
    static void install();
    // Whether a wheel over this widget goes to the pane around it rather than to its value.
    static bool passesWheelOn(const QWidget& widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace corvane
