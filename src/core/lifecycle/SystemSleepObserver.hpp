#pragma once
#include <functional>
#include <memory>

#include "core/lifecycle/BusListener.hpp"

namespace corvane {

// Tells the application that the system is about to sleep: logind's PrepareForSleep(true)
// on the system bus. It takes no sleep inhibitor, so the sleep is never delayed; what the
// handler starts may finish after the wake.
class SystemSleepObserver {
  public:
    // `willSleep` runs on the observer's own thread and should return quickly.
    explicit SystemSleepObserver(std::function<void()> willSleep);
    ~SystemSleepObserver();
    SystemSleepObserver(const SystemSleepObserver&) = delete;
    SystemSleepObserver& operator=(const SystemSleepObserver&) = delete;

    // Throws SessionBusError when the system bus cannot be reached.
    void start();

  private:
    static int handleSignal(sd_bus_message* message, void* userdata, sd_bus_error* error);

    std::function<void()> willSleep_;
    std::unique_ptr<BusListener> listener_;
    sd_bus_slot* slot_ = nullptr;
};

}  // namespace corvane
