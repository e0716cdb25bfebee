/*
 * Passes events from the source's thread to the consumer's through a deque, with the queue and the
 * finished flag read and written only under one mutex.
 */
#include "automation/AutomationEventStream.hpp"

namespace corvane {

void AutomationEventStream::yield(AutomationEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        queue_.push_back(std::move(event));
    }
    changed_.notify_all();
}

void AutomationEventStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

std::optional<AutomationEvent> AutomationEventStream::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The predicate is tested under the lock, so an event yielded just before the wait is not
    // missed.
    changed_.wait(lock, stop, [&] { return !queue_.empty() || finished_; });
    // An empty queue here means the stream is finished.
    if (stop.stop_requested() || queue_.empty()) return std::nullopt;
    AutomationEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

bool AutomationEventStream::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace corvane
