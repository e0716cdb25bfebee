/*
 * Wires a complete pipeline for a test and lets the test kill it at a chosen point, look at what
 * was left and bring it back. A simulated death has two halves: an exception that unwinds the run,
 * and a flag in the job repository that drops later writes, so handlers met while unwinding leave
 * no trace. The harness owns the settings, jobs, storage and provider behaviour, which outlive the
 * orchestrator; start() builds a new orchestrator over them. To resume after a crash, call
 * restart() on the repository, then start() on the harness, then run the session with its stored
 * stage.
 */
#pragma once
// Doubles and a folder fixture for the pipeline tests: a settings store with a value of the
// test's choosing, a job repository that records every write and can simulate a crash, a
// storage service that can crash around the folder rename, and a summary provider double.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageService.hpp"
#include "pipeline/FinalizationService.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryProviderModule.hpp"
#include "transcription/TranscriptMergeService.hpp"
#include "transcription/TranscriptionService.hpp"

namespace corvane::test {

// Starts with default settings until save() is called. The lock lets a test swap settings while a
// job's thread loads them, and load() hands out a copy.
class SettingsStoreDouble final : public AppSettingsStoreProtocol {
  public:
    AppSettings load(LoggingService&) override {
        const std::lock_guard lock(mutex_);
        return settings_;
    }
    void save(const AppSettings& settings) override {
        const std::lock_guard lock(mutex_);
        settings_ = settings;
    }

  private:
    std::mutex mutex_;
    AppSettings settings_;
};

// Thrown where a test pretends the process died.
struct SimulatedCrash : std::runtime_error {
    // As a std::runtime_error this is caught by ordinary handlers for std::exception, which is why
    // throwing it is not enough and the repository has to go silent too.
    SimulatedCrash() : std::runtime_error("simulated crash") {}
};

// Keeps jobs in memory and remembers every write. Once "crashed", writes are dropped, as a
// dead process writes nothing.
class RecordingJobRepository final : public JobRepositoryProtocol {
  public:
    struct Write {
        std::string status;
        std::string stage;
        int progress;
    };

    // The jobs come out in id order, since they sit in a map, not in the order they were written.
    std::vector<Job> load() override {
        const std::lock_guard lock(mutex_);
        std::vector<Job> jobs;
        for (const auto& [id, job] : jobs_) jobs.push_back(job);
        return jobs;
    }
    // Adds or replaces the given jobs one by one: jobs missing from the list stay, and each one
    // counts as a write of its own that can trigger an armed crash.
    void save(const std::vector<Job>& jobs) override {
        for (const auto& job : jobs) upsert(job);
    }
    // With "packaging" armed, the first write at that stage is stored and sets the latch; the next
    // write, for whatever job or stage, throws before it is stored, so get() still returns
    // "packaging". Writes after that return silently.
    void upsert(const Job& job) override {
        std::function<void(const Job&)> hook;
        {
            const std::lock_guard lock(mutex_);
            if (crashed_) return;
            if (crashAfterStage_ && reachedCrashStage_) {
                crashed_ = true;
                throw SimulatedCrash();
            }
            jobs_[job.id] = job;
            // A job without progress is recorded as -1, which keeps it apart from a real progress
            // of 0.
            writes_.push_back({job.status, job.stage, job.progressPercent.value_or(-1)});
            if (crashAfterStage_ && job.stage == *crashAfterStage_) reachedCrashStage_ = true;
            // The hook is copied under the lock and called after its release, because a hook may
            // lead back into this repository and the mutex is not recursive.
            hook = onWrite_;
        }
        if (hook) hook(job);
    }
    // Still answers after a crash: this is how a test reads what the dead process left behind.
    std::optional<Job> get(std::string_view id) override {
        const std::lock_guard lock(mutex_);
        const auto it = jobs_.find(std::string(id));
        if (it == jobs_.end()) return std::nullopt;
        return it->second;
    }
    void remove(std::string_view id) override {
        const std::lock_guard lock(mutex_);
        if (!crashed_) jobs_.erase(std::string(id));
    }

