#pragma once
#include <systemd/sd-bus.h>

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace corvane {

// One bus connection of our own, served by one thread: what a listener registered on it
// (a method, a signal match) runs on that thread. sd-bus connections are not shared
// between threads, so everything is set up before serve() and only the thread touches it.
class BusListener {
  public:
    enum class Bus { session, system };

    // Throws SessionBusError when the bus cannot be reached.
    explicit BusListener(Bus bus);
    // Stops the thread and closes the connection; handlers never run after this.
    ~BusListener();
    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;

    sd_bus* get() const { return bus_.get(); }
    // Starts the thread; call once, after the handlers are registered.
    void serve();

  private:
    struct Close {
        void operator()(sd_bus* bus) const;
    };
    void run(std::stop_token stop);

    std::unique_ptr<sd_bus, Close> bus_;
    std::jthread thread_;
};

}  // namespace corvane
