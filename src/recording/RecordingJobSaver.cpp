/*
 * Stores a job and trusts only what it reads back: when the repository does not return the job as
 * written, the failure is logged, the user is told, and a thread of its own keeps trying. That
 * thread ends once the job is held, a newer version is found or the saver is destroyed. The
 * threads use the saver's members, so the destructor has to wait for them.
 */
#include "recording/RecordingJobSaver.hpp"

#include "core/logging/LoggingService.hpp"
#include "core/notifications/NotificationService.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "recording/RecorderMessages.hpp"
#include "recording/RecordingFormatters.hpp"

namespace corvane {
namespace {

using Level = LoggingService::LogLevel;

constexpr std::string_view kComponent = "Recording";

// Compares status and error only; a difference in another field does not count as a failed save. A
// job that is not stored at all does.
bool holds(const std::optional<Job>& stored, const Job& job) {
    return stored && stored->status == job.status && stored->error == job.error;
}

}  // namespace

RecordingJobSaver::RecordingJobSaver(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                     std::shared_ptr<LoggingService> loggingService,
                                     std::shared_ptr<NotificationService> notificationService,
                                     std::shared_ptr<Sleeper> sleeper, std::chrono::nanoseconds retryInterval)
    : jobRepository_(std::move(jobRepository)),
      loggingService_(std::move(loggingService)),
      notificationService_(std::move(notificationService)),
      sleeper_(std::move(sleeper)),
      retryInterval_(retryInterval) {}

RecordingJobSaver::~RecordingJobSaver() {
    std::vector<std::jthread> retries;
    {
        std::lock_guard lock(mutex_);
        retries = std::move(retries_);
    }
    // All are asked to stop before the first join, so they wind down together instead of one after
    // another.
    for (auto& task : retries) task.request_stop();
    // Each joins as it goes.
}

void RecordingJobSaver::save(const Job& job) {
    jobRepository_->upsert(job);
    if (holds(jobRepository_->get(job.id), job)) return;
    const std::string message =
        "Failed to save job " + job.id + " as " + job.status + " in the jobs file; trying again every " +
        formatWholeSeconds(std::chrono::duration<double>(retryInterval_).count()) + " seconds.";
    loggingService_->log(message, Level::error, kComponent);
    if (notificationService_)
        notificationService_->notify(NotificationService::Category::recordingInterrupted, "Corvane",
                                     localizedRecorderMessage(message));
    std::lock_guard lock(mutex_);
    // The job is captured by copy, because the caller's reference may be gone by the time the
    // first wait ends.
    retries_.emplace_back([this, job](std::stop_token stop) { retry(job, std::move(stop)); });
}

void RecordingJobSaver::retry(const Job& job, std::stop_token stop) {
    // Waits first, as save() has just tried. A wait that reports false ends the loop without
    // another write.
    while (sleeper_->sleepFor(retryInterval_, stop) && !stop.stop_requested()) {
        // A later change of the job (a retry the user asked for) is not undone.
        const auto stored = jobRepository_->get(job.id);
        // Strictly later: a stored job with the same time, or an older one, is written over, and a
        // missing one is added.
        if (stored && stored->updatedAt > job.updatedAt) return;
        jobRepository_->upsert(job);
        if (holds(jobRepository_->get(job.id), job)) {
            loggingService_->log("Saved job " + job.id + " as " + job.status + " in the jobs file.",
                                 Level::info, kComponent);
            return;
        }
    }
}

}  // namespace corvane
