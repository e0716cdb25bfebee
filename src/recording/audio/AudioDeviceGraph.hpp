#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The server's sinks and sources with what tells how one is built over another: a sink's monitor,
// a filter's master ("device.master_device"), and the streams of the modules that build devices
// (a remapped source records its master, a loopback plays a source into a sink).
struct AudioDeviceGraph {
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    struct Device {
        std::uint32_t index = kNone;
        std::string name;
        std::uint32_t ownerModule = kNone;
        std::string masterDevice;             ///< empty when the server names none
        std::uint32_t monitorOfSink = kNone;  ///< sources only: the sink whose monitor it is
    };
    // A module's record stream (on a source) or playback stream (into a sink).
    struct Stream {
        std::uint32_t ownerModule = kNone;
        std::uint32_t device = kNone;
    };

    std::vector<Device> sinks;
    std::vector<Device> sources;
    std::vector<Stream> recordStreams;
    std::vector<Stream> playbackStreams;
    struct Module {
        std::uint32_t index = kNone;
        std::string arguments;
        std::string name;
    };
    std::vector<Module> modules;

    // A sink that `sinkName` plays into (itself, or a sink it is built over) and that
    // `sourceName`'s audio is made from (its monitor, or a source built over that monitor through
    // any chain of remapped sources, filters and loopbacks), or none.
    std::optional<std::string> sinkFeeding(const std::string& sourceName, const std::string& sinkName) const;
    // The module that made the source of that name (PipeWire's pulse server names no owner for
    // some: then the module given that name in its arguments), or none.
    std::optional<std::uint32_t> moduleOfSource(const std::string& sourceName) const;

  private:
    // Whether the module builds devices: the streams of a protocol module are its clients'
    // (an application playing or recording, the recorder itself among them), which link nothing.
    bool buildsDevices(std::uint32_t module) const;
};

}  // namespace corvane
