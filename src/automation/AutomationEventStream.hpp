#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

#include "automation/AutomationEvent.hpp"

namespace corvane {

// The events of one source, in the order it yielded them. Unbounded, so a source never waits
// for the engine; one consumer (the engine's task) takes them out.
class AutomationEventStream {
  public:
    // Never blocks. After finish() the event is dropped: nobody will read it.
    void yield(AutomationEvent event);
    // Ends the stream: the consumer gets what is queued and then nothing.
    void finish();

    // Waits for the next event; none once the stream is finished and drained, or at once when
    // `stop` is requested (the event stays queued for a later consumer).
    std::optional<AutomationEvent> next(std::stop_token stop = {});
    bool isFinished() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<AutomationEvent> queue_;
    bool finished_ = false;
};

}  // namespace corvane
