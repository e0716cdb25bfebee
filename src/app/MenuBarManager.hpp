#pragma once
#include <QImage>
#include <QPoint>
#include <QString>
#include <memory>

#include "app/MenuBarContext.hpp"

class QMenu;
class QSystemTrayIcon;

namespace corvane {

// The application's presence on the desktop: a tray icon whose coloured dot shows the state,
// with a menu of the recording actions. Trays show no text beside the icon, so "REC" goes into
// the tooltip, as does a microphone that is missing. The menu is made once and its items are
// changed in place, so that one the user has open stays open through a change of state.
// Main thread only.
class MenuBarManager {
  public:
    MenuBarManager();
    ~MenuBarManager();
    MenuBarManager(const MenuBarManager&) = delete;
    MenuBarManager& operator=(const MenuBarManager&) = delete;

    // False where the desktop shows no tray (a bare X server, GNOME without its extension).
    static bool trayAvailable();

    // Replaces any earlier tray icon with a new one, then draws it for the context. Without a
    // tray nothing is shown; the caller opens a window instead.
    void install(const MenuBarContext& context, MenuActionTarget& target);
    // Redraws the icon and brings the menu's items in line with the context (they go on calling
    // the target the menu was made with); does nothing before install().
    void update(const MenuBarContext& context, MenuActionTarget& target);
    // A new menu for the context; its items call `target`. The caller owns it.
    static std::unique_ptr<QMenu> makeMenu(const MenuBarContext& context, MenuActionTarget& target);
    // Brings the titles, enabled flags and visibility of a menu made by makeMenu() in line with
    // the context, keeping the menu and its items.
    static void updateMenu(QMenu& menu, const MenuBarContext& context);
    // The tooltip of the tray icon for a context.
    static QString toolTip(const MenuBarContext& context);

    // The icon of a context: the application's glyph and, for recording, processing and
    // error, a dot in the lower right corner. 20 × 20 points at `scale` pixels per point.
    static QImage makeIconImage(AppState state, int scale = 3);
    // "Corvane idle", "Corvane recording", … in the interface language.
    static QString accessibilityDescription(AppState state);
    // "REC" while recording, else empty.
    static QString title(AppState state);

    // A left click on the icon opens the same menu as a right click, as a menu-bar icon does.
    void iconClicked(QPoint at);

    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    QMenu* menu() const { return menu_.get(); }

  private:
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace corvane
