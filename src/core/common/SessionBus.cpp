#include "core/common/SessionBus.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

namespace corvane {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kBusInterface = "org.freedesktop.DBus";

struct CallResult {
    sd_bus_message* reply = nullptr;
    ~CallResult() { sd_bus_message_unref(reply); }
};

[[noreturn]] void fail(const std::string& what, int r) {
    throw SessionBusError(what + ": " + std::strerror(-r), -r);
}

}  // namespace

void SessionBus::throwCallFailure(const std::string& what, int r, sd_bus_error& error) {
    const std::string description =
        what + ": " + (sd_bus_error_is_set(&error) && error.message ? error.message : std::strerror(-r));
    sd_bus_error_free(&error);
    throw SessionBusError(description, -r);
}

void SessionBus::Close::operator()(sd_bus* bus) const {
    sd_bus_flush_close_unref(bus);
}

SessionBus SessionBus::connect(std::chrono::microseconds callTimeout) {
    sd_bus* raw = nullptr;
    const int r = sd_bus_open_user(&raw);
    if (r < 0) fail("Cannot connect to the session bus", r);
    std::unique_ptr<sd_bus, Close> bus(raw);
    sd_bus_set_method_call_timeout(bus.get(), static_cast<uint64_t>(callTimeout.count()));
    return SessionBus(std::move(bus));
}

bool SessionBus::nameHasOwner(const std::string& name) const {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    CallResult call;
    int r = sd_bus_call_method(get(), kBusName, kBusPath, kBusInterface, "NameHasOwner", &error, &call.reply,
                               "s", name.c_str());
    if (r < 0) throwCallFailure("NameHasOwner failed", r, error);
    int owned = 0;
    r = sd_bus_message_read(call.reply, "b", &owned);
    if (r < 0) fail("NameHasOwner gave an unreadable answer", r);
    return owned != 0;
}

bool SessionBus::isActivatable(const std::string& name) const {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    CallResult call;
    int r = sd_bus_call_method(get(), kBusName, kBusPath, kBusInterface, "ListActivatableNames", &error,
                               &call.reply, "");
    if (r < 0) throwCallFailure("ListActivatableNames failed", r, error);
    char** names = nullptr;
    r = sd_bus_message_read_strv(call.reply, &names);
    if (r < 0) fail("ListActivatableNames gave an unreadable answer", r);
    bool found = false;
    for (char** n = names; n && *n; ++n) {
        if (name == *n) found = true;
        std::free(*n);
    }
    std::free(names);
    return found;
}

void SessionBus::startServiceByName(const std::string& name) const {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    CallResult call;
    const int r = sd_bus_call_method(get(), kBusName, kBusPath, kBusInterface, "StartServiceByName", &error,
                                     &call.reply, "su", name.c_str(), 0u);
    if (r < 0) throwCallFailure("StartServiceByName failed", r, error);
}

}  // namespace corvane
