/*
 * Drives jobs through their stages, each enqueued job on a worker thread of its own. A worker goes
 * through runJob into runStagesFrom, which takes the transcripts through merge, quality check and
 * summary to finalization, and errors come back to runJob to be recorded. The maps and lists of
 * runs are shared under mutex_, while a job's writes are held apart from a cancel by its guard.
 * Where both locks are needed, the guard's comes first and mutex_ second, so the guard's lock must
 * not be taken while mutex_ is held.
 */
#include "pipeline/PipelineOrchestrator.hpp"

#include <algorithm>

#include "core/common/CancellationError.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobProgress.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "pipeline/FinalizationService.hpp"
#include "pipeline/PipelineJobBookkeeping.hpp"
#include "pipeline/SummaryStage.hpp"
#include "pipeline/TranscriptQualityCheck.hpp"
#include "pipeline/TranscriptStages.hpp"
#include "transcription/TranscriptionError.hpp"

namespace corvane {

namespace {
constexpr std::string_view kComponent = "Pipeline";

// An error thrown by something that is not an exception type still ends the job as failed.
class UnknownPipelineError : public CorvaneError {
  public:
    UnknownPipelineError() : CorvaneError("Unknown pipeline error.") {}
};
}  // namespace

PipelineOrchestrator::PipelineOrchestrator(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                           std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                                           std::shared_ptr<TranscriptionService> transcriptionService,
                                           std::shared_ptr<TranscriptMergeService> transcriptMergeService,
                                           std::shared_ptr<SummarizationService> summarizationService,
                                           std::shared_ptr<FinalizationService> finalizationService,
                                           std::shared_ptr<LoggingService> loggingService,
                                           AppStateCallback appStateDidChange, NotifyCallback notifyUser,
                                           SessionCallback summarySkippedOnDefaults)
    : jobRepository_(std::move(jobRepository)),
      appSettingsStore_(std::move(appSettingsStore)),
      transcriptionService_(std::move(transcriptionService)),
      transcriptMergeService_(std::move(transcriptMergeService)),
      summarizationService_(std::move(summarizationService)),
      finalizationService_(std::move(finalizationService)),
      loggingService_(std::move(loggingService)),
      appStateDidChange_(std::move(appStateDidChange)),
      notifyUser_(std::move(notifyUser)) {
    // Bookkeeping is built first because both stage objects are handed a reference to it. The
    // members are passed on here, not the parameters, which have already been moved from.
    bookkeeping_ = std::make_unique<PipelineJobBookkeeping>(jobRepository_, loggingService_,
                                                            appStateDidChange_, notifyUser_);
    transcriptStages_ = std::make_unique<TranscriptStages>(transcriptionService_, transcriptMergeService_,
                                                           appSettingsStore_, *bookkeeping_);
    summaryStage_ = std::make_unique<SummaryStage>(summarizationService_, appSettingsStore_, *bookkeeping_,
                                                   std::move(summarySkippedOnDefaults));
}

// Asks the active jobs to stop and waits for their threads. The stop is not marked as cleaned up,
// so the workers leave their files in place for a later resume.
PipelineOrchestrator::~PipelineOrchestrator() {
    std::vector<std::pair<std::thread, std::shared_future<void>>> workers;
    {
        const std::lock_guard lock(mutex_);
        for (auto& [id, job] : activeJobs_) job.guard.requestStop();
        // The threads are taken out under the lock but joined without it: a worker needs mutex_ in
        // removeActiveJob before it can end, and joining under the lock would deadlock.
        workers.swap(workers_);
    }
    for (auto& [thread, done] : workers)
        if (thread.joinable()) thread.join();
}

void PipelineOrchestrator::joinFinishedWorkers() {
    std::vector<std::pair<std::thread, std::shared_future<void>>> finished;
    {
        const std::lock_guard lock(mutex_);
        auto it = workers_.begin();
        while (it != workers_.end()) {
            // The wait of zero seconds only polls the future. A thread cannot join itself, so a
            // worker that comes here passes over its own entry.
            if (it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                it->first.get_id() != std::this_thread::get_id()) {
                finished.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // These threads have already fulfilled their promise, so the joins are short, and they hold up
    // nobody who wants mutex_.
    for (auto& [thread, done] : finished) thread.join();
}

// Starts a run and returns at once. Enqueuing a job that is still active replaces its run: the old
// one is asked to stop and the new one waits for it, so three quick calls form a chain in which
// each run waits for the one before.
void PipelineOrchestrator::enqueue(const RecordingSession& session, std::string_view startingAt) {
    // This takes mutex_ itself, so it has to come before the lock below.
    joinFinishedWorkers();
    const std::lock_guard lock(mutex_);
    std::shared_future<void> previous;
    if (const auto it = activeJobs_.find(session.jobId); it != activeJobs_.end()) {
        // Callbacks registered on the stop token run inside this call with mutex_ held, so they
        // must not come back into the orchestrator.
        it->second.guard.requestStop();
        previous = it->second.done;
    }
    auto finished = std::make_shared<std::promise<void>>();
    ActiveJob job{session, PipelineJobGuard{}, finished->get_future().share()};
    const PipelineJobGuard guard = job.guard;
    // The entry is stored before the thread exists, so even a very quick run finds it when it
    // comes to remove it. It replaces the entry of an earlier run, whose worker then sees a
    // different guard and leaves this one alone.
    activeJobs_.insert_or_assign(session.jobId, job);
    // The session and stage are captured by value because the caller's references may be gone
    // before the thread reads them.
    std::thread worker([this, session, stage = std::string(startingAt), guard, previous, finished] {
        // The earlier run of the same job lets go of the folder before this one touches it.
        if (previous.valid()) previous.wait();
        runJob(session, stage, guard);
        // Set only after runJob is done with the folder, as a later run of the same job starts on
        // this signal. runJob catches what the stages throw, so a failed run gets here too.
        finished->set_value();
    });
    workers_.emplace_back(std::move(worker), job.done);
}

// Runs the job on the caller's thread and returns when it has ended. It has no entry in
// activeJobs_, so cancel does not find it. directRuns_ is a multiset so that two direct runs of
// one job count separately, and its iterators stay valid while other runs come and go.
void PipelineOrchestrator::run(const RecordingSession& session, std::string_view startingAt) {
    std::multiset<std::string>::iterator entry;
    {
        const std::lock_guard lock(mutex_);
        entry = directRuns_.insert(session.jobId);
    }
    runJob(session, std::string(startingAt), PipelineJobGuard{});
    const std::lock_guard lock(mutex_);
    directRuns_.erase(entry);
}

// Replaces the earlier list. An id stays in it until the next call, but hasUnfinishedJobs stops
// counting it once its record is terminal.
void PipelineOrchestrator::expectRuns(std::vector<std::string> jobIds) {
    const std::lock_guard lock(mutex_);
    expectedRuns_ = std::move(jobIds);
}

// The ids are copied under the lock and looked up after it is released, so a slow repository does
// not block enqueue or cancel. An id that appears in several lists does no harm, as one unfinished
// job settles the answer.
bool PipelineOrchestrator::hasUnfinishedJobs() {
    std::vector<std::string> running;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, job] : activeJobs_) running.push_back(id);
        running.insert(running.end(), directRuns_.begin(), directRuns_.end());
        running.insert(running.end(), expectedRuns_.begin(), expectedRuns_.end());
    }
    return std::ranges::any_of(running, [this](const std::string& id) {
        const auto stored = jobRepository_->get(id);
        // A run writes a record at every end, so one not written yet is still to come.
        return !stored || !stored->isTerminal();
    });
}

// Waits for the workers known at the time of the call; later ones are not included. It goes by
// workers_, not activeJobs_, so runs that were replaced or cancelled but have not ended yet are
// waited for too. A worker must not call it, since it would wait for its own future.
void PipelineOrchestrator::waitForActiveJobs() {
    std::vector<std::shared_future<void>> pending;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [thread, done] : workers_) pending.push_back(done);
    }
    for (const auto& done : pending) done.wait();
    joinFinishedWorkers();
}

