#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/common/Sleeper.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"

namespace corvane {

class LoggingService;

// While the settings file cannot be read, reads it again every interval, so that the moment it
// can be read the user is told and its settings are in force, also when nothing else reads the
// settings meanwhile (the local API off, no recording, no dashboard). It stops by itself once the
// file reads. Thread-safe.
class SettingsFileWatch {
  public:
    static constexpr std::chrono::seconds defaultInterval{10};

    SettingsFileWatch(std::shared_ptr<AppSettingsStoreProtocol> store, std::shared_ptr<LoggingService> logger,
                      std::chrono::nanoseconds interval = defaultInterval,
                      std::shared_ptr<Sleeper> sleeper = nullptr);
    // Stops the reads and waits for the one under way.
    ~SettingsFileWatch();
    SettingsFileWatch(const SettingsFileWatch&) = delete;
    SettingsFileWatch& operator=(const SettingsFileWatch&) = delete;

    // What the store told of the file: a problem starts the reads unless they run.
    void follow(const std::optional<SettingsFileReadProblem>& problem);
    bool watching() const;

  private:
    void run(std::stop_token stop);

    const std::shared_ptr<AppSettingsStoreProtocol> store_;
    const std::shared_ptr<LoggingService> logger_;
    const std::chrono::nanoseconds interval_;
    const std::shared_ptr<Sleeper> sleeper_;
    mutable std::mutex mutex_;
    bool watching_ = false;
    std::jthread thread_;
};

}  // namespace corvane
