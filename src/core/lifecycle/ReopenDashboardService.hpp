#pragma once
#include <functional>
#include <memory>
#include <string_view>

#include "core/lifecycle/BusListener.hpp"

namespace corvane {

// How a second launch asks the running instance to show its dashboard: the running one owns
// the application's well-known name on the session bus and answers one method there. Only
// callers of the same user are heard.
class ReopenDashboardService {
  public:
    static constexpr std::string_view objectPath = "/app/corvane/Corvane";
    static constexpr std::string_view interfaceName = "app.corvane.Corvane";
    static constexpr std::string_view methodName = "ReopenDashboard";

    // `onReopen` runs on the service's own thread.
    explicit ReopenDashboardService(std::function<void()> onReopen);
    ~ReopenDashboardService();
    ReopenDashboardService(const ReopenDashboardService&) = delete;
    ReopenDashboardService& operator=(const ReopenDashboardService&) = delete;

    // Takes the well-known name and starts answering; throws SessionBusError on failure.
    void start();

    // Calls the running instance's method; false when no instance answered.
    static bool requestRunningInstanceToOpenDashboard();
    // The application's well-known bus name.
    static std::string_view busName();

  private:
    static const sd_bus_vtable* vtable();
    static int handleReopen(sd_bus_message* message, void* userdata, sd_bus_error* error);

    std::function<void()> onReopen_;
    std::unique_ptr<BusListener> listener_;
    sd_bus_slot* slot_ = nullptr;
};

}  // namespace corvane