void PipelineOrchestrator::removeActiveJob(const std::string& jobId, const PipelineJobGuard& guard) {
    const std::lock_guard lock(mutex_);
    // A later enqueue of the same job owns the entry by then; only our own is removed.
    if (const auto it = activeJobs_.find(jobId); it != activeJobs_.end() && it->second.guard == guard)
        activeJobs_.erase(it);
}

void PipelineOrchestrator::runJob(RecordingSession session, std::string stage,
                                  const PipelineJobGuard& guard) {
    try {
        // A run stopped while it waited for its predecessor ends here without touching a stage.
        guard.checkCancelled();
        runStagesFrom(session, stage, guard);
        // Sends a stop that came during the last stage into the handler too, so files written
        // after a cancel are removed even when the stage returned normally.
        guard.checkCancelled();
    } catch (...) {
        // The guard decides, not the type of the exception, because a stage cut short by a stop
        // may surface as some other error.
        if (guard.isCancelled()) {
            // The stage may have left files after the cancel cleaned the folder (a tool stopped
            // half-way); a cancel removes them again. A stop by shutdown or re-enqueue leaves
            // the job to be resumed.
            if (guard.wasCleanedUp()) PipelineJobBookkeeping::cleanupCancelledArtifacts(session);
        } else {
            recordFailure(session, std::current_exception(), guard);
        }
    }
    // The entry goes last, so the job still counts as active while its failure is being recorded.
    removeActiveJob(session.jobId, guard);
}

