#pragma once

#include <QObject>

namespace corvane {

// Gives every question box of the application (unsaved settings, restart, …) a text column wide
// enough to read its question and its explanation in two or three lines, rather than the narrow
// column the box picks for a short question. One filter on the application serves them all.
class MessageBoxWidth : public QObject {
    Q_OBJECT

  public:
    // The text column's least width, in pixels, where the screen has room for it.
    static constexpr int readableWidth = 380;

    // Installs the filter on the running application once; later calls do nothing.
    static void install();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace corvane
