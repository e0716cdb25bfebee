#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/lifecycle/AppState.hpp"
#include "core/storage/Job.hpp"
#include "pipeline/PipelineJobGuard.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

class AudioConversionService;
class BundlePackagingService;
class JobRepositoryProtocol;
class LoggingService;
class StorageServiceProtocol;

// The last two stages of a meeting: both tracks to MP3, the bundle, the meeting folder's final
// name, and the job completed. Built so that a crash at any point loses no audio: the WAVs go
// only once a bundle holding both MP3s exists, and a resumed run keeps or rebuilds the bundle
// from whatever the crash left. Thread-safe (no state between calls).
class FinalizationService {
  public:
    // The meeting's length in seconds; may throw.
    using DurationResolver = std::function<double(const RecordingSession&)>;

    struct Options {
        std::shared_ptr<AudioConversionService>
            audioConversionService{};  // default: ffmpeg from CLIPathResolver
        std::shared_ptr<BundlePackagingService>
            bundlePackagingService{};         // default: zip from CLIPathResolver
        DurationResolver durationResolver{};  // default: resolveDuration
    };

    FinalizationService(std::shared_ptr<StorageServiceProtocol> storageService,
                        std::shared_ptr<JobRepositoryProtocol> jobRepository,
                        std::shared_ptr<LoggingService> loggingService, AppStateCallback appStateDidChange,
                        Options options);
    FinalizationService(std::shared_ptr<StorageServiceProtocol> storageService,
                        std::shared_ptr<JobRepositoryProtocol> jobRepository,
                        std::shared_ptr<LoggingService> loggingService, AppStateCallback appStateDidChange);
    virtual ~FinalizationService() = default;

    // From "converting_audio" or "packaging" to "completed". Throws the first error of a step
    // before the folder got its final name; after that, problems are warnings and the job
    // completes. `summary` is not read. CancellationError once the guard's job is cancelled.
    virtual void finalize(const RecordingSession& session, const std::optional<std::string>& summary,
                          std::string_view startingAt = JobStage::convertingAudio,
                          const PipelineJobGuard& guard = {});

    // The system track's length, else the microphone's, else the time since the start.
    static double resolveDuration(const RecordingSession& session);

    Job packagingJob(const RecordingSession& session) const;
    Job updatedJob(const RecordingSession& session, std::chrono::system_clock::time_point completedAt) const;

    // Where the meeting is now: the session's folder, or, after a run that crashed past the
    // rename, the one that carries the job's id under its final name. The job log stays.
    MeetingPaths locateMeeting(const RecordingSession& session) const;

  private:
    void makeBundle(const MeetingPaths& paths, const PipelineJobGuard& guard) const;
    void removeTemporaryFolder(const RecordingSession& session, const std::filesystem::path& folder,
                               const PipelineJobGuard& guard) const;
    void warn(const RecordingSession& session, const std::string& message) const;

    std::shared_ptr<StorageServiceProtocol> storageService_;
    std::shared_ptr<JobRepositoryProtocol> jobRepository_;
    std::shared_ptr<LoggingService> loggingService_;
    AppStateCallback appStateDidChange_;
    std::shared_ptr<AudioConversionService> audioConversionService_;
    std::shared_ptr<BundlePackagingService> bundlePackagingService_;
    DurationResolver durationResolver_;
};

}  // namespace corvane
