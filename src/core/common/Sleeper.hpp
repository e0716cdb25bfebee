#pragma once
#include <chrono>
#include <stop_token>

namespace corvane {

// Every wait goes through a Sleeper: it wakes early when the stop token is triggered,
// and tests replace it with one that returns at once.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    // True when the full time passed; false when woken by a stop request.
    virtual bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) = 0;
};

class RealSleeper final : public Sleeper {
  public:
    bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) override;
};

}  // namespace corvane
