#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "automation/windowobserver/WindowSnapshotProviding.hpp"

namespace corvane {

// The window list of the X server, read through the window manager's EWMH properties. On a
// Wayland desktop it sees the XWayland windows only; with no X server it sees nothing.
//
// "Visible" means managed, mapped and viewable, not hidden (minimized or shaded away), and of
// the normal or dialog type; the frontmost application is the process of the active window.
// Thread-safe: one connection, opened on first use and again after it broke.
class X11WindowSnapshotProvider final : public WindowSnapshotProviding {
  public:
    // `displayName` as in $DISPLAY; none reads $DISPLAY at each connection.
    explicit X11WindowSnapshotProvider(std::optional<std::string> displayName = std::nullopt);
    ~X11WindowSnapshotProvider() override;
    X11WindowSnapshotProvider(const X11WindowSnapshotProvider&) = delete;
    X11WindowSnapshotProvider& operator=(const X11WindowSnapshotProvider&) = delete;

    std::vector<ObservedWindow> visibleWindows(WindowObserverConfig::Scope scope) override;

    // Whether an X server answers on the display (a connection is made and closed).
    static bool serverAvailable(const std::optional<std::string>& displayName = std::nullopt);

  private:
    struct Connection;
    Connection* connection();

    std::optional<std::string> displayName_;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace corvane
