#pragma once
#include <chrono>

namespace corvane {

// Every "now" goes through a Clock so that loops and time-outs can be driven in tests.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace corvane
