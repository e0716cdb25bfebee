#pragma once
#include <chrono>

#include "core/common/Clock.hpp"

namespace corvane {

// Time since boot, suspend included, for deadlines of outside tools: unlike the wall clock
// it never jumps when the system time is set, and unlike the monotonic clock it keeps
// counting while the computer sleeps. Only differences between two readings mean anything.
class BootTimeClock final : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override;
};

}  // namespace corvane
