/*
 * Lets time-dependent code run without waiting: the sleeper notes each requested duration and,
 * when it was given a clock, moves that clock forward by it. Code that sleeps and then reads the
 * time therefore sees the time as passed. Each class guards its state with its own mutex.
 */
#pragma once
#include <chrono>
#include <mutex>
#include <vector>

#include "core/common/Clock.hpp"
#include "core/common/Sleeper.hpp"

namespace corvane::test {

// A clock that only moves when told to.
class ManualClock final : public Clock {
  public:
    // The default is 20440 days after the epoch, 18 December 2025 at 00:00 UTC; leap days are not
    // counted in the 56 years.
    explicit ManualClock(std::chrono::system_clock::time_point start =
                             std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 56))
        : now_(start) {}
    std::chrono::system_clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(std::chrono::system_clock::time_point t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }
    void advance(std::chrono::nanoseconds d) {
        std::lock_guard lock(mutex_);
        now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    }

  private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
};

// Records every requested sleep and moves a ManualClock forward instead of waiting.
class FakeSleeper final : public Sleeper {
  public:
    // The clock is not owned and must outlive the sleeper. With null, sleeps are only recorded.
    explicit FakeSleeper(ManualClock* clock = nullptr) : clock_(clock) {}
    bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) override {
        {
            // Recorded before the stop check, so a sleep that was cancelled from the start shows
            // up too, though it does not move the clock.
            std::lock_guard lock(mutex_);
            requests_.push_back(duration);
        }
        if (stop.stop_requested()) return false;
        if (clock_) clock_->advance(duration);
        return !stop.stop_requested();
    }
    std::vector<std::chrono::nanoseconds> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    ManualClock* clock_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::nanoseconds> requests_;
};

}  // namespace corvane::test
