#pragma once
// Prints the console report and keeps each run's time per iteration, so that a benchmark can
// print its ratios against the peer measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvane::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            cpuTimes_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "<label>: <ours / peer>", when both ran.
    void printRatio(const std::string& ours, const std::string& peer, const char* label) const {
        const auto a = times_.find(ours);
        const auto b = times_.find(peer);
        if (a != times_.end() && b != times_.end()) std::printf("%s: %.2f\n", label, a->second / b->second);
    }

    // The median of a repeated run, else its only time: wall time, or the CPU time of the
    // benchmark's thread (a wait on the disk counts in the one, not in the other).
    std::optional<double> median(const std::string& name) const { return medianOf(times_, name); }
    std::optional<double> medianCpu(const std::string& name) const { return medianOf(cpuTimes_, name); }

  private:
    static std::optional<double> medianOf(const std::map<std::string, double>& times,
                                          const std::string& name) {
        for (const auto& key : {name + "_median", name}) {
            if (const auto it = times.find(key); it != times.end()) return it->second;
        }
        return std::nullopt;
    }

    std::map<std::string, double> times_;
    std::map<std::string, double> cpuTimes_;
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

struct Ratio {
    std::string subject;  // benchmark names, as registered
    std::string peer;
    double goal;  // the most the subject's wall time may cost, in units of the peer's; 0 for none
    std::string what;
    double cpuGoal = 0;  // the same for CPU time, where the goal is the work done rather than the wait
};

// Absolute times on a shared machine move from run to run: repeats every case nine times in
// random interleaving (flags on the command line win) and prints, for each pair, the ratios
// of the median wall and CPU times, and "(missed)" where either is above its goal.
inline int runWithMedianRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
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
    return runWithRatios(count, args.data(), [&](const RatioReporter& reporter) {
        std::printf("\nratio of medians                                          wall      cpu   goal\n");
        for (const auto& ratio : ratios) {
            const auto subject = reporter.median(ratio.subject);
            const auto peer = reporter.median(ratio.peer);
            if (!subject || !peer || *peer <= 0) continue;
            const double value = *subject / *peer;
            const auto subjectCpu = reporter.medianCpu(ratio.subject);
            const auto peerCpu = reporter.medianCpu(ratio.peer);
            const double cpu = subjectCpu && peerCpu && *peerCpu > 0 ? *subjectCpu / *peerCpu : 0;
            std::string goals;
            bool missed = false;
            for (const auto& [goal, measured, kind] :
                 {std::tuple{ratio.goal, value, "wall"}, std::tuple{ratio.cpuGoal, cpu, "cpu"}}) {
                if (goal <= 0) continue;
                char text[32];
                std::snprintf(text, sizeof text, "%s%.2fx %s", goals.empty() ? "" : ", ", goal, kind);
                goals += text;
                missed = missed || measured > goal;
            }
            std::printf("%-56s %7.2fx %7.2fx  %s %s\n", ratio.what.c_str(), value, cpu,
                        goals.empty() ? "-" : goals.c_str(), missed ? "(missed)" : "");
        }
    });
}

}  // namespace corvane::bench
