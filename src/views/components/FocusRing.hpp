#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvane {

class FocusRingOverlay;

// Draws a ring around the widget that holds the keyboard focus, in every window of the
// application, whatever the widget's own style shows. It shows once the user moves the focus by
// the keyboard (Tab, the arrows between buttons, a shortcut) and goes at the next mouse press: a
// click shows where it landed by itself. The ring follows the widget as it moves or scrolls, and
// is clipped to what the panes show of it.
class FocusRing : public QObject {
    Q_OBJECT

  public:
    // Gap between a widget's edge and the ring, and the ring's width, in pixels.
    static constexpr int gap = 1;
    static constexpr int thickness = 2;

    // Installs the ring on the running application once; later calls do nothing.
    static void install();
    // The widget the ring surrounds now, or null when none is shown.
    static QWidget* ringedWidget();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
    void follow(QWidget* widget);
    void place();

    QPointer<QWidget> target_;
    // Held as a widget: the filter still sees the overlay's events while it is being destroyed,
    // when it is no longer a FocusRingOverlay, and a pointer of that type would be cast to it.
    QPointer<QWidget> overlay_;
    bool byKeyboard_ = false;
};

}  // namespace corvane
