#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Clock.hpp"
#include "core/storage/Job.hpp"
#include "core/storage/MeetingPaths.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

class JobRepositoryProtocol;
class LoggingService;
class StorageServiceProtocol;

// Puts right, once per launch, what a crash, a power loss or a quit during a recording left
// behind: interrupted recordings are marked failed with their audio kept, interrupted
// processing is resumed from a stage whose inputs are still there, finished jobs lose their
// temporary files once their audio is packaged, and "_inprogress" folders no job claims are
// recorded as failed jobs of their own; a meeting deletion a kill interrupted is finished.
// Audio that is not in a bundle is never deleted but by such a deletion.
//
// Thread-safe: one run at a time; a run calls the callbacks without holding anything else.
class StartupRecoveryService {
  public:
    // Shows the user how many recordings were interrupted.
    using NotifyFunction = std::function<void(const std::string& message)>;
    // Runs a job's processing from the stage to its end, and returns when it has ended.
    using ResumeFunction = std::function<void(const RecordingSession& session, const std::string& stage)>;
    // The meeting folder of the recording running now, if any.
    using ActiveFolderFunction = std::function<std::optional<std::filesystem::path>()>;
    // The jobs a run may resume, told before it takes the first, and an empty list once it is
    // over: they count as processed while they wait their turn.
    using ExpectFunction = std::function<void(const std::vector<std::string>& jobIds)>;

    // Whether a meeting folder's bundle holds everything it must.
    using BundleCheck = std::function<bool(const std::filesystem::path& meetingFolder)>;

    struct Callbacks {
        NotifyFunction notifyInterruptedRecording;
        ResumeFunction resumeJob;
        ActiveFolderFunction activeRecordingFolder;
        ExpectFunction expectResumes;
        // Empty: holdsCompleteBundle.
        BundleCheck bundleIsComplete;
    };

    StartupRecoveryService(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                           std::shared_ptr<StorageServiceProtocol> storageService,
                           std::shared_ptr<LoggingService> loggingService, Callbacks callbacks,
                           std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());

    // Never throws; a failure ends the work on one job only.
    void recoverJobs();

    // The stages a job can be resumed from, earliest first.
    static const std::vector<std::string_view>& resumableStages();
    // The files a stage needs, in the order they are tested; none for a stage outside the list.
    static std::optional<std::vector<std::filesystem::path>> requiredFiles(std::string_view stage,
                                                                           const MeetingPaths& paths);
    // The stage to resume from: the job's own when its inputs are all there, else the latest
    // stage before it (of all stages for an unknown one) whose inputs are; none when no stage
    // has them. Packaging is also ready when `bundleIsComplete` finds a complete bundle.
    static std::optional<std::string> resumeStage(std::string_view stage, const MeetingPaths& paths,
                                                  const BundleCheck& bundleIsComplete = &holdsCompleteBundle);
    // True when "bundle.zip" in the folder holds every item, the MP3 tracks among them: the
    // audio is then safe without tmp/.
    static bool holdsCompleteBundle(const std::filesystem::path& meetingFolder);
    // "Recovery found 1 interrupted recording." and its plural form, in the interface language,
    // followed by where their audio is kept when the folders are known.
    static std::string interruptedRecordingsMessage(int count,
                                                    const std::vector<std::filesystem::path>& folders = {});

  private:
    // Ends the meeting deletions a kill interrupted: their jobs and moved-aside folders go.
    void finishInterruptedDeletions();
    // Counts an interrupted recording, and adds its folder to `interruptedFolders` when known.
    void recoverJob(const Job& job, int& interruptedCount,
                    std::vector<std::filesystem::path>& interruptedFolders);
    void cleanUpFinishedJob(const Job& job);
    BundleCheck bundleCheck() const;
    void markFailed(const Job& job, const std::string& stage, const std::string& code,
                    const std::string& message);
    RecordingSession rebuildSession(const Job& job, const MeetingPaths& paths) const;
    int recoverOrphanedInProgressFolders(std::vector<std::filesystem::path>& interruptedFolders);
    std::string creationStamp(std::chrono::system_clock::time_point time) const;

    const std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    const std::shared_ptr<StorageServiceProtocol> storageService_;
    const std::shared_ptr<LoggingService> loggingService_;
    const Callbacks callbacks_;
    const std::shared_ptr<const Clock> clock_;
    std::mutex runMutex_;
};

}  // namespace corvane
