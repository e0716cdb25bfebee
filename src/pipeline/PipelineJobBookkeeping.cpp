/*
 * Builds and saves the job record for each change of stage and decides how a failed run is
 * recorded. A save goes through updatedJob, which joins the stored record with the session, and
 * runs inside the guard's write. A failure is first tried as a partial success and only then
 * written as failed. In both cases the record comes before the log lines and the app state, so a
 * cancelled job, whose save throws, reports nothing further.
 */
#include "pipeline/PipelineJobBookkeeping.hpp"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/common/CancellationError.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/PrivateDirectories.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobProgress.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "pipeline/PipelineStage.hpp"
#include "transcription/TranscriptionError.hpp"
#include "transcription/TranscriptionTimeoutError.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kComponent = "Pipeline";

// The last resort for a job log that cannot be written, since that failure has no other place to
// go.
void reportToSystemLog(const std::string& message) {
    // The text is data, never a format.
    ::syslog(LOG_USER | LOG_ERR, "%s", message.c_str());
}
}  // namespace

PipelineJobBookkeeping::PipelineJobBookkeeping(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                               std::shared_ptr<LoggingService> loggingService,
                                               AppStateCallback appStateDidChange, NotifyCallback notifyUser)
    : jobRepository_(std::move(jobRepository)),
      loggingService_(std::move(loggingService)),
      appStateDidChange_(std::move(appStateDidChange)),
      notifyUser_(std::move(notifyUser)) {}

// Identity, creation time and retry count come from the stored record, and from the session only
// when there is none. The repository is read on each call, so a caller that means to save the
// result must hold the job's lock around both steps.
Job PipelineJobBookkeeping::updatedJob(const RecordingSession& session, std::string_view status,
                                       std::string_view stage,
                                       std::optional<std::chrono::system_clock::time_point> completedAt,
                                       std::optional<Job::ErrorState> errorState) const {
    const auto now = std::chrono::system_clock::now();
    const auto stored = jobRepository_->get(session.jobId);
    Job job;
    job.status = std::string(status);
    job.stage = std::string(stage);
    job.progressPercent = JobProgress::percent(stage, status);
    job.updatedAt = now;
    job.error = std::move(errorState);
    const bool failed = status == JobStatus::failed;
    if (stored) {
        job.id = stored->id;
        job.meetingId = stored->meetingId;
        job.source = stored->source;
        job.createdAt = stored->createdAt;
        job.retryCount = stored->retryCount;
        // A given time wins, then a failed status stamps the current time, and otherwise the
        // stored time stays. A job that failed at 10:00 and runs again therefore still shows 10:00
        // while it is processing.
        job.completedAt = completedAt ? completedAt : (failed ? std::optional(now) : stored->completedAt);
        job.warnings = mergedWarnings(stored->warnings, session.recordingWarnings);
    } else {
        job.id = session.jobId;
        // Without a record the job id also serves as the meeting id.
        job.meetingId = session.jobId;
        job.source = session.source;
        job.createdAt = session.startedAt;
        job.retryCount = 0;
        job.completedAt = completedAt ? completedAt : (failed ? std::optional(now) : std::nullopt);
        job.warnings = session.recordingWarnings;
    }
    return job;
}

void PipelineJobBookkeeping::saveUpdatedJob(const RecordingSession& session, std::string_view status,
                                            std::string_view stage,
                                            std::optional<std::chrono::system_clock::time_point> completedAt,
                                            std::optional<Job::ErrorState> errorState,
                                            const PipelineJobGuard& guard) const {
    // The record is built inside the callback, not before it: the read of the stored job and the
    // upsert then share one hold of the lock, and a cancel cannot fall between them and be
    // overwritten.
    guard.write([&] { jobRepository_->upsert(updatedJob(session, status, stage, completedAt, errorState)); });
}

void PipelineJobBookkeeping::upsertJob(const RecordingSession& session, std::string_view status,
                                       std::string_view stage, const PipelineJobGuard& guard) const {
    saveUpdatedJob(session, status, stage, std::nullopt, std::nullopt, guard);
}

std::vector<std::string> PipelineJobBookkeeping::mergedWarnings(const std::vector<std::string>& stored,
                                                                const std::vector<std::string>& added) {
    std::vector<std::string> result = stored;
    // The search runs over the growing result, so a repeat within the second list is dropped too:
    // [a, b] with [b, c, c] gives [a, b, c]. This also lets each save pass the same session
    // warnings again without piling them up.
    for (const auto& warning : added)
        if (std::find(result.begin(), result.end(), warning) == result.end()) result.push_back(warning);
    return result;
}

Job::ErrorState PipelineJobBookkeeping::errorState(const std::exception& error, std::string_view stage) {
    std::string_view code = JobErrorCode::pipelineFailed;
    // The error's type outranks the stage: a TranscriptionError raised while merging is still
    // coded as transcriptionFailed. The pointer form of dynamic_cast yields null on a mismatch
    // instead of throwing.
    if (dynamic_cast<const TranscriptionError*>(&error) ||
        dynamic_cast<const TranscriptionTimeoutError*>(&error))
        code = JobErrorCode::transcriptionFailed;
    else if (stage == JobStage::mergingTranscripts)
        code = JobErrorCode::mergeFailed;
    else if (stage == JobStage::convertingAudio || stage == JobStage::packaging)
        code = JobErrorCode::finalizationFailed;
    return Job::ErrorState{std::string(code), error.what(), std::string(stage), false};
}

