#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace corvane {

// What the audio server (PulseAudio, or PipeWire through pipewire-pulse) says about its
// default devices. Never starts a server of its own.
struct AudioServerDefaults {
    bool serverAnswered = false;
    std::optional<std::string> defaultSource;       // set only when that source exists
    std::optional<std::string> defaultSinkMonitor;  // the monitor source of the default sink
};

// Connects, asks, disconnects; a server that does not answer within `timeout` counts as
// not answering.
AudioServerDefaults queryAudioServerDefaults(std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace corvane
