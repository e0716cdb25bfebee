/*
 * Runs a background thread that loads the settings, skips the look at the windows while the
 * observer is off or a recording runs, and otherwise hands the first match to the stability watch.
 * What the watch lets through goes out on the event stream with the settings it was found under.
 * The mutex covers the thread handle and the watch, which the loop shares with the callers of
 * start() and stop().
 */
#include "automation/windowobserver/WindowObserverSource.hpp"

#include <chrono>
#include <exception>

#include "automation/windowobserver/WindowMatcher.hpp"
#include "automation/windowobserver/X11WindowSnapshotProvider.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"

namespace corvane {

// The store and the log have no fallback and poll() dereferences both, so neither may be null.
WindowObserverSource::WindowObserverSource(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                                           std::shared_ptr<LoggingService> loggingService,
                                           std::shared_ptr<WindowSnapshotProviding> snapshotProvider,
                                           CurrentSessionProvider currentSessionProvider, Sleep sleep,
                                           std::shared_ptr<Clock> clock)
    : appSettingsStore_(std::move(appSettingsStore)),
      loggingService_(std::move(loggingService)),
      snapshotProvider_(snapshotProvider ? std::move(snapshotProvider)
                                         : std::make_shared<X11WindowSnapshotProvider>()),
      currentSessionProvider_(currentSessionProvider
                                  ? std::move(currentSessionProvider)
                                  : CurrentSessionProvider([] { return std::optional<RecordingSession>(); })),
      sleep_(sleep ? std::move(sleep) : AutomationRuntimeContext::realSleep()),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

WindowObserverSource::~WindowObserverSource() {
    stop();
}

void WindowObserverSource::start() {
    std::lock_guard lock(mutex_);
    if (loopTask_.joinable()) return;
    loopTask_ = std::jthread([this](std::stop_token stop) { runLoop(stop); });
}

void WindowObserverSource::stop() {
    std::jthread loop;
    {
        std::lock_guard lock(mutex_);
        // Moved out so that the join below runs without the lock: the loop takes the same mutex in
        // poll() and clearWatch(), and joining while holding it could wait forever. The emptied
        // handle also lets start() run again.
        loop = std::move(loopTask_);
    }
    if (loop.joinable()) {
        loop.request_stop();
        loop.join();
    }
    std::lock_guard lock(mutex_);
    stability_.clear();
}

void WindowObserverSource::runLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // Used when poll() throws before it can return the configured pause: the default of 30 s.
        std::int64_t pause = WindowObserverConfig{}.pollIntervalSec;
        try {
            pause = poll(stop);
        } catch (const std::exception&) {
            // A failed poll counts as one without a match; the loop must outlive it.
            clearWatch(stop);
        }
        sleep_(static_cast<std::uint64_t>(pause) * 1'000'000'000ULL, stop);
    }
}

void WindowObserverSource::clearWatch(std::stop_token stop) {
    std::lock_guard lock(mutex_);
    if (!stop.stop_requested()) stability_.clear();
}

std::int64_t WindowObserverSource::poll(std::stop_token stop) {
    const auto settings = appSettingsStore_->load(*loggingService_);
    const auto config = windowObserverSettings(settings.automation);
    if (!config.enabled || currentSessionProvider_()) {
        clearWatch(stop);
        return config.pollIntervalSec;
    }
    const auto match =
        WindowMatcher::firstMatch(snapshotProvider_->visibleWindows(config.scope), config.rules);
    if (!match) {
        clearWatch(stop);
        return config.pollIntervalSec;
    }
    const auto now = clock_->now();
    std::lock_guard lock(mutex_);
    // A stop asked for while the windows were being read ends the poll before the watch changes.
    if (stop.stop_requested()) return config.pollIntervalSec;
    // The stable time is checked only at polls: with 40 s to hold and polls 30 s apart, a match
    // first seen at 0 s is withheld at about 30 s and reported at about 60 s.
    if (const auto stable = stability_.observe(*match, now, std::chrono::seconds(config.stableMatchSec)))
        events_->yield(AutomationEvent(
            AutomationSourceID::windowObserver,
            AutomationEventKind{AutomationEventKind::WindowMatched{*stable, config, settings}}, now));
    return config.pollIntervalSec;
}

}  // namespace corvane
