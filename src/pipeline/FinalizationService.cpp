/*
 * Takes a recorded meeting to its finished bundle and its completed job. `finalize` finds the
 * folder, encodes the tracks, gets a complete archive from `makeBundle`, deletes the loose copies,
 * renames the folder, clears its temporary folder and then records completion. The steps look at
 * what is on disk before they act, so one path serves both a first run and a resumed one. Their
 * order is what protects the data: loose copies go only after the archive is complete, and the
 * temporary folder only after the archive's members have been listed once more.
 */
#include "pipeline/FinalizationService.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/common/CancellationError.hpp"
#include "core/common/FileSystem.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobProgress.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "pipeline/AudioConversionService.hpp"
#include "pipeline/BundlePackagingService.hpp"
#include "pipeline/MeetingFacts.hpp"
#include "pipeline/PipelineJobBookkeeping.hpp"
#include "transcription/TranscriptMergeService.hpp"
#include "transcription/TranscriptionError.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kComponent = "Pipeline";
constexpr std::string_view kInProgressSuffix = "_inprogress";

}  // namespace

// Empty options fall back to the defaults. The callback may be empty too, but storage, repository
// and logger are used without a check and must be set.
FinalizationService::FinalizationService(std::shared_ptr<StorageServiceProtocol> storageService,
                                         std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                         std::shared_ptr<LoggingService> loggingService,
                                         AppStateCallback appStateDidChange, Options options)
    : storageService_(std::move(storageService)),
      jobRepository_(std::move(jobRepository)),
      loggingService_(std::move(loggingService)),
      appStateDidChange_(std::move(appStateDidChange)),
      audioConversionService_(options.audioConversionService ? std::move(options.audioConversionService)
                                                             : std::make_shared<AudioConversionService>()),
      bundlePackagingService_(options.bundlePackagingService ? std::move(options.bundlePackagingService)
                                                             : std::make_shared<BundlePackagingService>()),
      durationResolver_(options.durationResolver ? std::move(options.durationResolver)
                                                 : DurationResolver(&FinalizationService::resolveDuration)) {}

FinalizationService::FinalizationService(std::shared_ptr<StorageServiceProtocol> storageService,
                                         std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                         std::shared_ptr<LoggingService> loggingService,
                                         AppStateCallback appStateDidChange)
    : FinalizationService(std::move(storageService), std::move(jobRepository), std::move(loggingService),
                          std::move(appStateDidChange), Options{}) {}

double FinalizationService::resolveDuration(const RecordingSession& session) {
    // The system track is asked first; a track whose length cannot be read just passes the
    // question on.
    for (const fs::path& wav : {session.paths.systemWavURL, session.paths.micWavURL}) {
        try {
            return MeetingFacts::audioDuration(wav);
        } catch (const std::exception&) {
            // Try the next source.
        }
    }
    // The last resort counts up to now, so it includes the time spent since the recording ended. A
    // clock set back by 10 seconds right after the start would give -10, which becomes 0.
    const std::chrono::duration<double> elapsed = std::chrono::system_clock::now() - session.startedAt;
    return std::max(0.0, elapsed.count());
}

// Builds the job without storing it. What the repository already knows wins over the session, so a
// resumed job keeps its creation time, source and retry count.
Job FinalizationService::packagingJob(const RecordingSession& session) const {
    const auto existing = jobRepository_->get(session.jobId);
    Job job;
    job.id = existing ? existing->id : session.jobId;
    // Without a stored job, the job's id serves as the meeting's id as well.
    job.meetingId = existing ? existing->meetingId : session.jobId;
    job.status = std::string(JobStatus::processing);
    job.stage = std::string(JobStage::packaging);
    job.progressPercent = JobProgress::percent(job.stage, job.status);
    job.source = existing ? existing->source : session.source;
    job.createdAt = existing ? existing->createdAt : session.startedAt;
    job.updatedAt = std::chrono::system_clock::now();
    job.completedAt = existing ? existing->completedAt : std::nullopt;
    job.retryCount = existing ? existing->retryCount : 0;
    // An earlier error stays on the job while it is being packaged; `updatedJob` clears it on
    // completion.
    job.error = existing ? existing->error : std::nullopt;
    job.warnings = existing
                       ? PipelineJobBookkeeping::mergedWarnings(existing->warnings, session.recordingWarnings)
                       : session.recordingWarnings;
    return job;
}

