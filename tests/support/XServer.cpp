/*
 * Runs a throwaway Xvfb display, with openbox on it if asked, and drives real top-level windows
 * there over XCB and EWMH. The server fixture returns from its constructor only once a probe
 * connection shows the display, and then the manager, to be ready; the test client connects
 * afterwards by display name. X requests are asynchronous, so most of the client's operations send
 * a request, flush, and poll the properties the manager publishes until the effect shows. Window
 * list queries all rest on the manager's stacking list, which is empty where no manager runs.
 */
#include "support/XServer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace corvane::test {
namespace {

// Probes with a connection of its own. xcb_connect returns a connection object even when it fails,
// so the error is asked for separately and the object is released in both cases.
bool answers(const std::string& display) {
    xcb_connection_t* xcb = xcb_connect(display.c_str(), nullptr);
    const bool ok = xcb_connection_has_error(xcb) == 0;
    xcb_disconnect(xcb);
    return ok;
}

// Whether an EWMH manager announced itself and already redirects the mapping of new windows
// (it announces itself a moment before, and a window mapped then would stay unmanaged).
bool managerRunning(const std::string& display) {
    int screen = 0;
    xcb_connection_t* xcb = xcb_connect(display.c_str(), &screen);
    bool running = false;
    if (xcb_connection_has_error(xcb) == 0) {
        xcb_ewmh_connection_t ewmh{};
        // Fills the atom table and the screen list that the queries below read; the wipe further
        // down releases them, which is why it stands inside this branch.
        if (xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(xcb, &ewmh), nullptr)) {
            const auto root = ewmh.screens[screen]->root;
            xcb_window_t check = XCB_NONE;
            running = xcb_ewmh_get_supporting_wm_check_reply(
                          &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, root), &check, nullptr) != 0 &&
                      check != XCB_NONE;
            // The server reports here the union of the event masks that all clients selected on
            // the root. Substructure redirect among them means some client receives the map
            // requests, and that is what a manager selects to take new windows over.
            auto* attributes =
                xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, root), nullptr);
            running = running && attributes &&
                      (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
            std::free(attributes);
            xcb_ewmh_connection_wipe(&ewmh);
        }
    }
    xcb_disconnect(xcb);
    return running;
}

}  // namespace

XServer::XServer(bool withWindowManager) {
    // Other test programs run at the same time: walk from a number of our own until one is free.
    for (int attempt = 0; attempt < 50 && !xvfb_; ++attempt) {
        // Gives display numbers from 200 to 3199. Process 1000 tries 200 + 7000 % 3000 = 1200
        // first, then 1213, 1226 and so on, so programs with neighbouring process ids start 7
        // apart.
        const int number = 200 + (static_cast<int>(::getpid()) * 7 + attempt * 13) % 3000;
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
        const auto display = ":" + std::to_string(number);
        // Without -noreset the server would reset itself each time its last client leaves, which
        // is what the probe connections do.
        auto xvfb = std::make_unique<ChildProcess>(std::vector<std::string>{
            "Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1280x800x24", "-noreset"});
        // The wait also ends when Xvfb exits, so a failed start moves on to the next number
        // without using up the whole time limit; the second probe tells the two outcomes apart.
        if (waitUntil([&] { return answers(display) || !xvfb->running(); }) && answers(display)) {
            display_ = display;
            xvfb_ = std::move(xvfb);
        }
    }
    if (!xvfb_) throw std::runtime_error("Xvfb did not start");
    if (!withWindowManager) return;
    // New windows are not focused on their own: a focus the manager hands out late would take
    // the active window away from the one a test activated.
    const auto configFile = configFolder_.path() / "rc.xml";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before openbox starts and reads it.
    std::ofstream(configFile) << R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>no</focusNew><followMouse>no</followMouse></focus>
</openbox_config>
)";
    windowManager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openbox", "--sm-disable", "--config-file", configFile.string()},
        ChildProcess::Options{.environment = {{"DISPLAY", display_}}});
    if (!waitUntil([&] { return managerRunning(display_); }))
        throw std::runtime_error("openbox did not start on " + display_);
}

