#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/common/Clock.hpp"
#include "core/common/Sleeper.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class LoggingService;
class SecretStoreProtocol;

// The services every source is built with; the autopilot service makes one and gives it to
// every module.
struct AutomationRuntimeContext {
    using CurrentSessionProvider = std::function<std::optional<RecordingSession>()>;
    // Waits the given nanoseconds; false when woken early because `stop` was requested.
    using Sleep = std::function<bool(std::uint64_t nanoseconds, std::stop_token stop)>;

    // The wall-clock wait a source uses when it is given none; a stop request ends it early.
    static Sleep realSleep() {
        return [sleeper = std::make_shared<RealSleeper>()](std::uint64_t nanoseconds, std::stop_token stop) {
            return sleeper->sleepFor(std::chrono::nanoseconds(nanoseconds), stop);
        };
    }

    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore;  // loaded afresh on every poll
    std::shared_ptr<SecretStoreProtocol> keychainStore;
    std::shared_ptr<LoggingService> loggingService;
    CurrentSessionProvider currentSessionProvider;  // the active recording, if any
    Sleep sleep;                                    // every wait of a poll loop goes through it
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();  // every "now" of a source
};

}  // namespace corvane
