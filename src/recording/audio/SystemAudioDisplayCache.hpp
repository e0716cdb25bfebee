#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace corvane {

class PulseConnection;

// Remembers what system-audio capture is built on: the monitor source of the default sink
// (the "display" whose sound is captured). One per process, shared by every recording and
// by the start-up warm-up.
class SystemAudioDisplayCache {
  public:
    std::optional<std::string> cachedDisplay() const;
    void clear();
    // Looks up the default sink's monitor now and caches it; throws
    // EmbeddedRecorderError(noDisplayFound) when the server has no default sink with a monitor.
    std::string refreshedDisplay(PulseConnection& connection);

  private:
    mutable std::mutex lock_;
    std::optional<std::string> cachedDisplay_;
};

}  // namespace corvane