void PipelineOrchestrator::recordFailure(const RecordingSession& given, std::exception_ptr failure,
                                         const PipelineJobGuard& guard) {
    try {
        // What a failure leaves is judged in the folder as it is now: a resumed run may still
        // hold the in-progress name of a folder that was renamed before the crash.
        RecordingSession session = given;
        if (finalizationService_) session.paths = finalizationService_->locateMeeting(given);
        try {
            // Thrown again only to get its type back, since an exception_ptr cannot be inspected
            // directly.
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            return;
        } catch (const std::exception& error) {
            bookkeeping_->fail(session, error, bookkeeping_->currentStage(session), guard);
        } catch (...) {
            bookkeeping_->fail(session, UnknownPipelineError(), bookkeeping_->currentStage(session), guard);
        }
    } catch (...) {
        // A cancel that came meanwhile owns the record; nothing else may escape a run.
    }
}

// Takes the session by value because the quality check replaces it with a copy that carries more
// warnings. The guard is checked between stages, so a stopped job does not begin the next one.
void PipelineOrchestrator::runStagesFrom(RecordingSession session, const std::string& stage,
                                         const PipelineJobGuard& guard) {
    bookkeeping_->reportState(AppState::processing);
    loggingService_->log("Pipeline started for job " + session.jobId + " — startingAt=" + stage +
                             " folder=" + session.paths.folderURL.string(),
                         LoggingService::LogLevel::info, kComponent);

    if (stage == JobStage::convertingAudio || stage == JobStage::packaging) {
        // A resume at this point has no summary text in memory, so none is passed on.
        finalize(session, std::nullopt, stage, guard);
        return;
    }

    const bool fromSystem = stage == JobStage::recorded || stage == JobStage::transcribingSystem;
    // An unknown stage is refused before a transcript is loaded or made. Being a
    // TranscriptionError, it ends up in the job record as transcriptionFailed.
    if (!fromSystem && stage != JobStage::transcribingMic && stage != JobStage::mergingTranscripts &&
        stage != JobStage::summarizing)
        throw TranscriptionError("Unsupported recovery stage " + stage + ".");

    // A stage whose output a crashed run left whole is not run again: no tool runs twice on a
    // track, and the summary provider is not asked again for what it has answered.
    std::vector<TranscriptSegment> merged;
    // A merged transcript on disk wins even if the run was asked to start earlier: starting at
    // "recorded" with the merge already there goes straight on to the summary.
    if (stage == JobStage::summarizing || TranscriptStages::hasMergedTranscript(session)) {
        merged = transcriptStages_->loadMergedSegments(session);
    } else {
        // Runs the tool only if the starting stage allows it and the track has no stored result;
        // otherwise the stored one is loaded. Starting at transcribingMic loads the system track
        // and may run the mic track, while starting at mergingTranscripts loads both.
        const auto transcript = [&](TranscriptionTrack track, bool mayRun) {
            if (mayRun && !TranscriptStages::hasTranscription(track, session)) {
                auto segments = transcriptStages_->transcribe(track, session, guard);
                guard.checkCancelled();
                return segments;
            }
            return transcriptStages_->loadTranscription(track, session);
        };
        const auto system = transcript(TranscriptionTrack::system, fromSystem);
        const auto mic = transcript(TranscriptionTrack::mic, stage != JobStage::mergingTranscripts);
        merged = transcriptStages_->merge(system, mic, session, guard);
    }
    guard.checkCancelled();

    // The returned session must be the one used from here on, as later saves merge its warnings
    // into the job record.
    session = TranscriptQualityCheck::sessionByAddingTranscriptQualityWarnings(session, merged, *bookkeeping_,
                                                                               guard);
    guard.checkCancelled();
    const SummaryOutcome outcome = summaryStage_->summarize(merged, session, guard);
    switch (outcome.kind) {
        case SummaryOutcome::Kind::ready:
            finalize(session, outcome.summary, JobStage::convertingAudio, guard);
            // A cancel during finalization throws here, so the user is not told of a summary whose
            // files were just deleted.
            guard.checkCancelled();
            bookkeeping_->notifySummaryReady();
            break;
        case SummaryOutcome::Kind::skipped:
            // Without a summary the meeting is still finalized, but no notification is sent from
            // here.
            finalize(session, std::nullopt, JobStage::convertingAudio, guard);
            break;
        // The run ends here without finalization.
        case SummaryOutcome::Kind::fallback:
            break;
    }
}