Job FinalizationService::updatedJob(const RecordingSession& session,
                                    std::chrono::system_clock::time_point completedAt) const {
    // Starts from the stored job again, so warnings and retries survive: a job on its second retry
    // completes with a retry count of 2 and no error.
    Job job = packagingJob(session);
    job.status = std::string(JobStatus::completed);
    job.stage = std::string(JobStage::completed);
    job.progressPercent = 100;
    job.completedAt = completedAt;
    job.error.reset();
    return job;
}

MeetingPaths FinalizationService::locateMeeting(const RecordingSession& session) const {
    // An existing session folder settles it without asking the storage service.
    if (somethingExistsAt(session.paths.folderURL)) return session.paths;
    // A run that crashed after the rename left the folder under its final name.
    try {
        if (auto found = storageService_->findMeetingPaths(session.jobId, session.startedAt)) {
            // The paths found belong to the renamed folder; the log path is put back so that later
            // warnings go to the same job log.
            found->jobLogURL = session.paths.jobLogURL;
            return *found;
        }
    } catch (const std::exception&) {
        // Go on with the session's paths; the steps below report what is missing.
    }
    return session.paths;
}

void FinalizationService::makeBundle(const MeetingPaths& paths, const PipelineJobGuard& guard) const {
    const fs::path& folder = paths.folderURL;
    const fs::path bundle = folder / BundlePackagingService::bundleFileName;
    const fs::path systemMP3 = folder / BundlePackagingService::systemMP3FileName;
    const fs::path micMP3 = folder / BundlePackagingService::microphoneMP3FileName;
    // A bundle made before a crash (the copies may be gone since) is not made again.
    if (bundlePackagingService_->isComplete(folder, bundle, guard.stopToken())) return;
    // Otherwise make the missing copies again from the recordings, which are still there.
    std::vector<AudioConversionService::Conversion> missing;
    // A copy is made only when it is absent and its recording exists. With both gone nothing is
    // queued here, and `createBundleZip` then throws, naming the missing item.
    if (!somethingExistsAt(systemMP3) && somethingExistsAt(paths.systemWavURL))
        missing.push_back({paths.systemWavURL, systemMP3});
    if (!somethingExistsAt(micMP3) && somethingExistsAt(paths.micWavURL))
        missing.push_back({paths.micWavURL, micMP3});
    // After a normal conversion stage both copies exist, the list is empty and the call returns at
    // once.
    audioConversionService_->convertAllToMP3(missing, guard.stopToken());
    bundlePackagingService_->createBundleZip(folder, bundle, guard.stopToken());
}

// Writes to the application's log and the job's own log. Used where a problem must not fail the
// job.
void FinalizationService::warn(const RecordingSession& session, const std::string& message) const {
    loggingService_->log(message, LoggingService::LogLevel::warn, kComponent);
    PipelineJobBookkeeping::appendToJobLog("WARN: " + message + "\n", session.paths.jobLogURL);
}

void FinalizationService::removeTemporaryFolder(const RecordingSession& session, const fs::path& folder,
                                                const PipelineJobGuard& guard) const {
    const fs::path tmp = folder / "tmp";
    // A resumed run may find the folder already removed.
    if (!somethingExistsAt(tmp)) return;
    const fs::path bundle = folder / BundlePackagingService::bundleFileName;
    try {
        // Lists the archive again at its final place instead of relying on the earlier check. Both
        // MP3s must be in it, since they are what remains of the sound once the temporary folder
        // is gone; otherwise the folder is kept with a warning.
        const auto members = bundlePackagingService_->bundleMembers(bundle, guard.stopToken());
        for (const auto name :
             {BundlePackagingService::systemMP3FileName, BundlePackagingService::microphoneMP3FileName})
            if (std::find(members.begin(), members.end(), name) == members.end()) {
                warn(session, "Kept " + tmp.string() + " for job " + session.jobId + ": " +
                                  bundle.filename().string() + " does not hold " + std::string(name) + ".");
                return;
            }
        fs::remove_all(tmp);
    } catch (const CancellationError&) {
        // Passed on so that a cancelled run ends here and does not go on to record the job as
        // completed.
        throw;
    } catch (const std::exception& error) {
        warn(session, "Could not remove " + tmp.string() + " for job " + session.jobId + ": " + error.what());
    }
}

