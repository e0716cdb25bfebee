/*
 * Pairs the last description with the device change count read before it was made, and hands it
 * out again while that count stands.
 */
#include "recording/audio/DeviceDescriptionCache.hpp"

#include "recording/audio/PulseConnection.hpp"

namespace corvane {

std::string DeviceDescriptionCache::get(PulseConnection* connection,
                                        const std::function<std::string()>& describe) {
    if (connection == nullptr) return describe();
    try {
        connection->watchDeviceChanges();
    } catch (const PulseAudioError&) {
        // Unwatched, the count could stand still through a change, so nothing is stored.
        return describe();
    }
    // Read before describing: a change during it leaves a count that no longer matches.
    const std::uint64_t count = PulseConnection::deviceChangeCount();
    {
        std::lock_guard lock(mutex_);
        if (changeCount_ == count) return description_;
    }
    // Runs unlocked: callers that miss together each describe, and none waits on another's round
    // trips.
    std::string description = describe();
    std::lock_guard lock(mutex_);
    changeCount_ = count;
    description_ = description;
    return description;
}

void DeviceDescriptionCache::forget() {
    std::lock_guard lock(mutex_);
    // An empty count equals no number, so the old text can stay.
    changeCount_.reset();
}

}  // namespace corvane