    // The write after the first one at `stage` crashes the process.
    void crashAfterStage(std::string stage) {
        const std::lock_guard lock(mutex_);
        crashAfterStage_ = std::move(stage);
    }
    // Silences the repository without throwing; CrashingStorage calls it and then throws on its
    // own.
    void crashNow() {
        const std::lock_guard lock(mutex_);
        crashed_ = true;
    }
    // A fresh process over the same jobs file.
    void restart() {
        // The stored jobs and the write hook survive. The write list is emptied, so stages() then
        // shows the new run alone.
        const std::lock_guard lock(mutex_);
        crashed_ = false;
        crashAfterStage_.reset();
        reachedCrashStage_ = false;
        writes_.clear();
    }
    // The hook runs on the writing thread, after the record is stored, and holds up that job until
    // it returns. Dropped writes don't reach it.
    void onWrite(std::function<void(const Job&)> hook) {
        const std::lock_guard lock(mutex_);
        onWrite_ = std::move(hook);
    }
    std::vector<Write> writes() const {
        const std::lock_guard lock(mutex_);
        return writes_;
    }
    std::vector<std::string> stages() const {
        std::vector<std::string> result;
        for (const auto& w : writes()) result.push_back(w.stage);
        return result;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Job> jobs_;
    std::vector<Write> writes_;
    std::optional<std::string> crashAfterStage_;
    // Set by the first write at the armed stage and kept until restart().
    bool reachedCrashStage_ = false;
    bool crashed_ = false;
    std::function<void(const Job&)> onWrite_;
};

// The real storage service, with crashes before or after the folder rename.
class CrashingStorage final : public StorageService {
  public:
    // After beforeRename the folder still has its old name; after afterRename it has the new one
    // on disk, but the caller was never told the new path.
    enum class Crash { none, beforeRename, afterRename };
    CrashingStorage(std::shared_ptr<AppSettingsStoreProtocol> settings,
                    std::shared_ptr<RecordingJobRepository> jobs)
        : StorageService(std::move(settings), std::make_shared<InMemorySecretStore>()),
          jobs_(std::move(jobs)) {}

    // The crash disarms itself first, so a resumed run over this same object gets through. The
    // repository is silenced before the throw, or a handler could still record the failure.
    std::filesystem::path renameMeetingFolder(const std::filesystem::path& from, double duration) override {
        if (crash == Crash::beforeRename) {
            crash = Crash::none;
            jobs_->crashNow();
            throw SimulatedCrash();
        }
        auto renamed = StorageService::renameMeetingFolder(from, duration);
        if (crash == Crash::afterRename) {
            crash = Crash::none;
            jobs_->crashNow();
            throw SimulatedCrash();
        }
        return renamed;
    }
    // No lock guards this, so set it before the run starts.
    Crash crash = Crash::none;

  private:
    std::shared_ptr<RecordingJobRepository> jobs_;
};

// Stands in for a summary provider: answers with `reply`, fails with `failure`, or waits until
// the caller gives up.
class SummaryProviderDouble final : public SummaryProviderModule {
  public:
    // Shared by the test, the double and its runners, so a change made by the test reaches runners
    // that exist already. The mutex covers `reply` and `failure`.
    struct Behaviour {
        std::mutex mutex;
        std::string reply = "## Summary\nThe team agreed on the plan.";
        std::optional<SummarizationError> failure;
        // Read without the mutex, so set it before a run. It wins over both `failure` and `reply`.
        bool blockUntilStopped = false;
        std::atomic<int> calls = 0;
        std::atomic<bool> entered = false;
    };

    explicit SummaryProviderDouble(std::shared_ptr<Behaviour> behaviour) : behaviour_(std::move(behaviour)) {}

    SummaryProvider id() const override { return SummaryProvider::openAICompatible; }
    std::string title() const override { return "Double"; }
    std::string systemImage() const override { return "double"; }
    bool allowsMultipleConfigurations() const override { return true; }
    SummaryProviderConfiguration defaultConfiguration() const override { return {}; }
    std::unique_ptr<SummaryProviderRunner> makeRunner(const SummaryProviderRuntimeContext&) const override {
        return std::make_unique<Runner>(behaviour_);
    }
    std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext&) const override {
        return nullptr;
    }
    SummaryProviderMetadata metadata(const SummaryProviderConfiguration&, const AppSettings&) const override {
        SummaryProviderMetadata metadata;
        metadata.type = SummaryProvider::openAICompatible;
        metadata.title = "Double";
        metadata.model = "double-model";
        metadata.timeoutSec = 120;
        return metadata;
    }

