#pragma once
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;

namespace corvane {

// The "About Corvane" window: the icon, the name, the version and a link to the maker's
// web site (one for Russian, one for every other language). One window serves the process:
// closing hides it, and the next show() brings the same window back.
class AboutWindowController {
  public:
    static AboutWindowController& shared();

    // Fills the version and brings the window to the front. A window not already open opens
    // centred on `over` where that is shown (the dashboard), else on the screen.
    void show(const QWidget* over = nullptr);
    QWidget* window() const { return window_.get(); }

  private:
    AboutWindowController();
    void place(const QWidget* over);
    std::unique_ptr<QWidget> window_;
    QLabel* version_ = nullptr;
    QLabel* link_ = nullptr;
};

}  // namespace corvane
