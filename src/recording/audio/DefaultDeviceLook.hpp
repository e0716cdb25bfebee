#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane {

// When a track asks the server again which device is its default: at once after the server
// reported a change of its devices, on the connection already open, and (where the track wants
// it) once more when no change has come for `kRecheck` after a change that brought a new input.
// What an open connection says just after a device appeared is in doubt: PipeWire can make a
// returning headset the default again while a connection still shows the old default, and no
// later event says so. Without changes nothing is asked, and other changes (an output switched,
// a device's state) leave nothing in doubt.
class DefaultDeviceLook {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kRecheck{2};

    // `count`: the device change count read before asking the server; `additions`: the count
    // of devices added, read before `count`.
    bool changed(std::uint64_t count) const { return count != seenAt_; }
    bool due(std::uint64_t count, std::uint64_t additions, TimePoint now) const {
        return changed(count) || settled(count, additions, now);
    }
    // The look once the changes have settled: the one that may ask on a connection of its own.
    bool settled(std::uint64_t count, std::uint64_t additions, TimePoint now) const {
        return !changed(count) && additionsSeenAt_ && additions != *additionsSeenAt_ &&
               now - lookedAt_ >= kRecheck;
    }
    void looked(std::uint64_t count, TimePoint now, std::optional<std::uint64_t> additions = std::nullopt) {
        // The first look sees the devices the track has just taken up.
        if (additions && (!additionsSeenAt_ || settled(count, *additions, now))) additionsSeenAt_ = additions;
        seenAt_ = count;
        lookedAt_ = now;
    }

  private:
    std::optional<std::uint64_t> seenAt_;
    std::optional<std::uint64_t> additionsSeenAt_;
    TimePoint lookedAt_;
};

}  // namespace corvane
