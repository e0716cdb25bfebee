#pragma once
// Prints the console report and keeps each run's time per iteration, so that a benchmark can
// print its ratios against the peer measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corvane::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // "<label>: <ours / peer>", when both ran.
    void printRatio(const std::string& ours, const std::string& peer, const char* label) const {
        const auto a = times_.find(ours);
        const auto b = times_.find(peer);
        if (a != times_.end() && b != times_.end()) std::printf("%s: %.2f\n", label, a->second / b->second);
    }

  private:
    std::map<std::string, double> times_;
};

// Runs the registered benchmarks with the reporter, then lets `printRatios` use it.
template <typename PrintRatios>
int runWithRatios(int argc, char** argv, PrintRatios printRatios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace corvane::bench
