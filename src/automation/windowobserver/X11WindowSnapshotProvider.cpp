/*
 * Takes a snapshot of the windows a window manager lists on an X screen and turns those a user
 * could see into ObservedWindow records, front to back. visibleWindows holds the mutex for the
 * whole run: it gets or reopens the connection, reads the client list, sends the questions for the
 * listed windows in one batch, then decodes and filters the answers window by window. The helpers
 * in the unnamed namespace keep no state; what lasts between calls is the Connection, which owns
 * the xcb handle and the EWMH atoms. xcb matches replies to requests by cookie, so a cookie has to
 * be either read or discarded.
 */
#include "automation/windowobserver/X11WindowSnapshotProvider.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "core/common/Unicode.hpp"

namespace corvane {
namespace {

// Titles and class names longer than this (in 32-bit units) are cut: no real one comes close.
constexpr std::uint32_t kMaxPropertyLongs = 16 * 1024;

// Replies from xcb are allocated with malloc, so they must go back through free; the default
// deleter of unique_ptr would call delete on them.
template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// A null name makes xcb_connect read $DISPLAY itself. The pointer belongs to `displayName` and
// must not outlive it.
const char* displayArgument(const std::optional<std::string>& displayName) {
    return displayName ? displayName->c_str() : nullptr;
}

// ICCCM's STRING is Latin-1, though many clients put UTF-8 there: valid UTF-8 is kept.
std::string latin1OrUTF8(std::string_view bytes) {
    if (Unicode::isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    for (const unsigned char byte : bytes) {
        // Latin-1 code points equal the first 256 of Unicode, so bytes from 0x80 up become two
        // UTF-8 bytes: 0xE9 (é) gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// The view points into `reply`, which must stay alive while it is used, and it is not
// null-terminated. A null reply, a property that is not set (format 0) or one made of 16 or 32-bit
// items gives an empty view.
std::string_view propertyBytes(xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

// The class part of WM_CLASS ("instance\0class\0").
std::string windowClass(xcb_get_property_reply_t* reply) {
    const auto bytes = propertyBytes(reply);
    // For "term\0Terminal\0" the first null is at 4, the rest starts at 5, and the cut at the next
    // null leaves "Terminal". When the second null is missing, find returns npos and substr keeps
    // everything; without a first null there is no class, and observedWindow falls back to the
    // process name.
    const auto instanceEnd = bytes.find('\0');
    if (instanceEnd == std::string_view::npos) return {};
    auto rest = bytes.substr(instanceEnd + 1);
    rest = rest.substr(0, rest.find('\0'));
    return latin1OrUTF8(rest);
}

// The kernel's short name for the process. If the process is gone or the file can't be opened,
// getline reads nothing and the name stays empty, which observedWindow treats as no name.
std::string processName(std::uint32_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return Unicode::validUTF8(name);
}

// The managed windows, front first, and the active one.
struct ClientList {
    std::vector<xcb_window_t> windows;
    xcb_window_t active = XCB_NONE;
};

ClientList readClientList(xcb_connection_t* xcb, xcb_ewmh_connection_t& ewmh, int screen) {
    // All three requests are sent before the first reply is awaited, so the fallback list costs no
    // extra round trip when the stacking list is missing.
    const auto stackingCookie = xcb_ewmh_get_client_list_stacking(&ewmh, screen);
    const auto clientListCookie = xcb_ewmh_get_client_list(&ewmh, screen);
    const auto activeCookie = xcb_ewmh_get_active_window(&ewmh, screen);
    ClientList clients;
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_stacking_reply(&ewmh, stackingCookie, &list, nullptr)) {
        // Bottom to top on the wire; the observer wants the front first.
        clients.windows.assign(list.windows, list.windows + list.windows_len);
        std::reverse(clients.windows.begin(), clients.windows.end());
        xcb_ewmh_get_windows_reply_wipe(&list);
        // The fallback list was requested too; without the discard its reply would stay queued in
        // xcb. If neither list can be read, `windows` stays empty and so does the snapshot.
        xcb_discard_reply(xcb, clientListCookie.sequence);
    } else if (xcb_ewmh_get_client_list_reply(&ewmh, clientListCookie, &list, nullptr)) {
        // A manager without a stacking list: mapping order is the best there is.
        clients.windows.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
    }
    if (!xcb_ewmh_get_active_window_reply(&ewmh, activeCookie, &clients.active, nullptr))
        clients.active = XCB_NONE;
    return clients;
}

// What is asked of each window.
struct Questions {
    // Cookies for requests already sent on one connection. readAnswers claims each of them once;
    // they mean nothing on a connection opened later.
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t netName, name, windowClass, pid, type, state;
};

// Every question for every window goes out before the first answer is read: one round trip.
std::vector<Questions> askAboutWindows(xcb_connection_t* xcb, xcb_ewmh_connection_t& ewmh,
                                       const std::vector<xcb_window_t>& windows) {
    std::vector<Questions> questions;
    questions.reserve(windows.size());
    for (const auto window : windows) {
        // The initializers follow the field order of Questions, so a new question has to be added
        // at the same place in both. WM_NAME is asked for with any type because readAnswers picks
        // the decoding by the type that comes back, while a WM_CLASS that is not a STRING returns
        // no value.
        questions.push_back(Questions{
            xcb_get_window_attributes(xcb, window),
            xcb_ewmh_get_wm_name(&ewmh, window),
            xcb_get_property(xcb, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             kMaxPropertyLongs),
            xcb_get_property(xcb, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kMaxPropertyLongs),
            xcb_ewmh_get_wm_pid(&ewmh, window),
            xcb_ewmh_get_wm_window_type(&ewmh, window),
            xcb_ewmh_get_wm_state(&ewmh, window),
        });
    }
    return questions;
}

// Sends its own request and waits for the answer. A missing property and a pid of 0 both count as
// unknown, and an unknown frontmost process turns off the application filter in observedWindow.
std::optional<std::uint32_t> processOfWindow(xcb_ewmh_connection_t& ewmh, xcb_window_t window) {
    if (window == XCB_NONE) return std::nullopt;
    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, window), &pid, nullptr) && pid > 0)
        return pid;
    return std::nullopt;
}

xcb_atom_t firstKnownType(const xcb_ewmh_connection_t& ewmh, const xcb_ewmh_get_atoms_reply_t& types) {
    const xcb_atom_t known[] = {ewmh._NET_WM_WINDOW_TYPE_NORMAL,        ewmh._NET_WM_WINDOW_TYPE_DIALOG,
                                ewmh._NET_WM_WINDOW_TYPE_DESKTOP,       ewmh._NET_WM_WINDOW_TYPE_DOCK,
                                ewmh._NET_WM_WINDOW_TYPE_TOOLBAR,       ewmh._NET_WM_WINDOW_TYPE_MENU,
                                ewmh._NET_WM_WINDOW_TYPE_UTILITY,       ewmh._NET_WM_WINDOW_TYPE_SPLASH,
                                ewmh._NET_WM_WINDOW_TYPE_DROPDOWN_MENU, ewmh._NET_WM_WINDOW_TYPE_POPUP_MENU,
                                ewmh._NET_WM_WINDOW_TYPE_TOOLTIP,       ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION,
                                ewmh._NET_WM_WINDOW_TYPE_COMBO,         ewmh._NET_WM_WINDOW_TYPE_DND};
    // A window lists its types in order of preference and may start with one that EWMH does not
    // define. Such atoms are skipped: an unknown atom followed by DIALOG gives DIALOG, and UTILITY
    // followed by NORMAL gives UTILITY, which observedWindow then leaves out.
    for (std::uint32_t i = 0; i < types.atoms_len; ++i)
        if (std::find(std::begin(known), std::end(known), types.atoms[i]) != std::end(known))
            return types.atoms[i];
    return ewmh._NET_WM_WINDOW_TYPE_NORMAL;  // untyped managed windows are normal ones
}

// The answers about one window, decoded.
struct WindowFacts {
    // Null when the window was destroyed before the server handled the request; observedWindow
    // then drops it.
    XcbReply<xcb_get_window_attributes_reply_t> attributes;
    // Kept undecoded, because the class is needed only for windows that pass the filters.
    XcbReply<xcb_get_property_reply_t> windowClass;
    std::string title;
    xcb_atom_t type = XCB_NONE;
    bool hidden = false;
    // As the window states it, possibly 0 or beyond the signed range; observedWindow checks it
    // before use.
    std::optional<std::uint32_t> pid;
};

// Every answer is read, even for a window that will be left out, so none stays queued.
WindowFacts readAnswers(xcb_connection_t* xcb, xcb_ewmh_connection_t& ewmh, const Questions& q) {
    WindowFacts facts;
    facts.attributes.reset(xcb_get_window_attributes_reply(xcb, q.attributes, nullptr));
    xcb_ewmh_get_utf8_strings_reply_t netName{};
    const bool hasNetName = xcb_ewmh_get_wm_name_reply(&ewmh, q.netName, &netName, nullptr) != 0;
    XcbReply<xcb_get_property_reply_t> name(xcb_get_property_reply(xcb, q.name, nullptr));
    facts.windowClass.reset(xcb_get_property_reply(xcb, q.windowClass, nullptr));
    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh, q.pid, &pid, nullptr) != 0) facts.pid = pid;
    xcb_ewmh_get_atoms_reply_t types{};
    const bool hasTypes = xcb_ewmh_get_wm_window_type_reply(&ewmh, q.type, &types, nullptr) != 0;
    xcb_ewmh_get_atoms_reply_t states{};
    const bool hasStates = xcb_ewmh_get_wm_state_reply(&ewmh, q.state, &states, nullptr) != 0;

