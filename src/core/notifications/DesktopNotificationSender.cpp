/*
 * Talks to the notification server over D-Bus with blocking sd-bus calls. show() opens a
 * connection, asks the server for its capabilities to decide whether the body needs escaping, then
 * builds the Notify message, sends it and reads the id from the reply. A step that fails goes
 * through SessionBus::throwCallFailure, and MessagePtr releases the messages on that way out too.
 */
#include "core/notifications/DesktopNotificationSender.hpp"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>

#include "core/common/SessionBus.hpp"

namespace corvane {
namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kApplicationName = "Corvane";
// The sound theme's name for the desktop's default notification sound.
constexpr const char* kDefaultSound = "message-new-instant";
constexpr std::int32_t kServerDefaultTimeout = -1;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// sd-bus reports failure as a negative errno value. The calls checked here fill no sd_bus_error,
// so an empty one goes along with the code.
void check(int r, const char* what) {
    if (r < 0) {
        sd_bus_error none = SD_BUS_ERROR_NULL;
        SessionBus::throwCallFailure(what, r, none);
    }
}

bool serverReadsMarkup(const SessionBus& bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* raw = nullptr;
    const int r =
        sd_bus_call_method(bus.get(), kServer, kPath, kInterface, "GetCapabilities", &error, &raw, "");
    if (r < 0) SessionBus::throwCallFailure("GetCapabilities failed", r, error);
    const MessagePtr reply(raw);
    char** capabilities = nullptr;
    check(sd_bus_message_read_strv(reply.get(), &capabilities), "GetCapabilities gave an unreadable answer");
    bool markup = false;
    // The array and its strings belong to the caller, so the loop goes on after a match to free
    // the remaining strings. An empty list may come as null, hence the test of c.
    for (char** c = capabilities; c && *c; ++c) {
        if (std::string_view(*c) == "body-markup") markup = true;
        std::free(*c);
    }
    std::free(capabilities);
    return markup;
}

}  // namespace

std::string DesktopNotificationSender::escapedForMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the '&' that starts an inserted entity is not escaped in turn.
    // Replacing in several passes would need '&' to go first.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::uint32_t DesktopNotificationSender::show(const std::string& title, const std::string& body) {
    const SessionBus bus = SessionBus::connect();
    const std::string shownBody = serverReadsMarkup(bus) ? escapedForMarkup(body) : body;

    sd_bus_message* raw = nullptr;
    check(sd_bus_message_new_method_call(bus.get(), &raw, kServer, kPath, kInterface, "Notify"),
          "Cannot make the notification");
    const MessagePtr call(raw);
    // app_name, replaces_id (0: always a new notification), app_icon, summary, body.
    check(sd_bus_message_append(call.get(), "susss", kApplicationName, 0u, "", title.c_str(),
                                shownBody.c_str()),
          "Cannot write the notification");
    // The arguments must follow the order of the Notify signature, susssasa{sv}i. This is an empty
    // list of actions: the 0 is the element count and no strings follow it.
    check(sd_bus_message_append(call.get(), "as", 0), "Cannot write the notification");
    // One hint: the count, the key, then the variant as its type "s" and its value.
    check(sd_bus_message_append(call.get(), "a{sv}", 1, "sound-name", "s", kDefaultSound),
          "Cannot write the notification");
    check(sd_bus_message_append(call.get(), "i", kServerDefaultTimeout), "Cannot write the notification");

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    // The 0 asks for sd-bus's default timeout, not for a call without waiting.
    const int r = sd_bus_call(bus.get(), call.get(), 0, &error, &rawReply);
    if (r < 0) SessionBus::throwCallFailure("Notify failed", r, error);
    const MessagePtr reply(rawReply);
    std::uint32_t id = 0;
    check(sd_bus_message_read(reply.get(), "u", &id), "Notify gave an unreadable answer");
    return id;
}

}  // namespace corvane
