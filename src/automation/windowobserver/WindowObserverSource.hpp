#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "automation/AutomationRuntimeContext.hpp"
#include "automation/AutomationSource.hpp"
#include "automation/windowobserver/WindowMatchStability.hpp"
#include "automation/windowobserver/WindowSnapshotProviding.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class LoggingService;

// Polls the window list and reports a meeting window once its match has held for the stable
// time. It starts nothing and logs nothing: what a match leads to is the resolver's decision.
// The engine starts it whether or not the observer is on; every poll reads the settings afresh.
class WindowObserverSource final : public AutomationSource {
  public:
    using CurrentSessionProvider = AutomationRuntimeContext::CurrentSessionProvider;
    using Sleep = AutomationRuntimeContext::Sleep;

    // Left empty: the X11 window list, no recording ever active, a real sleep, the system clock.
    WindowObserverSource(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                         std::shared_ptr<LoggingService> loggingService,
                         std::shared_ptr<WindowSnapshotProviding> snapshotProvider = nullptr,
                         CurrentSessionProvider currentSessionProvider = {}, Sleep sleep = {},
                         std::shared_ptr<Clock> clock = nullptr);
    ~WindowObserverSource() override;
    WindowObserverSource(const WindowObserverSource&) = delete;
    WindowObserverSource& operator=(const WindowObserverSource&) = delete;

    AutomationSourceID id() const override { return AutomationSourceID::windowObserver; }
    std::shared_ptr<AutomationEventStream> events() const override { return events_; }
    void start() override;
    // Ends the loop and waits for it, then forgets the watch, so a poll still running cannot
    // bring it back or report after the stop. The stream stays open for a later start().
    void stop() override;

  private:
    void runLoop(std::stop_token stop);
    // One poll; returns the pause before the next, in seconds.
    std::int64_t poll(std::stop_token stop);
    void clearWatch(std::stop_token stop);

    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    std::shared_ptr<LoggingService> loggingService_;
    std::shared_ptr<WindowSnapshotProviding> snapshotProvider_;
    CurrentSessionProvider currentSessionProvider_;
    Sleep sleep_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<AutomationEventStream> events_ = std::make_shared<AutomationEventStream>();

    std::mutex mutex_;  // guards the two members below; never held while calling out
    std::jthread loopTask_;
    WindowMatchStability stability_;
};

}  // namespace corvane