    // _NET_WM_NAME wins over WM_NAME, which older clients set alone. The title is copied out
    // before the wipe, since the view points into memory that the wipe frees. With no name at all
    // the title is empty, and the window is still reported.
    if (hasNetName) {
        facts.title = Unicode::validUTF8(std::string_view(netName.strings, netName.strings_len));
        xcb_ewmh_get_utf8_strings_reply_wipe(&netName);
    } else if (name && name->type == ewmh.UTF8_STRING) {
        facts.title = Unicode::validUTF8(propertyBytes(name.get()));
    } else {
        facts.title = latin1OrUTF8(propertyBytes(name.get()));
    }
    facts.type = ewmh._NET_WM_WINDOW_TYPE_NORMAL;
    if (hasTypes) {
        facts.type = firstKnownType(ewmh, types);
        xcb_ewmh_get_atoms_reply_wipe(&types);
    }
    // Without a state property the window counts as not hidden. `states` and `types` are wiped
    // only where their reply succeeded, because only then do they own memory.
    if (hasStates) {
        facts.hidden = std::find(states.atoms, states.atoms + states.atoms_len, ewmh._NET_WM_STATE_HIDDEN) !=
                       states.atoms + states.atoms_len;
        xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    return facts;
}

// The window as the observer sees it, or nothing when it is not a visible one in scope.
std::optional<ObservedWindow> observedWindow(WindowFacts facts, const xcb_ewmh_connection_t& ewmh,
                                             WindowObserverConfig::Scope scope,
                                             std::optional<std::uint32_t> frontmostPID) {
    // VIEWABLE requires the window and all its ancestors to be mapped, so a client inside an
    // unmapped frame is left out too.
    if (!facts.attributes || facts.attributes->map_state != XCB_MAP_STATE_VIEWABLE || facts.hidden)
        return std::nullopt;
    if (facts.type != ewmh._NET_WM_WINDOW_TYPE_NORMAL && facts.type != ewmh._NET_WM_WINDOW_TYPE_DIALOG)
        return std::nullopt;
    // The record holds a signed 32-bit pid, so larger values are refused before the cast below:
    // 3000000000 would become -1294967296.
    if (!facts.pid || *facts.pid == 0 || *facts.pid > static_cast<std::uint32_t>(INT32_MAX))
        return std::nullopt;
    const auto pid = *facts.pid;
    // When the frontmost process is unknown, this scope lets the windows of every application
    // through.
    if (scope == WindowObserverConfig::Scope::activeApplication && frontmostPID && pid != *frontmostPID)
        return std::nullopt;
    // The class names the application, and the process name stands in when the class is blank. A
    // window with neither is dropped, so no record leaves here with a blank application name.
    // Trimming serves only the test; the name itself keeps its spaces.
    auto owner = windowClass(facts.windowClass.get());
    if (Unicode::trimWhitespace(owner).empty()) owner = processName(pid);
    if (Unicode::trimWhitespace(owner).empty()) return std::nullopt;
    return ObservedWindow{.applicationName = std::move(owner),
                          .title = std::move(facts.title),
                          .processIdentifier = static_cast<std::int32_t>(pid)};
}

// The server sends a few events to every client (keyboard mapping changes); nobody reads them
// here, so they are dropped instead of piling up for the life of the connection.
void dropPendingEvents(xcb_connection_t* xcb) {
    while (auto* event = xcb_poll_for_event(xcb)) std::free(event);
}

}  // namespace

