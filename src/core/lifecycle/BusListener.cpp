#include "core/lifecycle/BusListener.hpp"

#include <cstring>

#include "core/common/SessionBus.hpp"

namespace corvane {
namespace {

// How long the thread waits for traffic before it looks at its stop token again.
constexpr std::uint64_t kWakeIntervalMicroseconds = 200'000;

}  // namespace

void BusListener::Close::operator()(sd_bus* bus) const {
    sd_bus_flush_close_unref(bus);
}

BusListener::BusListener(Bus bus) {
    sd_bus* raw = nullptr;
    const int r = bus == Bus::session ? sd_bus_open_user(&raw) : sd_bus_open_system(&raw);
    if (r < 0)
        throw SessionBusError(std::string(bus == Bus::session ? "Cannot connect to the session bus: "
                                                              : "Cannot connect to the system bus: ") +
                                  std::strerror(-r),
                              -r);
    bus_.reset(raw);
}

BusListener::~BusListener() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void BusListener::serve() {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void BusListener::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) return;  // the connection is gone; nothing more will arrive
        if (r > 0) continue;
        if (sd_bus_wait(bus_.get(), kWakeIntervalMicroseconds) < 0) return;
    }
}

}  // namespace corvane
