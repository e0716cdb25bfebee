#pragma once
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/lifecycle/AppState.hpp"
#include "core/storage/Job.hpp"
#include "pipeline/PipelineJobGuard.hpp"
#include "recording/RecordingSession.hpp"
#include "transcription/TranscriptSegment.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class FinalizationService;
class JobRepositoryProtocol;
class LoggingService;
class PipelineJobBookkeeping;
class SummarizationService;
class SummaryStage;
class TranscriptMergeService;
class TranscriptStages;
class TranscriptionService;

// Takes a stopped recording through transcription of both tracks, merging, the transcript
// check, the summary, MP3 conversion and packaging, recording every stage in the jobs file so
// that a job interrupted anywhere resumes from its stored stage. Thread-safe: each enqueued
// job runs on a worker thread of its own; no lock is held while a stage runs.
class PipelineOrchestrator {
  public:
    // What the summary stage hands back to the run.
    struct SummaryOutcome {
        enum class Kind { ready, skipped, fallback };
        Kind kind = Kind::skipped;
        std::string summary;  // only for `ready`

        static SummaryOutcome ready(std::string summary) { return {Kind::ready, std::move(summary)}; }
        static SummaryOutcome skipped() { return {Kind::skipped, {}}; }
        static SummaryOutcome fallback() { return {Kind::fallback, {}}; }
        bool operator==(const SummaryOutcome&) const = default;
    };

    // Category (raw value), title, body.
    using NotifyCallback =
        std::function<void(const std::string& category, const std::string& title, const std::string& body)>;

    // A meeting whose summary was skipped because the settings file could not be read since the
    // start, so the defaults were in force: the user is told once the file reads again.
    using SessionCallback = std::function<void(const RecordingSession&)>;

    PipelineOrchestrator(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                         std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                         std::shared_ptr<TranscriptionService> transcriptionService,
                         std::shared_ptr<TranscriptMergeService> transcriptMergeService,
                         std::shared_ptr<SummarizationService> summarizationService,
                         std::shared_ptr<FinalizationService> finalizationService,
                         std::shared_ptr<LoggingService> loggingService, AppStateCallback appStateDidChange,
                         NotifyCallback notifyUser = {}, SessionCallback summarySkippedOnDefaults = {});
    // Asks every running job to stop (their records keep their stage, for start-up recovery)
    // and waits for the workers.
    ~PipelineOrchestrator();
    PipelineOrchestrator(const PipelineOrchestrator&) = delete;
    PipelineOrchestrator& operator=(const PipelineOrchestrator&) = delete;

    // Starts the job on its own worker and returns at once. A job id that is still running is
    // asked to stop first; the new run starts once the old one has let go of the folder.
    void enqueue(const RecordingSession& session, std::string_view startingAt = JobStage::recorded);
    // Runs the job on the caller's thread until its last stage ends in any way; never throws. Such a
    // run cannot be cancelled (start-up recovery uses it).
    void run(const RecordingSession& session, std::string_view startingAt = JobStage::recorded);
    // Cancels an enqueued job: its pipeline files are deleted and its record becomes
    // "cancelled", which nothing of the job's worker overwrites afterwards. None when the job
    // is not running here, is already terminal, or is packaging.
    std::optional<Job> cancel(std::string_view jobId);

    // The jobs a caller is about to run() one after another (start-up recovery's): each counts as
    // unfinished while its record has not reached an end, from now until the next call, so that
    // one's end does not show the others' wait as the end of processing. An empty list ends it.
    void expectRuns(std::vector<std::string> jobIds);

    // Blocks until every enqueued job has ended (for shutdown and tests).
    void waitForActiveJobs();
    // Whether a job runs here, enqueued or not, or is expected to run, whose record has not
    // reached an end yet. A job writes its end before it reports it, so a job asking this about
    // the others at its end does not count itself.
    bool hasUnfinishedJobs();

  private:
    struct ActiveJob {
        RecordingSession session;
        PipelineJobGuard guard;
        std::shared_future<void> done;
    };

    void runJob(RecordingSession session, std::string stage, const PipelineJobGuard& guard);
    void recordFailure(const RecordingSession& session, std::exception_ptr failure,
                       const PipelineJobGuard& guard);
    // Runs the stages from `stage` (a job's stored stage) to the last, skipping those whose
    // output a crashed run left whole.
    void runStagesFrom(RecordingSession session, const std::string& stage, const PipelineJobGuard& guard);
    void finalize(const RecordingSession& session, const std::optional<std::string>& summary,
                  std::string_view startingAt, const PipelineJobGuard& guard);
    void removeActiveJob(const std::string& jobId, const PipelineJobGuard& guard);
    void joinFinishedWorkers();

    std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    std::shared_ptr<TranscriptionService> transcriptionService_;
    std::shared_ptr<TranscriptMergeService> transcriptMergeService_;
    std::shared_ptr<SummarizationService> summarizationService_;
    std::shared_ptr<FinalizationService> finalizationService_;
    std::shared_ptr<LoggingService> loggingService_;
    AppStateCallback appStateDidChange_;
    NotifyCallback notifyUser_;

    std::unique_ptr<PipelineJobBookkeeping> bookkeeping_;
    std::unique_ptr<TranscriptStages> transcriptStages_;
    std::unique_ptr<SummaryStage> summaryStage_;

    std::mutex mutex_;
    std::map<std::string, ActiveJob, std::less<>> activeJobs_;
    // The jobs run on their callers' threads (run()).
    std::multiset<std::string> directRuns_;
    // The jobs a caller is about to run (expectRuns()).
    std::vector<std::string> expectedRuns_;
    std::vector<std::pair<std::thread, std::shared_future<void>>> workers_;
};

}  // namespace corvane
