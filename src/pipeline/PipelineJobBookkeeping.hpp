#pragma once
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lifecycle/AppState.hpp"
#include "core/storage/Job.hpp"
#include "pipeline/PipelineJobGuard.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

class JobRepositoryProtocol;
class LoggingService;

// Keeps a pipeline job's record and its own log: the record written at each stage, the
// failure and partial-success records with their codes, and the clean-up of a cancelled job.
// Every record write goes through the job's guard, so nothing is written once the job has been
// cancelled. Thread-safe (it holds no state of its own).
class PipelineJobBookkeeping {
  public:
    using NotifyCallback = std::function<void(const std::string&, const std::string&, const std::string&)>;

    PipelineJobBookkeeping(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                           std::shared_ptr<LoggingService> loggingService, AppStateCallback appStateDidChange,
                           NotifyCallback notifyUser);

    // The record for a stage start: the given status and stage, the stored completion time kept,
    // no error.
    void upsertJob(const RecordingSession& session, std::string_view status, std::string_view stage,
                   const PipelineJobGuard& guard) const;
    // The session's record as it would now be written (read, not written).
    Job updatedJob(const RecordingSession& session, std::string_view status, std::string_view stage,
                   std::optional<std::chrono::system_clock::time_point> completedAt,
                   std::optional<Job::ErrorState> errorState) const;
    // Builds the record and saves it, both under the job's guard.
    void saveUpdatedJob(const RecordingSession& session, std::string_view status, std::string_view stage,
                        std::optional<std::chrono::system_clock::time_point> completedAt,
                        std::optional<Job::ErrorState> errorState, const PipelineJobGuard& guard) const;

    // The first list, then each item of the second not yet present, in order.
    static std::vector<std::string> mergedWarnings(const std::vector<std::string>& stored,
                                                   const std::vector<std::string>& added);

    // Records the failure ("failed", or "partial_success" when the meeting's results exist).
    // Throws CancellationError when the job was cancelled meanwhile (nothing is written then).
    void fail(const RecordingSession& session, const std::exception& error, std::string_view stage,
              const PipelineJobGuard& guard) const;
    bool markPartialSuccessIfPossible(const RecordingSession& session, const std::exception& error,
                                      std::string_view stage, const PipelineJobGuard& guard) const;
    static Job::ErrorState errorState(const std::exception& error, std::string_view stage);
    static bool hasUsefulArtifacts(const RecordingSession& session, std::string_view stage);
    // The stored stage, or "recorded" for a job without a record.
    std::string currentStage(const RecordingSession& session) const;

    // Deletes "tmp" and the six result files of the meeting folder; never fails.
    static void cleanupCancelledArtifacts(const RecordingSession& session);
    // Appends `text` (which ends in its own line feed) to the job's log; never fails: a
    // failure goes to the system log.
    static void appendToJobLog(std::string_view text, const std::filesystem::path& logURL);

    void notifySummaryReady() const;
    void reportState(AppState state) const;
    LoggingService& logger() const { return *loggingService_; }
    JobRepositoryProtocol& jobRepository() const { return *jobRepository_; }

  private:
    std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    std::shared_ptr<LoggingService> loggingService_;
    AppStateCallback appStateDidChange_;
    NotifyCallback notifyUser_;
};

}  // namespace corvane
