#pragma once

#include <atomic>
#include <chrono>

namespace corvane {

// When a record stream last had audio from the server. A stream that stays connected while the
// server sends it nothing (its source suspended, its links cut by a graph tool) gets no event, and
// its track would hold silence to the end untold: a look at the moment of the last read, made
// from a timer that runs anyway, finds it at no cost to the reads, which store one time each.
class StreamStarvation {
  public:
    // Reads come a fragment apart (a quarter second), and a loop held up on a busy machine for a
    // second or so still reads its backlog afterwards: a stream this long without a read has been
    // stopped by the server.
    static constexpr std::chrono::milliseconds kLimit{2000};

    explicit StreamStarvation(std::chrono::steady_clock::time_point madeAt = std::chrono::steady_clock::now())
        : lastRead_(madeAt.time_since_epoch().count()) {}

    // From the loop thread, at each read that had audio.
    void read(std::chrono::steady_clock::time_point at) {
        lastRead_.store(at.time_since_epoch().count(), std::memory_order_relaxed);
    }
    // When the last read that had audio came (the stream's making before its first).
    std::chrono::steady_clock::time_point lastRead() const {
        return std::chrono::steady_clock::time_point{
            std::chrono::steady_clock::duration(lastRead_.load(std::memory_order_relaxed))};
    }
    // No audio from the server for `kLimit` by `now`.
    bool starvedAt(std::chrono::steady_clock::time_point now) const {
        const std::chrono::steady_clock::time_point last{
            std::chrono::steady_clock::duration(lastRead_.load(std::memory_order_relaxed))};
        return now - last >= kLimit;
    }

  private:
    std::atomic<std::chrono::steady_clock::rep> lastRead_;
};

}  // namespace corvane