void FinalizationService::finalize(const RecordingSession& session,
                                   const std::optional<std::string>& /*summary*/, std::string_view startingAt,
                                   const PipelineJobGuard& guard) {
    // Refused before any file or job is touched.
    if (startingAt != JobStage::convertingAudio && startingAt != JobStage::packaging)
        throw TranscriptionError("Unsupported finalization stage " + std::string(startingAt) + ".");
    // The session is read-only, so a copy carries the paths actually found. `paths` and `folder`
    // refer into this copy, which must not be reassigned while they are in use.
    RecordingSession located = session;
    located.paths = locateMeeting(session);
    const MeetingPaths& paths = located.paths;
    // Measured while the recordings can still be there; the value is used only for the folder's
    // final name.
    const double duration = durationResolver_(located);
    const fs::path& folder = paths.folderURL;

    if (startingAt == JobStage::convertingAudio) {
        // A copy is written whole or not at all: one that a crashed run left is kept. The
        // tracks are independent, so both encode at once.
        std::vector<AudioConversionService::Conversion> missing;
        // Only the copy is looked for, not the recording: a missing recording reaches ffmpeg, and
        // its failure ends the run. Starting at packaging skips this block and leaves missing
        // copies to `makeBundle`.
        for (const auto& [wav, name] :
             {std::pair{paths.systemWavURL, BundlePackagingService::systemMP3FileName},
              std::pair{paths.micWavURL, BundlePackagingService::microphoneMP3FileName}})
            if (!somethingExistsAt(folder / name)) missing.push_back({wav, folder / name});
        audioConversionService_->convertAllToMP3(missing, guard.stopToken());
        // Recorded only after the conversion has succeeded, so a run stopped before this point
        // does not store the packaging stage.
        guard.write([&] { jobRepository_->upsert(packagingJob(located)); });
    }
    makeBundle(paths, guard);
    // The last check before the loose copies are deleted and the folder is renamed.
    guard.checkCancelled();

    for (const auto name :
         {BundlePackagingService::systemMP3FileName, BundlePackagingService::microphoneMP3FileName,
          TranscriptMergeService::mergedJSONFileName}) {
        std::error_code ec;
        // The archive holds these now, so a file that cannot be deleted is only clutter and its
        // error is ignored. A run resumed after this loop finds no loose copies, which is why
        // `makeBundle` looks at the archive first.
        fs::remove(folder / name, ec);
    }

    // A folder that already carries its final name (a resumed run) keeps it.
    fs::path newFolder = folder;
    // "standup_inprogress" is renamed, while "standup" stays as it is. After a rename `folder`
    // names the old place, so the steps below take `newFolder`.
    if (folder.filename().string().ends_with(kInProgressSuffix))
        newFolder = storageService_->renameMeetingFolder(folder, duration);

    // From here the bundle and the summary are in their final place: nothing below fails the job.
    removeTemporaryFolder(located, newFolder, guard);
    // Written after the rename and the clean-up: a crash before this leaves the job unfinished,
    // and the resumed run finds the earlier steps done. The completion time is taken when the
    // guard runs the write.
    guard.write([&] { jobRepository_->upsert(updatedJob(located, std::chrono::system_clock::now())); });
    loggingService_->log("Finalization completed for job " + session.jobId + " at " + newFolder.string(),
                         LoggingService::LogLevel::info, kComponent);
    // Comes last, so whoever is told of the idle state can already find the completed job.
    if (appStateDidChange_) appStateDidChange_(AppState::idle);
}

}  // namespace corvane