void PipelineOrchestrator::finalize(const RecordingSession& session,
                                    const std::optional<std::string>& summary, std::string_view startingAt,
                                    const PipelineJobGuard& guard) {
    if (startingAt != JobStage::convertingAudio && startingAt != JobStage::packaging)
        throw TranscriptionError("Unsupported finalization stage " + std::string(startingAt) + ".");
    const std::string stage(startingAt);
    // Recorded before the work starts, so that an error in the service is put down to this stage
    // and can count as a partial success. For a stopped job it throws, and the service is not
    // called.
    bookkeeping_->upsertJob(session, JobStatus::processing, stage, guard);
    loggingService_->log("Starting " + stage + " for job " + session.jobId, LoggingService::LogLevel::info,
                         kComponent);
    PipelineJobBookkeeping::appendToJobLog("--- " + stage + " ---\n", session.paths.jobLogURL);
    finalizationService_->finalize(session, summary, startingAt, guard);
}

// Returns the cancelled record, or nothing when the job is not active, has no record, has already
// ended or has got as far as packaging.
std::optional<Job> PipelineOrchestrator::cancel(std::string_view jobId) {
    std::optional<ActiveJob> active;
    {
        const std::lock_guard lock(mutex_);
        // The entry is copied so that mutex_ is free again before the job's lock is taken;
        // removeActiveJob asks for mutex_ below while that lock is held.
        if (const auto it = activeJobs_.find(jobId); it != activeJobs_.end()) active = it->second;
    }
    if (!active) return std::nullopt;

    std::optional<Job> cancelled;
    std::string previousStage;
    {
        // Held across the read, the stop and the clean-up, so that no write of the job's
        // worker lands between them.
        const auto jobLock = active->guard.lock();
        const auto stored = jobRepository_->get(jobId);
        // There is no unfinished record to turn into a cancelled one. The run is stopped and
        // forgotten, and its files stay because it is not marked as cleaned up.
        if (!stored || stored->isTerminal()) {
            active->guard.requestStop();
            removeActiveJob(std::string(jobId), active->guard);
            return std::nullopt;
        }
        // From packaging on the job is left to finish: it is not even asked to stop.
        if (stored->stage == JobStage::packaging || stored->stage == JobStage::completed ||
            stored->stage == JobStage::partialSuccess)
            return std::nullopt;

        // A worker that sees the stop before the mark skips its own clean-up, but it has left its
        // stages by then, and the clean-up below takes what it wrote.
        active->guard.requestStop();
        active->guard.markCleanedUp();
        removeActiveJob(std::string(jobId), active->guard);
        PipelineJobBookkeeping::cleanupCancelledArtifacts(active->session);

        const auto now = std::chrono::system_clock::now();
        // Built and saved directly, not through saveUpdatedJob: the guard would refuse the write
        // after the stop, and its mutex is already held here. Stored warnings and errors are not
        // carried over.
        Job job;
        job.id = stored->id;
        job.meetingId = stored->meetingId;
        job.source = stored->source;
        job.createdAt = stored->createdAt;
        job.retryCount = stored->retryCount;
        job.status = std::string(JobStatus::cancelled);
        job.stage = std::string(JobStage::cancelled);
        job.progressPercent = JobProgress::percent(JobStage::cancelled, JobStatus::cancelled);
        job.updatedAt = now;
        job.completedAt = now;
        jobRepository_->upsert(job);
        previousStage = stored->stage;
        cancelled = job;
    }
    // Logging and the state callback come after the job's lock is released, so slow listeners do
    // not hold up its worker.
    loggingService_->log("Cancelled pipeline for job " + std::string(jobId) + " at stage " + previousStage,
                         LoggingService::LogLevel::info, kComponent);
    bookkeeping_->reportState(AppState::idle);
    return cancelled;
}

}  // namespace corvane
