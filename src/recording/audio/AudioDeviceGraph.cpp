/*
 * Takes a snapshot of the audio server's devices, streams and modules, and works out from it which
 * sink's sound ends up in a given source. PulseConnection::deviceGraph() fills the five lists
 * through libpulse callbacks. The queries then read only those lists and ask the server nothing,
 * so an answer is as old as its snapshot. sinkFeeding() walks twice, from the output to the sinks
 * it reaches and from the source back to the monitors it records, and returns a sink where the two
 * meet.
 */
#include "recording/audio/AudioDeviceGraph.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <set>

#include "recording/audio/PulseConnection.hpp"

namespace corvane {

namespace {

using Device = AudioDeviceGraph::Device;
using Stream = AudioDeviceGraph::Stream;

// An empty name stands for "no master device" and must not match a device; the walks drop the null
// they get for it.
const Device* byName(const std::vector<Device>& devices, const std::string& name) {
    if (name.empty()) return nullptr;
    for (const Device& device : devices) {
        if (device.name == name) return &device;
    }
    return nullptr;
}

// kNone is also a Device's default index, so without this check an unset reference could match an
// entry that was never filled.
const Device* byIndex(const std::vector<Device>& devices, std::uint32_t index) {
    if (index == AudioDeviceGraph::kNone) return nullptr;
    for (const Device& device : devices) {
        if (device.index == index) return &device;
    }
    return nullptr;
}

// libpulse lends the strings only for the length of the callback, so they are copied here. Its
// invalid index is the same all-ones value as kNone and needs no translation. monitorOfSink stays
// kNone until the source listing sets it.
template <typename Info>
Device deviceOf(const Info& info) {
    Device device;
    device.index = info.index;
    device.name = info.name ? info.name : "";
    device.ownerModule = info.owner_module;
    if (const char* master = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_MASTER_DEVICE))
        device.masterDevice = master;
    return device;
}

// One listing of the server's, gathered into the graph as the callbacks come.
struct Listing {
    pa_threaded_mainloop* mainloop;
    AudioDeviceGraph& graph;
};

// libpulse calls with eol 0 for an entry, then with a positive eol at the end or a negative one on
// failure. Both of the latter signal the mainloop, so a failed listing wakes a waiting thread too,
// and the entries gathered before it stay in the graph.
template <typename Info, typename Add>
void gather(pa_context*, const Info* info, int eol, void* userdata, Add add) {
    auto& listing = *static_cast<Listing*>(userdata);
    if (eol == 0 && info != nullptr) {
        add(listing.graph, *info);
        return;
    }
    pa_threaded_mainloop_signal(listing.mainloop, 0);
}

}  // namespace

std::optional<std::string> AudioDeviceGraph::sinkFeeding(const std::string& sourceName,
                                                         const std::string& sinkName) const {
    // The sinks the output's audio reaches: itself, and what it is built over (a filter's master,
    // a combined sink's parts).
    std::set<std::uint32_t> played;
    // Example: sink 2 "eq" has the master "speakers", which is sink 1, so asking for "eq" gives
    // played = {2, 1}. A source "mix" whose module records "speakers.monitor" leads back to sink
    // 1, and the answer is "speakers".
    std::vector<const Device*> toPlay{byName(sinks, sinkName)};
    while (!toPlay.empty()) {
        const Device* sink = toPlay.back();
        toPlay.pop_back();
        // Inserting before going on ends the walk when devices refer to each other in a circle; a
        // name or index that was not found arrives here as null.
        if (sink == nullptr || !played.insert(sink->index).second) continue;
        toPlay.push_back(byName(sinks, sink->masterDevice));
        if (sink->ownerModule == kNone) continue;
        if (!buildsDevices(sink->ownerModule)) continue;
        // A combined sink names no single master, so its parts are found through the streams its
        // module plays into them.
        for (const Stream& playback : playbackStreams) {
            if (playback.ownerModule == sink->ownerModule) toPlay.push_back(byIndex(sinks, playback.device));
        }
    }
    // What the source is made from, back to the sinks whose monitors it records.
    std::set<std::uint32_t> seenSources;
    std::set<std::uint32_t> seenSinks;
    std::vector<const Device*> toSee{byName(sources, sourceName)};
    // Steps from a module to the sources it records. Modules that only serve clients are left out,
    // since a recording application would otherwise link unrelated sources.
    const auto recordedBy = [&](std::uint32_t module) {
        if (!buildsDevices(module)) return;
        for (const Stream& record : recordStreams) {
            if (record.ownerModule == module) toSee.push_back(byIndex(sources, record.device));
        }
    };
    while (!toSee.empty()) {
        const Device* source = toSee.back();
        toSee.pop_back();
        if (source == nullptr || !seenSources.insert(source->index).second) continue;
        if (source->monitorOfSink != kNone) {
            const Device* sink = byIndex(sinks, source->monitorOfSink);
            // Each sink is expanded once, so a loopback that plays into the sink whose monitor it
            // records does not keep the walk going.
            if (sink == nullptr || !seenSinks.insert(sink->index).second) continue;
            // The walk is depth first: when several sinks qualify, the first one reached is
            // returned, which need not be the nearest.
            if (played.contains(sink->index)) return sink->name;
            // A module playing into that sink (a loopback from another source) makes its audio too;
            // an application's stream is no device.
            for (const Stream& playback : playbackStreams) {
                if (playback.device == sink->index && playback.ownerModule != kNone)
                    recordedBy(playback.ownerModule);
            }
            continue;
        }
        // A filter names its master (PulseAudio); PipeWire's pulse server shows only the stream its
        // module records the master with.
        toSee.push_back(byName(sources, source->masterDevice));
        // Both links are followed even when they lead to the same master; seenSources drops the
        // second visit.
        if (source->ownerModule != kNone) recordedBy(source->ownerModule);
    }
    return std::nullopt;
}

