// The jobs file with 5,000 jobs, as the dashboard refreshes it and as progress updates change it.
// Peers that share no code with the repository: a first load() next to nlohmann's parse of the
// same bytes (read from the file the same way), upsert() next to an atomic write of the same bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "FinishedJobs.hpp"
#include "RatioReporter.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobRepository.hpp"

namespace {
namespace fs = std::filesystem;
using namespace corvane;

constexpr std::int64_t kJobs = 5000;

struct Home {
    fs::path path;
    std::shared_ptr<LoggingService> logger;
    Home() {
        std::string pattern = (fs::temp_directory_path() / "corvane-jobs-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        fs::create_directories(path / "corvane" / "state");
        logger = std::make_shared<LoggingService>(path / "logs");
        JobRepository repository(logger, kJobs, path);
        repository.save(bench::finishedJobs(kJobs));
    }
    ~Home() { fs::remove_all(path); }
    fs::path jobsFile() const { return path / "corvane" / "state" / "jobs.json"; }
};

Home& home() {
    static Home h;
    return h;
}

void BM_ReadFile(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = readFileIfExists(home().jobsFile());
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_ParseJson(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = readFileIfExists(home().jobsFile());
        auto parsed = nlohmann::json::parse(*bytes);
        benchmark::DoNotOptimize(parsed);
    }
}

// The dashboard's refresh: nothing changed since the last call.
void BM_Load(benchmark::State& state) {
    JobRepository repository(home().logger, kJobs, home().path);
    repository.load();
    for (auto _ : state) {
        auto jobs = repository.load();
        benchmark::DoNotOptimize(jobs);
    }
}

// Every call finds a file another repository wrote.
void BM_LoadChangedFile(benchmark::State& state) {
    JobRepository repository(home().logger, kJobs, home().path);
    const std::string bytes = *readFileIfExists(home().jobsFile());
    for (auto _ : state) {
        state.PauseTiming();
        writeFileAtomically(home().jobsFile(), bytes);
        state.ResumeTiming();
        auto jobs = repository.load();
        benchmark::DoNotOptimize(jobs);
    }
}

void BM_RewriteFile(benchmark::State& state) {
    const std::string bytes = *readFileIfExists(home().jobsFile());
    const fs::path copy = home().path / "corvane" / "state" / "copy.json";
    for (auto _ : state) writeFileAtomically(copy, bytes);
}

// A progress update of the newest job.
void BM_Upsert(benchmark::State& state) {
    JobRepository repository(home().logger, kJobs, home().path);
    auto job = repository.load().front();
    int percent = 0;
    for (auto _ : state) {
        job.progressPercent = ++percent % 100;
        repository.upsert(job);
    }
}

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChangedFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upsert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return corvane::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_Load", "BM_ReadFile", 0, "load() of an unchanged file / read its bytes"},
         {"BM_LoadChangedFile", "BM_ParseJson", 1.5, "first load() / nlohmann parse of the same bytes"},
         // The write's wait on the disk hides the encoding's cost in wall time; CPU time shows it:
         // the sound upsert costs 1.2-1.4x the write's CPU, one that encodes every job again
         // 1.6x and more, so the CPU goal sits between them.
         {"BM_Upsert", "BM_RewriteFile", 2.0, "upsert() of one job / atomic write of the same bytes", 1.5}});
}