// The manager is a client of the server, so it is stopped first, while its display still exists.
XServer::~XServer() {
    if (windowManager_) windowManager_->terminate();
    if (xvfb_) xvfb_->terminate();
}

XTestClient::XTestClient(const std::string& display) {
    xcb_ = xcb_connect(display.c_str(), &screen_);
    if (xcb_connection_has_error(xcb_)) throw std::runtime_error("cannot connect to " + display);
    if (!xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(xcb_, &ewmh_), nullptr))
        throw std::runtime_error("cannot read the EWMH atoms");
    root_ = ewmh_.screens[screen_]->root;
}

// The wipe frees only the EWMH tables and must not be skipped, as disconnecting does not release
// them. Closing the connection makes the server destroy the windows this client created.
XTestClient::~XTestClient() {
    xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(xcb_);
}

// Creates the atom if the server does not know the name yet, and waits for the reply. XCB_NONE
// stands for a failed request.
xcb_atom_t XTestClient::atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// front() is valid because createAll either returns one window for each spec or throws.
xcb_window_t XTestClient::create(const WindowSpec& spec) {
    return createAll({spec}).front();
}

// Sets every property before the first mapping, so the manager sees them when it takes the window
// over. The ids come back in the order of the specs.
std::vector<xcb_window_t> XTestClient::createAll(const std::vector<WindowSpec>& specs) {
    std::vector<xcb_window_t> windows;
    for (const auto& spec : specs) {
        const xcb_window_t window = xcb_generate_id(xcb_);
        const auto* screen = ewmh_.screens[screen_];
        xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, window, root_, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (!spec.windowClass.empty()) {
            // WM_CLASS holds two strings, instance then class, each ended by a null byte. For
            // class "Foo" that is 8 + 1 + 3 + 1 = 13 bytes, so the length is passed explicitly.
            const auto value = std::string("instance") + '\0' + spec.windowClass + '\0';
            xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(value.size()), value.data());
        }
        if (spec.netName) xcb_ewmh_set_wm_name(&ewmh_, window, spec.netName->size(), spec.netName->data());
        if (spec.legacyName)
            xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(spec.legacyName->size()), spec.legacyName->data());
        if (spec.pid) xcb_ewmh_set_wm_pid(&ewmh_, window, *spec.pid);
        if (spec.windowType) {
            xcb_atom_t type = atom(*spec.windowType);
            xcb_ewmh_set_wm_window_type(&ewmh_, window, 1, &type);
        }
        windows.push_back(window);
    }
    // A manager that has only just started can let a first mapping slip past unmanaged: map
    // what it has not listed again until it lists every window.
    std::vector<xcb_window_t> missing = windows;
    // The limit for one attempt, growing with the batch: 520 ms for one window, 2500 ms for a
    // hundred.
    const auto timeout = std::chrono::milliseconds(500 + 20 * static_cast<int>(windows.size()));
    for (int attempt = 0; attempt < 20 && !missing.empty(); ++attempt) {
        for (const auto window : missing) {
            // Mapping an already mapped window does nothing, so a retry must unmap it first to
            // make the server send the manager a new map request. On the first attempt the unmap
            // has no effect.
            xcb_unmap_window(xcb_, window);
            xcb_map_window(xcb_, window);
        }
        xcb_flush(xcb_);
        waitUntil(
            [&] {
                // Listed and shown: the manager lists a window a moment before it maps its frame.
                const auto listedNow = stacking();
                // Windows are struck off as they are seen, across polls and attempts, so a retry
                // does not unmap one that already arrived.
                std::erase_if(missing, [&](xcb_window_t w) {
                    return std::find(listedNow.begin(), listedNow.end(), w) != listedNow.end() && viewable(w);
                });
                return missing.empty();
            },
            timeout);
    }
    // Also reached when no manager runs on the display, since nothing is ever listed there.
    if (!missing.empty()) throw std::runtime_error("the window manager did not take every window");
    return windows;
}