// Owns the xcb connection and the EWMH data built on it. Copying is deleted because a second owner
// would release both twice.
struct X11WindowSnapshotProvider::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    int screen = 0;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // The EWMH data goes first, while its connection still exists, and only if its setup
        // succeeded.
        if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
        if (xcb) xcb_disconnect(xcb);
    }

    // An xcb connection with an error never recovers, so connection() replaces it rather than
    // retrying on it. `xcb` must not be null here.
    bool broken() const { return xcb_connection_has_error(xcb) != 0; }

    // The object is created first so that its destructor cleans up on each early return.
    static std::unique_ptr<Connection> open(const std::optional<std::string>& displayName) {
        auto connection = std::make_unique<Connection>();
        connection->xcb = xcb_connect(displayArgument(displayName), &connection->screen);
        if (connection->broken()) return nullptr;
        // xcb_ewmh_init_atoms_replies consumes and frees these cookies, whether or not it
        // succeeds.
        auto* cookies = xcb_ewmh_init_atoms(connection->xcb, &connection->ewmh);
        connection->ewmhReady = xcb_ewmh_init_atoms_replies(&connection->ewmh, cookies, nullptr) != 0;
        // The display name chooses the screen, and the EWMH calls use it as an index: ":0.1" gives
        // 1, which is refused on a server with a single screen.
        if (!connection->ewmhReady || connection->screen < 0 ||
            connection->screen >= connection->ewmh.nb_screens)
            return nullptr;
        return connection;
    }
};

