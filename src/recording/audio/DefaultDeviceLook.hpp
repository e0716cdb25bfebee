#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane {

// When a track asks the server again which device is its default: at once after the server
// reported a change of its devices, on the connection already open, and (where the track wants
// it) once more when no change has come for `kRecheck` after that. What an open connection says
// just after a change is in doubt: PipeWire can make a returning headset the default again while
// a connection still shows the old default, and no later event says so. Without changes nothing
// is asked.
class DefaultDeviceLook {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kRecheck{2};

    // `count`: the device change count read before asking the server.
    bool changed(std::uint64_t count) const { return count != seenAt_; }
    bool due(std::uint64_t count, TimePoint now) const { return changed(count) || settled(count, now); }
    // The look once the changes have settled: the one that may ask on a connection of its own.
    bool settled(std::uint64_t count, TimePoint now) const {
        return !changed(count) && doubted_ && now - lookedAt_ >= kRecheck;
    }
    void looked(std::uint64_t count, TimePoint now) {
        // The first look sees the devices the track has just taken up.
        doubted_ = seenAt_ && changed(count);
        seenAt_ = count;
        lookedAt_ = now;
    }

  private:
    std::optional<std::uint64_t> seenAt_;
    TimePoint lookedAt_;
    bool doubted_ = false;
};

}  // namespace corvane
