#pragma once
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// Xvfb on a free private display number, with openbox managing its windows (EWMH), for the
// tests of the window list. Both are stopped when the fixture ends.
class XServer {
  public:
    explicit XServer(bool withWindowManager = true);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

  private:
    std::string display_;
    TempDir configFolder_{"corvane-openbox"};
    std::unique_ptr<ChildProcess> xvfb_;
    std::unique_ptr<ChildProcess> windowManager_;
};

// A client of the test's own that puts top-level windows on a display with the properties a
// meeting application would set, and asks the window manager to raise or minimize them.
class XTestClient {
  public:
    struct WindowSpec {
        std::string windowClass;                // empty: no WM_CLASS
        std::optional<std::string> netName;     // _NET_WM_NAME (UTF-8)
        std::optional<std::string> legacyName;  // WM_NAME as Latin-1 STRING
        std::optional<std::uint32_t> pid;       // _NET_WM_PID
        std::optional<std::string> windowType;  // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
    };

    explicit XTestClient(const std::string& display);
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    // Maps the window and waits until the window manager lists it.
    xcb_window_t create(const WindowSpec& spec);
    // Many at once: mapped together, then waited for together.
    std::vector<xcb_window_t> createAll(const std::vector<WindowSpec>& specs);
    void setTitle(xcb_window_t window, const std::string& utf8);
    // Asks for the window to become the active one and waits until it is.
    void activate(xcb_window_t window);
    // ICCCM iconify; waits until the manager marks the window hidden.
    void minimize(xcb_window_t window);
    void destroy(xcb_window_t window);
    // _NET_CLIENT_LIST_STACKING, bottom to top.
    std::vector<xcb_window_t> stacking();
    // The managed window whose _NET_WM_NAME is this, if any (any client's window).
    std::optional<xcb_window_t> findByName(const std::string& utf8);
    // Asks the window's owner to close it, as the close button of its frame does.
    void requestClose(xcb_window_t window);

  private:
    xcb_atom_t atom(const std::string& name);
    bool listed(xcb_window_t window);
    bool viewable(xcb_window_t window);

    xcb_connection_t* xcb_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    int screen_ = 0;
    xcb_window_t root_ = XCB_NONE;
};

}  // namespace corvane::test
