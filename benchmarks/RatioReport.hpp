#pragma once
// Absolute times on a shared machine move from run to run; a ratio against a peer measured in
// the same run does not move much. Runs the registered benchmarks repeated and interleaved,
// then prints, for each pair, the ratio of their median wall times beside its goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corvane::bench {

struct Ratio {
    std::string subject;  // benchmark names, as registered
    std::string peer;
    double goal;  // the most the subject may cost, in units of the peer; 0 for none
    std::string what;
};

class MedianCollector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& medians() const { return medians_; }

  private:
    std::map<std::string, double> medians_;
};

// Defaults to 9 repetitions in random interleaving; flags on the command line win.
inline int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregatesOnly = "--benchmark_report_aggregates_only=true";
    const auto given = [&](std::string_view flag) {
        return std::any_of(args.begin() + 1, args.end(),
                           [&](const char* a) { return std::string_view(a).starts_with(flag); });
    };
    if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions.data());
    if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleave.data());
    if (!given("--benchmark_report_aggregates_only")) args.insert(args.begin() + 1, aggregatesOnly.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nratio (median wall time)                                  measured   goal\n");
    for (const auto& ratio : ratios) {
        const auto subject = collector.medians().find(ratio.subject);
        const auto peer = collector.medians().find(ratio.peer);
        if (subject == collector.medians().end() || peer == collector.medians().end() || peer->second <= 0)
            continue;
        const double value = subject->second / peer->second;
        if (ratio.goal <= 0) {
            std::printf("%-56s %7.2fx      -\n", ratio.what.c_str(), value);
            continue;
        }
        std::printf("%-56s %7.2fx  %5.2fx %s\n", ratio.what.c_str(), value, ratio.goal,
                    value <= ratio.goal ? "" : "(missed)");
    }
    return 0;
}

}  // namespace corvane::bench
