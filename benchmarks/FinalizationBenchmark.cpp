// Finalizes one meeting (both tracks to MP3, the bundle, the final folder name) through the
// pipeline's finalization service and prints "<wall seconds> <CPU seconds>" for that call, the
// CPU counting ours and every tool's. Driven by finalization_vs_tools.sh, which times the same
// ffmpeg and zip commands run by hand.
// Usage: finalization_benchmark <system.wav> <mic.wav>   (run with a private HOME)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "core/common/AtomicFile.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageService.hpp"
#include "pipeline/FinalizationService.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {
class MemoryJobs final : public JobRepositoryProtocol {
  public:
    std::vector<Job> load() override { return {}; }
    void save(const std::vector<Job>&) override {}
    void upsert(const Job& job) override {
        const std::lock_guard lock(mutex_);
        jobs_[job.id] = job;
    }
    std::optional<Job> get(std::string_view id) override {
        const std::lock_guard lock(mutex_);
        const auto it = jobs_.find(std::string(id));
        return it == jobs_.end() ? std::nullopt : std::optional(it->second);
    }
    void remove(std::string_view id) override {
        const std::lock_guard lock(mutex_);
        jobs_.erase(std::string(id));
    }

  private:
    std::mutex mutex_;
    std::map<std::string, Job> jobs_;
};

// User and system time of this process and of every child it has reaped.
double cpuSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime})
            total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    }
    return total;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <system.wav> <mic.wav>\n", argv[0]);
        return 2;
    }
    auto log = std::make_shared<LoggingService>();
    auto storage = std::make_shared<StorageService>(std::make_shared<AppSettingsStore>(),
                                                    std::make_shared<InMemorySecretStore>());
    auto jobs = std::make_shared<MemoryJobs>();
    RecordingSession session;
    session.jobId = "benchmark";
    session.startedAt = std::chrono::system_clock::now();
    session.source = "manual";
    session.paths = storage->createMeetingFolder(session.jobId, session.startedAt);
    // Hard links: the tracks are large, and the service removes "tmp" at the end.
    fs::create_hard_link(argv[1], session.paths.systemWavURL);
    fs::create_hard_link(argv[2], session.paths.micWavURL);
    writeFileAtomically(session.paths.folderURL / "transcript.txt", "[00:00:00.000] Speaker 1: Hello.\n");
    writeFileAtomically(session.paths.folderURL / "transcript_merged.json", "[]");
    writeFileAtomically(session.paths.folderURL / "summary.md", "---\n---\n## Summary\n");

    FinalizationService finalization(storage, jobs, log, {});
    const double cpuBefore = cpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    finalization.finalize(session, std::nullopt, "converting_audio");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    std::printf("%.3f %.3f\n", elapsed.count(), cpuSeconds() - cpuBefore);
    return jobs->get(session.jobId)->status == "completed" ? 0 : 1;
}
