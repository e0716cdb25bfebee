/*
 * Runs a notification service on a given bus and keeps what clients send it. The constructor does
 * all the bus setup on the caller's thread, then starts one thread that alone uses the connection
 * until the destructor has joined it. That thread dispatches incoming calls through handle(),
 * which gets the object back from userdata and passes Notify to onNotify(). Tests read the stored
 * calls from other threads, so the record and the id counter sit behind the mutex, while the two
 * flags are atomic.
 */
#include "support/NotificationServer.hpp"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/ChildProcess.hpp"

namespace corvane::test {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// sd-bus reports failure as a negative errno, so -5 is shown as the text of error 5; zero and
// positive results pass.
void require(int r, const char* what) {
    if (r < 0)
        throw std::runtime_error(std::string("notification server: ") + what + ": " + std::strerror(-r));
}

// Takes ownership of a null-terminated array from sd-bus: copies and frees each string, then the
// array. A null array gives an empty vector.
std::vector<std::string> takeStrv(char** strv) {
    std::vector<std::string> out;
    for (char** s = strv; s && *s; ++s) {
        out.emplace_back(*s);
        std::free(*s);
    }
    std::free(strv);
    return out;
}

}  // namespace

NotificationServer::NotificationServer(const std::string& busAddress, Options options)
    : options_(std::move(options)) {
    require(sd_bus_new(&bus_), "sd_bus_new");
    require(sd_bus_set_address(bus_, busAddress.c_str()), "set address");
    require(sd_bus_set_bus_client(bus_, 1), "set bus client");
    require(sd_bus_start(bus_), "connect");
    require(sd_bus_add_object(bus_, &slot_, kPath, &NotificationServer::handle, this), "add object");
    // The object is registered before the name is claimed, so a client that sees the name finds
    // the object. Without the queue flag this fails if another connection owns the name.
    require(sd_bus_request_name(bus_, kName, 0), "request name");
    thread_ = std::thread([this] { run(); });
}

NotificationServer::~NotificationServer() {
    stop_ = true;
    // The thread uses the slot and the bus while it runs, so it must end before either is
    // released.
    if (thread_.joinable()) thread_.join();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
}

void NotificationServer::run() {
    while (!stop_) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            disconnected_ = true;
            break;
        }
        // Zero means nothing was left to process; a positive result loops at once to drain the
        // queue. The wait lasts at most 50 ms, which bounds how late stop_ is noticed.
        if (r == 0) sd_bus_wait(bus_, 50'000);
    }
}

std::vector<NotificationServer::Notification> NotificationServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool NotificationServer::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return received().size() >= count; }, timeout);
}

int NotificationServer::handle(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<NotificationServer*>(userdata);
    if (sd_bus_message_is_method_call(message, kInterface, "Notify")) return self->onNotify(message);
    if (sd_bus_message_is_method_call(message, kInterface, "GetCapabilities")) {
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(message, &reply);
        std::vector<char*> strv;
        for (const auto& c : self->options_.capabilities) strv.push_back(const_cast<char*>(c.c_str()));
        strv.push_back(nullptr);
        sd_bus_message_append_strv(reply, strv.data());
        sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return 1;
    }
    if (sd_bus_message_is_method_call(message, kInterface, "GetServerInformation"))
        return sd_bus_reply_method_return(message, "ssss", "corvane-test", "corvane", "1", "1.2");
    // Zero tells sd-bus the call was not handled here, so it answers the caller with an error
    // itself.
    return 0;
}

int NotificationServer::onNotify(sd_bus_message* message) {
    Notification n;
    const char *appName, *icon, *summary, *body;
    int r = sd_bus_message_read(message, "susss", &appName, &n.replacesId, &icon, &summary, &body);
    if (r < 0) return r;
    n.appName = appName;
    n.appIcon = icon;
    n.summary = summary;
    n.body = body;
    char** actions = nullptr;
    if ((r = sd_bus_message_read_strv(message, &actions)) < 0) return r;
    n.actions = takeStrv(actions);
    if ((r = sd_bus_message_enter_container(message, 'a', "{sv}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(message, "s", &key)) < 0) return r;
        const std::string name = key;
        const char* contents = nullptr;
        if ((r = sd_bus_message_peek_type(message, nullptr, &contents)) < 0) return r;
        if (contents && std::strcmp(contents, "s") == 0) {
            const char* value = nullptr;
            if ((r = sd_bus_message_read(message, "v", "s", &value)) < 0) return r;
            n.stringHints[name] = value;
        } else {
            // The value must be consumed even when unwanted, because a container can only be left
            // once it is read to its end.
            if ((r = sd_bus_message_skip(message, "v")) < 0) return r;
            n.otherHints.push_back(name);
        }
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
    }
    // The loop ends with 0 after the last hint and with a negative value on a read error.
    if (r < 0 || (r = sd_bus_message_exit_container(message)) < 0) return r;
    if ((r = sd_bus_message_read(message, "i", &n.expireTimeout)) < 0) return r;

    // A refused call returns before it is stored, so it neither counts for waitForCount() nor uses
    // up an id.
    if (options_.refuseWith)
        return sd_bus_reply_method_errorf(message, options_.refuseWith->c_str(),
                                          "Refused by the test server");
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(n));
        id = nextId_++;
    }
    return sd_bus_reply_method_return(message, "u", id);
}

}  // namespace corvane::test