// The summary is required in every case. At audio conversion it is enough alone; at packaging one
// of the listed files must exist beside it.
bool PipelineJobBookkeeping::hasUsefulArtifacts(const RecordingSession& session, std::string_view stage) {
    const fs::path& folder = session.paths.folderURL;
    if (!somethingExistsAt(folder / "summary.md")) return false;
    if (stage == JobStage::convertingAudio) return true;
    for (const char* name : {"transcript.txt", "bundle.zip", "system_audio.mp3", "microphone_audio.mp3"})
        if (somethingExistsAt(folder / name)) return true;
    return false;
}

bool PipelineJobBookkeeping::markPartialSuccessIfPossible(const RecordingSession& session,
                                                          const std::exception& error, std::string_view stage,
                                                          const PipelineJobGuard& guard) const {
    // Only the two finalization stages qualify, because the work before them is what makes the
    // summary.
    if (stage != JobStage::convertingAudio && stage != JobStage::packaging) return false;
    if (!hasUsefulArtifacts(session, stage)) return false;
    const Job::ErrorState state{std::string(JobErrorCode::finalizationFailed), error.what(),
                                std::string(stage), false};
    // This save throws when the job was cancelled, which skips the log, the notification and the
    // idle state below. The record's stage becomes partialSuccess, so the stage that really failed
    // survives only in the error state.
    saveUpdatedJob(session, JobStatus::partialSuccess, JobStage::partialSuccess,
                   std::chrono::system_clock::now(), state, guard);
    loggingService_->log("Pipeline finished with partial_success at " + std::string(stage) + " for job " +
                             session.jobId + ": " + error.what(),
                         LoggingService::LogLevel::warn, kComponent);
    appendToJobLog("WARN: partial_success at " + std::string(stage) + ": " + error.what() + "\n",
                   session.paths.jobLogURL);
    // The summary file was found above, so the user is told of it although finalization failed.
    notifySummaryReady();
    reportState(AppState::idle);
    return true;
}

void PipelineJobBookkeeping::fail(const RecordingSession& session, const std::exception& error,
                                  std::string_view stage, const PipelineJobGuard& guard) const {
    if (markPartialSuccessIfPossible(session, error, stage, guard)) return;
    // No completion time is passed, as updatedJob stamps the current time itself for a failed
    // status.
    saveUpdatedJob(session, JobStatus::failed, stage, std::nullopt, errorState(error, stage), guard);
    loggingService_->log(
        "Pipeline failed at " + std::string(stage) + " for job " + session.jobId + ": " + error.what(),
        LoggingService::LogLevel::error, kComponent);
    appendToJobLog("ERROR: " + std::string(error.what()) + "\n", session.paths.jobLogURL);
    reportState(AppState::error);
}

// Stages are recorded as they start, so the stored one tells where a run stopped, which may be
// later than the stage it was started at.
std::string PipelineJobBookkeeping::currentStage(const RecordingSession& session) const {
    const auto stored = jobRepository_->get(session.jobId);
    return stored ? stored->stage : std::string(JobStage::recorded);
}

void PipelineJobBookkeeping::cleanupCancelledArtifacts(const RecordingSession& session) {
    const fs::path& folder = session.paths.folderURL;
    for (const fs::path& item :
         {session.paths.tmpURL, folder / "transcript_merged.json", folder / "transcript.txt",
          folder / "summary.md", folder / "system_audio.mp3", folder / "microphone_audio.mp3",
          folder / "bundle.zip"}) {
        // Each item gets its own error code, so one that cannot be deleted does not keep the rest
        // in place. A missing item is no error for remove_all.
        std::error_code ec;
        fs::remove_all(item, ec);
    }
}

void PipelineJobBookkeeping::appendToJobLog(std::string_view text, const fs::path& logURL) {
    try {
        createPrivateDirectories(logURL.parent_path());
    } catch (const std::exception&) {
        // The open below reports it.
    }
    // O_APPEND puts each write at the current end of the file, even with several writers. The
    // owner-only mode counts only when this call creates the file.
    const int fd = ::open(logURL.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        reportToSystemLog("Corvane failed to append job log at " + logURL.string() + ": " +
                          std::strerror(errno));
        return;
    }
    std::size_t written = 0;
    // One write may take only part of the text: if 60 of 100 bytes are accepted, the next round
    // starts at offset 60 with 40 left.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // A signal arrived before anything was written, so the same piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero ends the loop as well, since it would otherwise spin without progress.
        if (n <= 0) {
            reportToSystemLog("Corvane failed to append job log at " + logURL.string() + ": " +
                              std::strerror(errno));
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        reportToSystemLog("Corvane failed to close job log at " + logURL.string() + ": " +
                          std::strerror(errno));
}

void PipelineJobBookkeeping::notifySummaryReady() const {
    // An empty callback is allowed and means that nobody is notified.
    if (notifyUser_)
        notifyUser_(std::string(PipelineNotification::summaryReadyCategory),
                    std::string(PipelineNotification::title), std::string(PipelineNotification::body));
}

void PipelineJobBookkeeping::reportState(AppState state) const {
    if (appStateDidChange_) appStateDidChange_(state);
}

}  // namespace corvane
