// The jobs file with 500 jobs, as the dashboard refreshes it and as progress updates change it:
// load() next to reading the file's bytes, upsert() next to rewriting the same bytes atomically.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "RatioReporter.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobRepository.hpp"

namespace {
namespace fs = std::filesystem;
using namespace corvane;

struct Home {
    fs::path path;
    std::shared_ptr<LoggingService> logger;
    Home() {
        std::string pattern = (fs::temp_directory_path() / "corvane-jobs-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        fs::create_directories(path / "corvane" / "state");
        logger = std::make_shared<LoggingService>(path / "logs");
        JobRepository repository(logger, JobRepository::defaultHistoryLimit, path);
        std::vector<Job> jobs;
        const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 500);
        for (int i = 0; i < 500; ++i) {
            Job job;
            job.id = "job-" + std::to_string(i);
            job.meetingId = "meeting-" + std::to_string(i);
            job.status = "completed";
            job.stage = "summarized";
            job.source = i % 3 ? "manual" : "calendar";
            job.createdAt = start + std::chrono::hours(24 * i);
            job.updatedAt = job.createdAt + std::chrono::minutes(70);
            job.completedAt = job.updatedAt;
            job.progressPercent = 100;
            if (i % 10 == 0) job.warnings = {"system_audio_degraded: system audio could not be written"};
            jobs.push_back(std::move(job));
        }
        repository.save(jobs);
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

// The dashboard's refresh: nothing changed since the last call.
void BM_Load(benchmark::State& state) {
    JobRepository repository(home().logger, JobRepository::defaultHistoryLimit, home().path);
    repository.load();
    for (auto _ : state) {
        auto jobs = repository.load();
        benchmark::DoNotOptimize(jobs);
    }
}

// Every call finds a file another repository wrote.
void BM_LoadChangedFile(benchmark::State& state) {
    JobRepository repository(home().logger, JobRepository::defaultHistoryLimit, home().path);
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
    JobRepository repository(home().logger, JobRepository::defaultHistoryLimit, home().path);
    auto job = repository.load().front();
    int percent = 0;
    for (auto _ : state) {
        job.progressPercent = ++percent % 100;
        repository.upsert(job);
    }
}

BENCHMARK(BM_ReadFile);
BENCHMARK(BM_Load);
BENCHMARK(BM_LoadChangedFile);
BENCHMARK(BM_RewriteFile);
BENCHMARK(BM_Upsert);

}  // namespace

int main(int argc, char** argv) {
    return corvane::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_Load", "BM_ReadFile", 0, "load() of an unchanged file / read its bytes"},
         {"BM_LoadChangedFile", "BM_ReadFile", 0, "load() of a changed file / read its bytes"},
         {"BM_Upsert", "BM_RewriteFile", 0, "upsert() / rewrite the same bytes atomically"}});
}
