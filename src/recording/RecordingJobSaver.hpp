#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/common/Sleeper.hpp"
#include "core/storage/Job.hpp"

namespace corvane {

class JobRepositoryProtocol;
class LoggingService;
class NotificationService;

// Writes the job a recording ended with. A jobs file that does not take it (a full disk) would
// lose the meeting at the next launch: the user is told, and the save is tried again in the
// background until it holds or the job has changed since (a retry the user asked for).
//
// Thread-safe. Going away ends the retries still waiting.
class RecordingJobSaver {
  public:
    // `notificationService` may be null.
    RecordingJobSaver(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                      std::shared_ptr<LoggingService> loggingService,
                      std::shared_ptr<NotificationService> notificationService,
                      std::shared_ptr<Sleeper> sleeper, std::chrono::nanoseconds retryInterval);
    ~RecordingJobSaver();
    RecordingJobSaver(const RecordingJobSaver&) = delete;
    RecordingJobSaver& operator=(const RecordingJobSaver&) = delete;

    void save(const Job& job);

  private:
    void retry(const Job& job, std::stop_token stop);

    const std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    const std::shared_ptr<LoggingService> loggingService_;
    const std::shared_ptr<NotificationService> notificationService_;
    const std::shared_ptr<Sleeper> sleeper_;
    const std::chrono::nanoseconds retryInterval_;

    std::mutex mutex_;  // guards the tasks
    std::vector<std::jthread> retries_;
};

}  // namespace corvane
