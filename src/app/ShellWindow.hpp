#pragma once
#include <QWidget>
#include <memory>

#include "app/MenuBarContext.hpp"

class QLabel;
class QMenu;
class QVBoxLayout;

namespace corvane {

// The application's window until the dashboard exists: the state and one button per item
// of the tray menu, with the same titles and enabled rules. It is what a desktop without a
// tray shows at start, and what "Open Dashboard" and a second launch bring forward.
class ShellWindow : public QWidget {
    Q_OBJECT
  public:
    ShellWindow();
    ~ShellWindow() override;

    // Rebuilds the buttons from the menu of this context.
    void update(const MenuBarContext& context, MenuActionTarget& target);
    QMenu* actions() const { return menu_.get(); }

  private:
    QLabel* stateLabel_;
    QVBoxLayout* buttons_;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace corvane
