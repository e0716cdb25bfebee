/*
 * Asks the server for the default sink's monitor and keeps the last name found, handing out copies
 * under a mutex.
 */
#include "recording/audio/SystemAudioDisplayCache.hpp"

#include "recording/EmbeddedRecorderError.hpp"
#include "recording/audio/PulseConnection.hpp"

namespace corvane {

std::optional<std::string> SystemAudioDisplayCache::cachedDisplay() const {
    std::lock_guard lock(lock_);
    return cachedDisplay_;
}

void SystemAudioDisplayCache::clear() {
    std::lock_guard lock(lock_);
    cachedDisplay_.reset();
}

std::string SystemAudioDisplayCache::refreshedDisplay(PulseConnection& connection) {
    const auto sink = connection.sink(connection.serverDefaults().sinkName);
    if (!sink || sink->monitorSourceName.empty()) {
        throw EmbeddedRecorderError(EmbeddedRecorderError::Code::noDisplayFound);
    }
    // Locked only once the server has answered, so readers never wait on the lookup; a failed one
    // throws earlier and leaves the previous name cached.
    std::lock_guard lock(lock_);
    cachedDisplay_ = sink->monitorSourceName;
    return sink->monitorSourceName;
}

}  // namespace corvane
