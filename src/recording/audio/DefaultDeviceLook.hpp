#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane {

// When a track asks the server again which device is its default: after the server reported a
// change of its devices, and every few seconds besides. A change can pass unseen: PipeWire can
// make a returning headset the default again while a connection still shows the old default,
// and no later event says so.
class DefaultDeviceLook {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kRecheck{2};

    // `count`: the device change count read before asking the server.
    bool changed(std::uint64_t count) const { return count != seenAt_; }
    bool due(std::uint64_t count, TimePoint now) const {
        return changed(count) || !lookedAt_ || now - *lookedAt_ >= kRecheck;
    }
    void looked(std::uint64_t count, TimePoint now) {
        seenAt_ = count;
        lookedAt_ = now;
    }

  private:
    std::optional<std::uint64_t> seenAt_;
    std::optional<TimePoint> lookedAt_;
};

}  // namespace corvane