X11WindowSnapshotProvider::X11WindowSnapshotProvider(std::optional<std::string> displayName)
    : displayName_(std::move(displayName)) {}

// Defined here because unique_ptr needs the complete Connection type to destroy it, and the header
// only declares it.
X11WindowSnapshotProvider::~X11WindowSnapshotProvider() = default;

// Uses a connection of its own, so it needs no lock. xcb_connect returns an object even when it
// fails, and that one has to be disconnected as well.
bool X11WindowSnapshotProvider::serverAvailable(const std::optional<std::string>& displayName) {
    xcb_connection_t* xcb = xcb_connect(displayArgument(displayName), nullptr);
    const bool available = xcb_connection_has_error(xcb) == 0;
    xcb_disconnect(xcb);
    return available;
}

// Call only with `mutex_` held; the pointer is good until a later call replaces the connection. A
// failed attempt leaves `connection_` null, so the next snapshot tries again.
X11WindowSnapshotProvider::Connection* X11WindowSnapshotProvider::connection() {
    if (!connection_ || connection_->broken()) connection_ = Connection::open(displayName_);
    return connection_.get();
}

std::vector<ObservedWindow> X11WindowSnapshotProvider::visibleWindows(WindowObserverConfig::Scope scope) {
    // Held to the end, so that another thread can't replace the connection while its cookies are
    // still unread.
    std::lock_guard lock(mutex_);
    auto* connection = this->connection();
    if (!connection) return {};
    auto* xcb = connection->xcb;
    auto& ewmh = connection->ewmh;

    // If the connection breaks from here on, the remaining replies come back null and their
    // windows are dropped. The list is then short or empty, and the next call reconnects.
    const auto clients = readClientList(xcb, ewmh, connection->screen);
    const auto questions = askAboutWindows(xcb, ewmh, clients.windows);
    // Asked after the batch has been sent and needed before the loop, where each window's pid is
    // compared with it.
    const auto frontmostPID = processOfWindow(ewmh, clients.active);
    std::vector<ObservedWindow> visible;
    for (const auto& q : questions)
        if (auto window = observedWindow(readAnswers(xcb, ewmh, q), ewmh, scope, frontmostPID))
            visible.push_back(std::move(*window));
    dropPendingEvents(xcb);
    return visible;
}

}  // namespace corvane
