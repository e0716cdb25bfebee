/*
 * Subscribes to logind's sleep signal on the system bus and calls the handler on the listener's
 * thread when a sleep begins.
 */
#include "core/lifecycle/SystemSleepObserver.hpp"

#include <cstring>
#include <string>

#include "core/common/SessionBus.hpp"

namespace corvane {
namespace {

// The bus delivers the signal only when logind's own name sent it.
constexpr const char* kMatch =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";

}  // namespace

SystemSleepObserver::SystemSleepObserver(std::function<void()> willSleep)
    : willSleep_(std::move(willSleep)) {}

// The thread must end first, as handleSignal uses this object and its callback.
SystemSleepObserver::~SystemSleepObserver() {
    listener_.reset();
    sd_bus_slot_unref(slot_);
}

// The match is added before the thread starts, because the connection belongs to that thread
// afterwards.
void SystemSleepObserver::start() {
    auto listener = std::make_unique<BusListener>(BusListener::Bus::system);
    const int r = sd_bus_add_match(listener->get(), &slot_, kMatch, &SystemSleepObserver::handleSignal, this);
    if (r < 0) throw SessionBusError(std::string("Cannot watch for system sleep: ") + std::strerror(-r), -r);
    listener_ = std::move(listener);
    listener_->serve();
}

int SystemSleepObserver::handleSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    // sd-bus writes a "b" value as an int, so a bool here would be overrun.
    int starting = 0;
    // A message without the expected boolean is ignored.
    if (sd_bus_message_read(message, "b", &starting) < 0) return 0;
    auto* self = static_cast<SystemSleepObserver*>(userdata);
    // PrepareForSleep(false) announces the wake; nothing to do then.
    if (starting && self->willSleep_) self->willSleep_();
    return 0;
}

}  // namespace corvane