bool AudioDeviceGraph::buildsDevices(std::uint32_t module) const {
    if (module == kNone) return false;
    const auto found = std::find_if(modules.begin(), modules.end(),
                                    [&](const Module& each) { return each.index == module; });
    // A module that is not in the list counts as a builder, so a module loaded between two
    // listings does not lose its links.
    if (found == modules.end()) return true;
    // Matching the start of the name covers variants such as "module-native-protocol-unix" and
    // "module-native-protocol-tcp".
    return !found->name.starts_with("module-native-protocol") && !found->name.starts_with("module-protocol-");
}

// An owner reported by the server wins over the arguments. A source that is not in the snapshot
// gives none, even when a module's arguments name it.
std::optional<std::uint32_t> AudioDeviceGraph::moduleOfSource(const std::string& sourceName) const {
    const Device* source = byName(sources, sourceName);
    if (source == nullptr) return std::nullopt;
    if (source->ownerModule != kNone) return source->ownerModule;
    const std::string named = "source_name=" + sourceName;
    for (const Module& module : modules) {
        const std::string& arguments = module.arguments;
        for (auto at = arguments.find(named); at != std::string::npos; at = arguments.find(named, at + 1)) {
            const auto end = at + named.size();
            // Only a whole argument counts: looking for "mix" in "source_name=mix2" matches 15
            // characters, but the next one is '2', so the search moves on.
            if ((at == 0 || arguments[at - 1] == ' ') && (end == arguments.size() || arguments[end] == ' '))
                return module.index;
        }
    }
    return std::nullopt;
}

AudioDeviceGraph PulseConnection::deviceGraph() {
    AudioDeviceGraph graph;
    // The callbacks get a pointer to this local, so it has to outlive the requests below.
    Listing listing{mainloop_, graph};
    PulseLoopLock lock(mainloop_);
    // The five lists are separate requests, so a stream can name a device that an earlier list did
    // not hold; byIndex() then gives null and the walks skip it.
    await(pa_context_get_sink_info_list(
              context_,
              [](pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
                  gather(context, info, eol, userdata, [](AudioDeviceGraph& into, const pa_sink_info& sink) {
                      into.sinks.push_back(deviceOf(sink));
                  });
              },
              &listing),
          "sink list");
    await(pa_context_get_source_info_list(
              context_,
              [](pa_context* context, const pa_source_info* info, int eol, void* userdata) {
                  gather(context, info, eol, userdata,
                         [](AudioDeviceGraph& into, const pa_source_info& source) {
                             into.sources.push_back(deviceOf(source));
                             into.sources.back().monitorOfSink = source.monitor_of_sink;
                         });
              },
              &listing),
          "source list");
    await(pa_context_get_source_output_info_list(
              context_,
              [](pa_context* context, const pa_source_output_info* info, int eol, void* userdata) {
                  gather(context, info, eol, userdata,
                         [](AudioDeviceGraph& into, const pa_source_output_info& record) {
                             into.recordStreams.push_back({record.owner_module, record.source});
                         });
              },
              &listing),
          "record stream list");
    await(pa_context_get_sink_input_info_list(
              context_,
              [](pa_context* context, const pa_sink_input_info* info, int eol, void* userdata) {
                  gather(context, info, eol, userdata,
                         [](AudioDeviceGraph& into, const pa_sink_input_info& playback) {
                             into.playbackStreams.push_back({playback.owner_module, playback.sink});
                         });
              },
              &listing),
          "playback stream list");
    await(pa_context_get_module_info_list(
              context_,
              [](pa_context* context, const pa_module_info* info, int eol, void* userdata) {
                  gather(context, info, eol, userdata,
                         [](AudioDeviceGraph& into, const pa_module_info& module) {
                             into.modules.push_back({module.index, module.argument ? module.argument : "",
                                                     module.name ? module.name : ""});
                         });
              },
              &listing),
          "module list");
    return graph;
}

}  // namespace corvane
