#pragma once
// The meters are read four times a second, and describing a device costs round trips to the
// audio server: a description is kept until the server reports a change of its devices.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

class PulseConnection;

class DeviceDescriptionCache {
  public:
    // What `describe` gives, asked again only after a reported change. Without a connection
    // nothing reports changes, so `describe` is asked every time.
    std::string get(PulseConnection* connection, const std::function<std::string()>& describe);
    // The next `get` asks again: what is described changed without the server's word (a new
    // stream of ours).
    void forget();

  private:
    std::mutex mutex_;
    std::optional<std::uint64_t> changeCount_;
    std::string description_;
};

}  // namespace corvane
