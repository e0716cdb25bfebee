// One poll's window work — the X window list read through EWMH and matched against the rules —
// with 100 and 1,000 windows under Xvfb and openbox, next to `wmctrl -l` listing the same
// windows in the same run. The provider keeps its connection between polls, as the observer
// does; wmctrl connects on every run, as it does. Run by hand; needs Xvfb, openbox and wmctrl.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "RatioReporter.hpp"
#include "automation/windowobserver/WindowMatcher.hpp"
#include "automation/windowobserver/X11WindowSnapshotProvider.hpp"
#include "support/ChildProcess.hpp"
#include "support/XServer.hpp"

namespace corvane {
namespace {

// One display per window count, kept for the whole run.
struct Desktop {
    test::XServer server;
    test::XTestClient client{server.display()};

    explicit Desktop(int windows) {
        std::vector<test::XTestClient::WindowSpec> specs;
        for (int i = 0; i < windows; ++i)
            specs.push_back({.windowClass = i % 2 ? "Browser" : "Editor",
                             .netName = "Document " + std::to_string(i) + " — notes",
                             .pid = static_cast<std::uint32_t>(10000 + i % 50)});
        client.createAll(specs);
        // Listed is not yet shown: wait until the manager has mapped every frame.
        X11WindowSnapshotProvider provider(server.display());
        test::waitUntil([&] {
            return provider.visibleWindows(WindowObserverConfig::Scope::allVisibleWindows).size() ==
                   static_cast<std::size_t>(windows);
        });
    }
};

Desktop& desktop(int windows) {
    static std::map<int, std::unique_ptr<Desktop>> desktops;
    auto& slot = desktops[windows];
    if (!slot) slot = std::make_unique<Desktop>(windows);
    return *slot;
}

// Rules that match none of the windows, so every window is tried against every rule.
const std::vector<WindowObserverRule> kRules{
    {.id = "a", .name = "Zoom", .applicationPattern = "zoom"},
    {.id = "b", .name = "Teams", .applicationPattern = "teams"},
    {.id = "c", .name = "Meet", .titlePattern = "meet -"},
};

void SnapshotAndMatch(benchmark::State& state) {
    auto& d = desktop(static_cast<int>(state.range(0)));
    X11WindowSnapshotProvider provider(d.server.display());
    for (auto _ : state) {
        const auto windows = provider.visibleWindows(WindowObserverConfig::Scope::allVisibleWindows);
        if (windows.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("windows missing");
        benchmark::DoNotOptimize(WindowMatcher::firstMatch(windows, kRules));
    }
}

void WmctrlList(benchmark::State& state) {
    auto& d = desktop(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto result = test::runCommand({"wmctrl", "-l"}, {{"DISPLAY", d.server.display()}});
        if (result.exitStatus != 0) state.SkipWithError("wmctrl failed");
        benchmark::DoNotOptimize(result.output.size());
    }
}

BENCHMARK(SnapshotAndMatch)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(WmctrlList)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    return corvane::bench::runWithRatios(argc, argv, [](const corvane::bench::RatioReporter& reporter) {
        reporter.printRatio("SnapshotAndMatch/100", "WmctrlList/100",
                            "snapshot and match / wmctrl -l, 100 windows");
        reporter.printRatio("SnapshotAndMatch/1000", "WmctrlList/1000",
                            "snapshot and match / wmctrl -l, 1,000 windows");
    });
}