void XTestClient::setTitle(xcb_window_t window, const std::string& utf8) {
    xcb_ewmh_set_wm_name(&ewmh_, window, utf8.size(), utf8.data());
    xcb_flush(xcb_);
}

void XTestClient::activate(xcb_window_t window) {
    // Sent as a pager would, which window managers obey without focus-stealing checks.
    xcb_ewmh_request_change_active_window(&ewmh_, screen_, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_NONE);
    xcb_flush(xcb_);
    const bool active = waitUntil([&] {
        xcb_window_t current = XCB_NONE;
        return xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &current,
                                                nullptr) &&
               current == window;
    });
    if (!active) throw std::runtime_error("the window did not become active");
}

// Goes through the manager, as ICCCM asks: a message to the root window, which the event masks
// route to the client that manages its children.
void XTestClient::minimize(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_CHANGE_STATE");
    event.data.data32[0] = 3;  // IconicState
    xcb_send_event(xcb_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(xcb_);
    const bool hidden = waitUntil([&] {
        xcb_ewmh_get_atoms_reply_t states{};
        // An unreadable state counts as not hidden yet, and the next poll asks again.
        if (!xcb_ewmh_get_wm_state_reply(&ewmh_, xcb_ewmh_get_wm_state(&ewmh_, window), &states, nullptr))
            return false;
        const bool found = std::find(states.atoms, states.atoms + states.atoms_len,
                                     ewmh_._NET_WM_STATE_HIDDEN) != states.atoms + states.atoms_len;
        // The atoms live inside the reply, so the search has to be finished before this releases
        // it.
        xcb_ewmh_get_atoms_reply_wipe(&states);
        return found;
    });
    if (!hidden) throw std::runtime_error("the window was not minimized");
}

void XTestClient::destroy(xcb_window_t window) {
    xcb_destroy_window(xcb_, window);
    xcb_flush(xcb_);
    waitUntil([&] { return !listed(window); });
}

// Copies the ids out before the reply is freed. A failed query gives an empty list, which callers
// cannot tell from a display without managed windows.
std::vector<xcb_window_t> XTestClient::stacking() {
    std::vector<xcb_window_t> out;
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, screen_),
                                                &list, nullptr)) {
        out.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
    }
    return out;
}

// Windows without a readable _NET_WM_NAME are skipped, so one with just the legacy name is not
// found. If several share the name, the lowest in the stack wins.
std::optional<xcb_window_t> XTestClient::findByName(const std::string& utf8) {
    for (const xcb_window_t window : stacking()) {
        xcb_ewmh_get_utf8_strings_reply_t name;
        if (!xcb_ewmh_get_wm_name_reply(&ewmh_, xcb_ewmh_get_wm_name(&ewmh_, window), &name, nullptr))
            continue;
        // The property's bytes carry no terminating null, so the length is needed.
        const std::string text(name.strings, name.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        if (text == utf8) return window;
    }
    return std::nullopt;
}

void XTestClient::requestClose(xcb_window_t window) {
    xcb_ewmh_request_close_window(&ewmh_, screen_, window, XCB_CURRENT_TIME,
                                  XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    xcb_flush(xcb_);
}

// Viewable means the window and all its ancestors are mapped, so a window whose frame is still
// unmapped does not count. A destroyed window gives no reply and counts as not shown.
bool XTestClient::viewable(xcb_window_t window) {
    auto* attributes =
        xcb_get_window_attributes_reply(xcb_, xcb_get_window_attributes(xcb_, window), nullptr);
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return shown;
}

bool XTestClient::listed(xcb_window_t window) {
    const auto windows = stacking();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

}  // namespace corvane::test
