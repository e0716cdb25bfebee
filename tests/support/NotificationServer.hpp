#pragma once
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

// A desktop notification server of our own: owns org.freedesktop.Notifications on a bus
// (a DBusSession's) and records every Notify call, so a test sees exactly what arrived.
class NotificationServer {
  public:
    struct Notification {
        std::string appName;
        std::uint32_t replacesId = 0;
        std::string appIcon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::map<std::string, std::string> stringHints;  // hints whose value is a string
        std::vector<std::string> otherHints;             // names of the rest
        std::int32_t expireTimeout = 0;
    };
    struct Options {
        std::vector<std::string> capabilities{"body", "sound"};
        // When set, Notify is answered with this D-Bus error name and "Refused by the test server".
        std::optional<std::string> refuseWith;
    };

    NotificationServer(const std::string& busAddress, Options options);
    explicit NotificationServer(const std::string& busAddress) : NotificationServer(busAddress, Options{}) {}
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    std::vector<Notification> received() const;
    // False once the bus has gone away.
    bool connected() const { return !disconnected_; }
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    static int handle(sd_bus_message* message, void* userdata, sd_bus_error* error);
    int onNotify(sd_bus_message* message);
    void run();

    const Options options_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> disconnected_{false};
    mutable std::mutex mutex_;
    std::vector<Notification> received_;
    std::uint32_t nextId_ = 1;
    std::thread thread_;
};

}  // namespace corvane::test
