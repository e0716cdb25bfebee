#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "automation/AutomationAction.hpp"
#include "automation/AutomationEvent.hpp"
#include "automation/AutomationSource.hpp"

namespace corvane {

// Runs the automation sources: starts each, consumes its events on a thread of its own, and
// hands every event to the resolver and each of its actions, in order, to the handler. Knows
// nothing of calendars, windows or recordings.
//
// Within one source the next event is taken only after every action of the previous one has
// been handled; sources run side by side. Thread-safe.
class AutomationEngine {
  public:
    using ResolveActions = std::function<std::vector<AutomationAction>(const AutomationEvent&)>;
    using HandleAction = std::function<void(const AutomationAction&)>;

    AutomationEngine(std::vector<std::shared_ptr<AutomationSource>> sources, ResolveActions resolveActions,
                     HandleAction handleAction);
    // Stops the consuming threads and waits for them; the sources are not stopped.
    ~AutomationEngine();
    AutomationEngine(const AutomationEngine&) = delete;
    AutomationEngine& operator=(const AutomationEngine&) = delete;

    // Starts every source, in order, each followed by its consumer. Does nothing while running.
    void start();
    // Cancels the consumers, then stops every source in order. An action being handled runs to
    // its end; stop() does not wait for it.
    void stop();
    bool isRunning() const;

  private:
    void consume(const std::shared_ptr<AutomationEventStream>& stream, std::stop_token stop) const;

    const std::vector<std::shared_ptr<AutomationSource>> sources_;
    const ResolveActions resolveActions_;
    const HandleAction handleAction_;

    // start() and stop() run one at a time: a stop that arrives mid-start waits for it, so
    // no source is left started after a stop has returned.
    std::mutex lifecycleMutex_;
    mutable std::mutex mutex_;  // guards the two lists below
    std::vector<std::jthread> tasks_;
    // Cancelled consumers that may still be finishing an action; joined at destruction.
    std::vector<std::jthread> retired_;
};

}  // namespace corvane
