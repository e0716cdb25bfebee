/*
 * Lets a second launch reach the first one over the session bus. The running instance registers
 * one method, takes the application's bus name and answers on the listener's thread; the second
 * launch calls that method by name and learns from the result whether anyone answered. Each call
 * is checked for the sender's user before the callback runs.
 */
#include "core/lifecycle/ReopenDashboardService.hpp"

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/common/AppIdentity.hpp"
#include "core/common/SessionBus.hpp"

namespace corvane {
std::string_view ReopenDashboardService::busName() {
    return kApplicationID;
}

ReopenDashboardService::ReopenDashboardService(std::function<void()> onReopen)
    : onReopen_(std::move(onReopen)) {}

ReopenDashboardService::~ReopenDashboardService() {
    listener_.reset();  // the thread ends before the slot goes
    sd_bus_slot_unref(slot_);
}

// The object is registered before the name is taken, so whoever finds the name also finds the
// method. The thread starts last, when nothing else will touch the connection from here.
void ReopenDashboardService::start() {
    auto listener = std::make_unique<BusListener>(BusListener::Bus::session);
    const std::string path(objectPath);
    const std::string interface(interfaceName);
    int r =
        sd_bus_add_object_vtable(listener->get(), &slot_, path.c_str(), interface.c_str(), vtable(), this);
    // sd-bus returns a negative errno, hence the sign change.
    if (r < 0)
        throw SessionBusError(std::string("Cannot register the reopen method: ") + std::strerror(-r), -r);
    const std::string name(busName());
    // Flags 0 neither queue for the name nor replace its owner, so a name already taken is an
    // error.
    r = sd_bus_request_name(listener->get(), name.c_str(), 0);
    if (r < 0) throw SessionBusError("Cannot own " + name + " on the session bus: " + std::strerror(-r), -r);
    listener_ = std::move(listener);
    listener_->serve();
}

int ReopenDashboardService::handleReopen(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    // The session bus of a desktop is the user's own, but a shared or misconfigured one must
    // not let another account drive this application.
    sd_bus_creds* creds = nullptr;
    uid_t uid = static_cast<uid_t>(-1);
    const int r = sd_bus_query_sender_creds(message, SD_BUS_CREDS_EUID, &creds);
    const bool known = r >= 0 && sd_bus_creds_get_euid(creds, &uid) >= 0;
    sd_bus_creds_unref(creds);
    // A sender whose user cannot be determined is refused like a foreign one.
    if (!known || uid != ::geteuid()) {
        sd_bus_error_set_const(error, SD_BUS_ERROR_ACCESS_DENIED,
                               "Only the same user may reopen the dashboard.");
        return -EACCES;
    }
    auto* self = static_cast<ReopenDashboardService*>(userdata);
    // Runs before the reply, so a slow callback keeps both the caller and the bus thread waiting.
    if (self->onReopen_) self->onReopen_();
    return sd_bus_reply_method_return(message, "");
}

bool ReopenDashboardService::requestRunningInstanceToOpenDashboard() {
    try {
        SessionBus bus = SessionBus::connect();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const std::string name(busName());
        const std::string path(objectPath);
        const std::string interface(interfaceName);
        const std::string method(methodName);
        const int r = sd_bus_call_method(bus.get(), name.c_str(), path.c_str(), interface.c_str(),
                                         method.c_str(), &error, &reply, "");
        // Both are released whether the call worked or not; the reply is still null after a
        // failure.
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return r >= 0;
    } catch (const SessionBusError&) {
        return false;
    }
}

const sd_bus_vtable* ReopenDashboardService::vtable() {
    // Static because sd-bus refers to the table while the object is registered. The name must
    // equal methodName, which callers use.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ReopenDashboard", "", "", &ReopenDashboardService::handleReopen,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    return table;
}

}  // namespace corvane
