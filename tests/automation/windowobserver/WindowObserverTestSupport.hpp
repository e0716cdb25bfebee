#pragma once
// Helpers shared by the window observer's tests.
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "automation/AutomationEventStream.hpp"
#include "automation/windowobserver/WindowObserverRule.hpp"

namespace corvane::test {

inline WindowObserverRule rule(std::string id, std::string name, std::string app, std::string title,
                               bool enabled = true) {
    return WindowObserverRule{.id = std::move(id),
                              .enabled = enabled,
                              .name = std::move(name),
                              .applicationPattern = std::move(app),
                              .titlePattern = std::move(title)};
}

// The events queued so far. A source queues a poll's event before that poll's sleep begins, so
// once the test has seen the loop waiting again the queue is settled, and a short wait on an
// empty stream only confirms that nothing came.
inline std::vector<AutomationEvent> queuedEvents(AutomationEventStream& stream) {
    std::vector<AutomationEvent> events;
    while (true) {
        std::stop_source cutoff;
        std::jthread timer([&cutoff] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cutoff.request_stop();
        });
        auto event = stream.next(cutoff.get_token());
        if (!event) return events;
        events.push_back(std::move(*event));
    }
}

}  // namespace corvane::test
