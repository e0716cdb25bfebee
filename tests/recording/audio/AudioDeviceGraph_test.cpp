#include "recording/audio/AudioDeviceGraph.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

// Sinks "speakers" (module 1) and "cable" (module 2) with their monitors, a microphone "virtualcable"
// remapped over cable's monitor (module 3, which records it), and the clients' protocol module 9.
AudioDeviceGraph virtualCable() {
    AudioDeviceGraph graph;
    graph.sinks = {{.index = 10, .name = "speakers", .ownerModule = 1},
                   {.index = 11, .name = "cable", .ownerModule = 2}};
    graph.sources = {
        {.index = 20, .name = "speakers.monitor", .monitorOfSink = 10},
        {.index = 21, .name = "cable.monitor", .monitorOfSink = 11},
        {.index = 22, .name = "virtualcable", .ownerModule = 3, .masterDevice = "cable.monitor"}};
    graph.recordStreams = {{.ownerModule = 3, .device = 21}};
    graph.modules = {{.index = 1, .name = "module-null-sink"},
                     {.index = 2, .name = "module-null-sink"},
                     {.index = 3, .name = "module-remap-source"},
                     {.index = 9, .name = "module-native-protocol-unix"}};
    return graph;
}

// Which output a microphone is made from follows devices and the modules that link them, never
// the streams of applications: a player into the cable and a recorder of the speakers' monitor
// (the system track itself) make nothing of the speakers' audio reach the microphone.
TEST(AudioDeviceGraphTest, FollowsTheModulesThatBuildDevicesAndNoApplicationsStream) {
    struct Case {
        const char* name;
        std::string output;
        bool loopbackFromSpeakers;
        bool clientsStreams;
        std::optional<std::string> feeding;
    };
    for (const Case& c : {
             Case{"the cable is the output", "cable", false, false, "cable"},
             Case{"another output", "speakers", false, false, std::nullopt},
             Case{"an application plays into the cable while the speakers' monitor is recorded", "speakers",
                  false, true, std::nullopt},
             Case{"a loopback plays the speakers' monitor into the cable", "speakers", true, true,
                  "speakers"},
         }) {
        SCOPED_TRACE(c.name);
        AudioDeviceGraph graph = virtualCable();
        if (c.clientsStreams) {
            graph.playbackStreams.push_back({.ownerModule = 9, .device = 11});
            graph.recordStreams.push_back({.ownerModule = 9, .device = 20});
        }
        if (c.loopbackFromSpeakers) {
            graph.modules.push_back({.index = 4, .name = "module-loopback"});
            graph.playbackStreams.push_back({.ownerModule = 4, .device = 11});
            graph.recordStreams.push_back({.ownerModule = 4, .device = 20});
        }
        EXPECT_EQ(graph.sinkFeeding("virtualcable", c.output), c.feeding);
    }
}

}  // namespace
}  // namespace corvane