  private:
    class Runner final : public SummaryProviderRunner {
      public:
        explicit Runner(std::shared_ptr<Behaviour> behaviour) : behaviour_(std::move(behaviour)) {}
        SummaryProvider provider() const override { return SummaryProvider::openAICompatible; }
        // The call is counted before anything can fail, so failed attempts are in `calls` too. The
        // wait for a stop request holds no lock and has no time limit: a test that blocks the
        // provider must cancel the job.
        std::string summarize(const SummaryProviderInput& input) override {
            ++behaviour_->calls;
            behaviour_->entered = true;
            if (behaviour_->blockUntilStopped) {
                while (!input.stop.stop_requested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                throw SummarizationError::apiUnavailable();
            }
            const std::lock_guard lock(behaviour_->mutex);
            if (behaviour_->failure) throw *behaviour_->failure;
            return behaviour_->reply;
        }

      private:
        std::shared_ptr<Behaviour> behaviour_;
    };
    std::shared_ptr<Behaviour> behaviour_;
};

// The registry holds the double alone, and the caller keeps its pointer to the behaviour to steer
// the provider later.
inline std::shared_ptr<SummarizationService> makeSummarizationService(
    const std::shared_ptr<SummaryProviderDouble::Behaviour>& behaviour) {
    SummaryProviderRegistry registry({std::make_shared<SummaryProviderDouble>(behaviour)});
    return std::make_shared<SummarizationService>(registry, std::make_shared<InMemorySecretStore>());
}

// Settings with summaries on and one enabled provider entry of the double's kind.
inline AppSettings summarySettings(bool enabled = true) {
    AppSettings settings;
    settings.summary.enabled = enabled;
    // No retries, so a failing provider is asked once per run and the tests can expect
    // "attempts=1".
    settings.summary.retryCount = 0;
    settings.summary.timeoutSec = 120;
    SummaryProviderConfiguration entry;
    entry.provider = SummaryProvider::openAICompatible;
    settings.summary.providers = {entry};
    return settings;
}

// Everything a pipeline needs, wired as the application wires it, over a private storage root.
struct PipelineHarness {
    std::shared_ptr<LoggingService> log = std::make_shared<LoggingService>();
    std::shared_ptr<SettingsStoreDouble> settings = std::make_shared<SettingsStoreDouble>();
    std::shared_ptr<RecordingJobRepository> jobs = std::make_shared<RecordingJobRepository>();
    // Members are built in the order of declaration, so `settings` and `jobs` must stay above this
    // line, as `provider` must stay above `summarization`.
    std::shared_ptr<CrashingStorage> storage = std::make_shared<CrashingStorage>(settings, jobs);
    std::shared_ptr<SummaryProviderDouble::Behaviour> provider =
        std::make_shared<SummaryProviderDouble::Behaviour>();
    std::shared_ptr<SummarizationService> summarization = makeSummarizationService(provider);

    // Guards `states` and `notifications`, which are filled from the pipeline's callbacks while a
    // test may be reading them.
    std::mutex eventsMutex;
    std::vector<AppState> states;
    std::vector<std::string> notifications;

    // Read when start() builds the finalization service; a later change needs another start() to
    // count.
    FinalizationService::Options finalizationOptions{};
    // Also given every state report, outside the harness's lock.
    std::function<void(AppState)> followStates;
    // Declared last so that it is destroyed first, while the lock, lists and follower its
    // callbacks use still exist.
    std::unique_ptr<PipelineOrchestrator> orchestrator;

    PipelineHarness() {
        settings->save(summarySettings());
        start();
    }
    // A fresh process: new services over the same files and jobs.
    void start() {
        // The old orchestrator is gone before the new one is built, so two of them don't work on
        // the same jobs. Storage, jobs and summarization carry over as the same objects.
        orchestrator.reset();
        // Given to both the finalization service and the orchestrator, so reports from either land
        // in one list in the order they arrive.
        auto stateCallback = [this](AppState state) {
            {
                const std::lock_guard lock(eventsMutex);
                states.push_back(state);
            }
            if (followStates) followStates(state);
        };
        auto finalization =
            std::make_shared<FinalizationService>(storage, jobs, log, stateCallback, finalizationOptions);
        orchestrator = std::make_unique<PipelineOrchestrator>(
            jobs, settings, std::make_shared<TranscriptionService>(),
            std::make_shared<TranscriptMergeService>(), summarization, finalization, log, stateCallback,
            [this](const std::string& category, const std::string&, const std::string& body) {
                const std::lock_guard lock(eventsMutex);
                // Kept as "category: body"; the middle argument is dropped.
                notifications.push_back(category + ": " + body);
            });
    }
    std::vector<AppState> stateReports() {
        const std::lock_guard lock(eventsMutex);
        return states;
    }
    std::vector<std::string> notificationsSent() {
        const std::lock_guard lock(eventsMutex);
        return notifications;
    }
    void clearEvents() {
        const std::lock_guard lock(eventsMutex);
        states.clear();
        notifications.clear();
    }

    // A recorded meeting: the folder made by the storage service, the two WAVs in its "tmp".
    RecordingSession newSession(const std::string& jobId) {
        RecordingSession session;
        session.jobId = jobId;
        session.startedAt = std::chrono::system_clock::now();
        session.source = "manual";
        // The fixture's recorded() writes the audio to the two WAV paths set here.
        session.paths = storage->createMeetingFolder(jobId, session.startedAt);
        return session;
    }
};

// A missing file reads as empty text, so use existsAt() where the difference matters.
inline std::string readText(const std::filesystem::path& file) {
    return readFileIfExists(file).value_or(std::string());
}

// With the error code overload a failed lookup counts as "not there" instead of throwing.
inline bool existsAt(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace corvane::test
