#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvane {

// What the keyboard does alike in every window of the application: Return activates the focused
// button (a sidebar row, a menu button) as Space does, and a control that turns itself off while
// it holds the focus (a Check that runs, a Stop that stops) keeps it, so the user goes on from
// where they acted. Qt would pass it on to the next control, often far away; Tab still moves on
// from the turned-off control as from any other. A click on a button ends the typing in a field,
// though the button itself takes no focus.
class KeyboardFocus : public QObject {
    Q_OBJECT

  public:
    // Installs the filter on the running application once; later calls do nothing.
    static void install();
    // For a focusNextPrevChild override of a window or a container: whether Qt asks to pass the
    // focus on only because `container`'s focus widget has just turned itself off, in which case
    // the override keeps it where it is.
    static bool keepsFocusIn(const QWidget& container);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;

    // The focus widget whose turning off has been told: Tab passes on from it.
    QPointer<QWidget> settledOff_;
};

}  // namespace corvane
