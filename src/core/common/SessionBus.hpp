#pragma once
#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/common/Error.hpp"

namespace corvane {

// A failed connection or call on the session bus; what() is sd-bus's description.
class SessionBusError : public CorvaneError {
  public:
    SessionBusError(const std::string& description, int errorNumber)
        : CorvaneError(description), errorNumber_(errorNumber) {}
    int errorNumber() const { return errorNumber_; }

  private:
    int errorNumber_;
};

// A connection of our own to the user's session bus (DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus) through sd-bus. An sd-bus connection serves one thread at a time, so
// each user opens one for what it does, or keeps one under a lock of its own where it asks
// often. Every method call gives up after the call time-out.
class SessionBus {
  public:
    static constexpr std::chrono::seconds defaultCallTimeout{5};

    // Throws SessionBusError when there is no session bus to connect to.
    static SessionBus connect(std::chrono::microseconds callTimeout = defaultCallTimeout);

    sd_bus* get() const { return bus_.get(); }

    // The bus daemon's own questions; each throws SessionBusError when the call fails.
    bool nameHasOwner(const std::string& name) const;
    bool isActivatable(const std::string& name) const;
    // Asks the bus to start the service that owns `name` and waits for the answer.
    void startServiceByName(const std::string& name) const;

    // Frees `error` and throws SessionBusError naming `what` and the bus's reason.
    [[noreturn]] static void throwCallFailure(const std::string& what, int result, sd_bus_error& error);

  private:
    struct Close {
        void operator()(sd_bus* bus) const;
    };
    explicit SessionBus(std::unique_ptr<sd_bus, Close> bus) : bus_(std::move(bus)) {}

    std::unique_ptr<sd_bus, Close> bus_;
};

}  // namespace corvane
