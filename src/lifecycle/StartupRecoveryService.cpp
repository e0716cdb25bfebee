/*
 * Repairs stored jobs and meeting folders after an interrupted run. recoverJobs() finishes pending
 * deletions, takes the jobs oldest first, then looks for in-progress folders that no job accounts
 * for. An unfinished job is either marked failed or handed to the resume callback with the stage
 * that resumeStage() derives from the files on disk. Finished jobs, and those failed here outside
 * the recording stage, go through cleanUpFinishedJob(). The folder scan must come last, because it
 * loads the jobs again and relies on the records written before it. Both passes share one count
 * and one folder list, which end in a single notification.
 */
#include "lifecycle/StartupRecoveryService.hpp"

#include <date/tz.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "calendar/AutopilotRecordingMetadata.hpp"
#include "core/common/Error.hpp"
#include "core/common/FileSystem.hpp"
#include "core/common/HomeDirectory.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/localization/Localized.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/Job.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/MeetingFolderDeletion.hpp"
#include "core/storage/MeetingTimestamp.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "pipeline/BundlePackagingService.hpp"
#include "transcription/FluidAudioSTTProvider.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Level = LoggingService::LogLevel;
using TimePoint = std::chrono::system_clock::time_point;

constexpr std::string_view kComponent = "Recovery";
constexpr std::string_view kInProgressSuffix = "_inprogress";
// Put before a folder name to form the id of an orphan's job, and stripped again when a later scan
// collects the names already accounted for.
constexpr std::string_view kOrphanPrefix = "orphan-";
constexpr std::string_view kFailed = JobStatus::failed;
constexpr std::string_view kRecording = JobStage::recording;
constexpr std::string_view kRecoverySource = "recovery";
constexpr std::string_view kAutopilotMetadataFile = ".corvane-autopilot.json";

// The order is part of the logic: resumeStage() walks backwards from a job's stage, so a stage put
// in the wrong place would be skipped or tried too early.
const std::vector<std::string_view> kResumableStages{JobStage::recorded,        JobStage::transcribingSystem,
                                                     JobStage::transcribingMic, JobStage::mergingTranscripts,
                                                     JobStage::summarizing,     JobStage::convertingAudio,
                                                     JobStage::packaging};

// A bundle that cannot be listed (no unzip, a damaged archive) is not complete.
bool completeBundleIn(const StartupRecoveryService::BundleCheck& check, const fs::path& folder) {
    // An empty check also counts as not complete, so files are kept when nobody can vouch for the
    // bundle.
    try {
        return check && check(folder);
    } catch (const std::exception&) {
        return false;
    }
}

std::string removingInProgress(std::string text) {
    // The search starts over from the beginning after each removal, so a suffix that only forms
    // when its neighbours join is removed too: "_inpro_inprogressgress" first becomes
    // "_inprogress" and then an empty string.
    for (auto at = text.find(kInProgressSuffix); at != std::string::npos; at = text.find(kInProgressSuffix))
        text.erase(at, kInProgressSuffix.size());
    return text;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    // Text of nothing but white space ends here, so the last search below is sure to find a
    // character. For "  ab " the first is at 2 and the last at 3, which gives a length of 2.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// The creation time in a folder name's stamp, read in the current zone.
std::optional<TimePoint> parseCreationStamp(std::string_view text) {
    return MeetingTimestamp::parse(text, currentTimeZone());
}

}  // namespace

StartupRecoveryService::StartupRecoveryService(std::shared_ptr<JobRepositoryProtocol> jobRepository,
                                               std::shared_ptr<StorageServiceProtocol> storageService,
                                               std::shared_ptr<LoggingService> loggingService,
                                               Callbacks callbacks, std::shared_ptr<const Clock> clock)
    : jobRepository_(std::move(jobRepository)),
      storageService_(std::move(storageService)),
      loggingService_(std::move(loggingService)),
      callbacks_(std::move(callbacks)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

const std::vector<std::string_view>& StartupRecoveryService::resumableStages() {
    return kResumableStages;
}

std::optional<std::vector<fs::path>> StartupRecoveryService::requiredFiles(std::string_view stage,
                                                                           const MeetingPaths& paths) {
    // The paths are only put together here; whether the files exist is tested by resumeStage().
    const fs::path folder = paths.folderURL;
    const fs::path systemTranscript = FluidAudioSTTProvider::combinedTxtURL(
        paths.systemWavURL, FluidAudioSTTProvider::outputDir(paths, TranscriptionTrack::system));
    const fs::path micTranscript = FluidAudioSTTProvider::combinedTxtURL(
        paths.micWavURL, FluidAudioSTTProvider::outputDir(paths, TranscriptionTrack::mic));
    const fs::path text = folder / "transcript.txt";
    const fs::path merged = folder / "transcript_merged.json";
    const fs::path summary = folder / "summary.md";
    // Both tracks are needed even though the system track is transcribed first, since the
    // microphone stage that follows reads its own WAV file.
    if (stage == JobStage::recorded || stage == JobStage::transcribingSystem)
        return std::vector{paths.systemWavURL, paths.micWavURL};
    // From here on, a stage asks for the output of the stages before it instead of their input:
    // the system transcript stands in for the system WAV file.
    if (stage == JobStage::transcribingMic) return std::vector{paths.micWavURL, systemTranscript};
    if (stage == JobStage::mergingTranscripts) return std::vector{systemTranscript, micTranscript};
    if (stage == JobStage::summarizing) return std::vector{text, merged};
    // Conversion reads the WAV files again, and the texts are asked for too because packaging,
    // which comes next, needs them.
    if (stage == JobStage::convertingAudio)
        return std::vector{paths.systemWavURL, paths.micWavURL, text, merged, summary};
    // The MP3 copies replace the WAV files, so packaging can be resumed after the raw tracks are
    // gone.
    if (stage == JobStage::packaging)
        return std::vector{folder / "system_audio.mp3", folder / "microphone_audio.mp3", text, merged,
                           summary};
    return std::nullopt;
}

std::optional<std::string> StartupRecoveryService::resumeStage(std::string_view stage,
                                                               const MeetingPaths& paths,
                                                               const BundleCheck& bundleCheck) {
    // Tells whether a stage could start now. All its files must be there; one missing file rules
    // the stage out, except for packaging with a complete bundle.
    const auto ready = [&](std::string_view candidate) {
        const auto files = requiredFiles(candidate, paths);
        if (!files) return false;
        if (std::all_of(files->begin(), files->end(), [](const fs::path& f) { return somethingExistsAt(f); }))
            return true;
        // Packaging that removed the copies after the bundle took them is finished but for
        // its last steps.
        return candidate == JobStage::packaging && completeBundleIn(bundleCheck, paths.folderURL);
    };
    // For an unknown stage this is the end of the list. A reverse iterator made from a position
    // starts at the element before it, so summarizing falls back to mergingTranscripts first, an
    // unknown stage starts with packaging, and recorded, the first in the list, has nothing to
    // fall back to.
    const auto own = std::find(kResumableStages.begin(), kResumableStages.end(), stage);
    if (own != kResumableStages.end() && ready(stage)) return std::string(stage);
    // Every stage writes its output whole or not at all, so the latest stage whose inputs are
    // there redoes nothing that is done and never calls a provider twice.
    for (auto candidate = std::make_reverse_iterator(own); candidate != kResumableStages.rend(); ++candidate)
        if (ready(*candidate)) return std::string(*candidate);
    return std::nullopt;
}

StartupRecoveryService::BundleCheck StartupRecoveryService::bundleCheck() const {
    return callbacks_.bundleIsComplete ? callbacks_.bundleIsComplete
                                       : BundleCheck(&StartupRecoveryService::holdsCompleteBundle);
}

bool StartupRecoveryService::holdsCompleteBundle(const fs::path& meetingFolder) {
    return BundlePackagingService().isComplete(meetingFolder,
                                               meetingFolder / BundlePackagingService::bundleFileName);
}

std::string StartupRecoveryService::interruptedRecordingsMessage(int count,
                                                                 const std::vector<fs::path>& folders) {
    // The count picks the singular or plural form. It can be larger than the number of folders,
    // because a recording whose folder could not be found is still counted.
    std::string message = localizedCount("Recovery found %d interrupted recording.",
                                         "Recovery found %d interrupted recordings.", count);
    if (folders.empty()) return message;
    std::string places;
    // The separator goes before each folder but the first, so two folders give "A, B" with nothing
    // to trim at the end.
    for (const fs::path& folder : folders) places += (places.empty() ? "" : ", ") + abbreviatedPath(folder);
    return message + " " +
           (count == 1
                ? localized("Its audio is kept in %@; the meetings list shows it as interrupted.", places)
                : localized("Their audio is kept in %@; the meetings list shows them as interrupted.",
                            places));
}

void StartupRecoveryService::recoverJobs() {
    // Held for the whole run, resumed jobs included, so a second caller waits until the first run
    // is over. A callback that calls recoverJobs() on the same thread would deadlock.
    std::lock_guard run(runMutex_);
    // First, so that no job below is worked on for a meeting the user deleted.
    finishInterruptedDeletions();
    std::vector<Job> jobs = jobRepository_->load();
    // Oldest first; the stable sort keeps the repository's order for jobs created at the same
    // time.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.createdAt < b.createdAt; });

    // Every job that may be resumed counts from now, not only from its turn: between two of them
    // nothing would be shown as processed.
    std::vector<std::string> resumable;
    // The same two tests decide in recoverJob() whether a job gets as far as the search for a
    // stage, so keep them in step. A job counted here may still fail there for want of files.
    for (const Job& job : jobs)
        if (!job.isTerminal() && job.stage != kRecording) resumable.push_back(job.id);
    // Counting only affects what is shown, so an exception from the callback is logged and the
    // recovery goes on.
    const auto expect = [this](const std::vector<std::string>& jobIds) {
        try {
            if (callbacks_.expectResumes) callbacks_.expectResumes(jobIds);
        } catch (...) {
            loggingService_->log(
                "Failed to count the jobs to resume: " + errorDescription(std::current_exception()),
                Level::warn, kComponent);
        }
    };
    if (!resumable.empty()) expect(resumable);

    int interruptedCount = 0;
    std::vector<fs::path> interruptedFolders;
    for (const Job& job : jobs) {
        // Each job has its own try block, so one that throws is marked failed and the next is
        // still taken. The inner block is needed because markFailed() writes to the repository,
        // which may be the very thing that failed.
        try {
            recoverJob(job, interruptedCount, interruptedFolders);
        } catch (...) {
            try {
                markFailed(job, job.stage, std::string(JobErrorCode::recoveryFailed),
                           errorDescription(std::current_exception()));
            } catch (...) {
                // The job stays as it was, to be taken again at the next launch.
            }
        }
    }
    // Reached even when jobs failed, as the loop catches what they throw. Without this call the
    // jobs would go on counting as processed.
    if (!resumable.empty()) expect({});
    // Runs after the loop so that the jobs it loads include the changes made above. It appends its
    // folders to the same list, which keeps the message to one for both kinds.
    interruptedCount += recoverOrphanedInProgressFolders(interruptedFolders);

    if (interruptedCount >= 1 && callbacks_.notifyInterruptedRecording)
        callbacks_.notifyInterruptedRecording(
            interruptedRecordingsMessage(interruptedCount, interruptedFolders));
}

void StartupRecoveryService::finishInterruptedDeletions() {
    // A deletion that fails is logged and the loop goes on, so one stuck folder does not hold up
    // the others or the job recovery.
    for (const fs::path& moved : MeetingFolderDeletion::pending(storageService_->meetingsDirectoryURL())) {
        const std::string name = moved.filename().string();
        try {
            MeetingFolderDeletion::finish(moved, *jobRepository_);
            loggingService_->log("Finished deleting meeting folder " + name + " during startup recovery.",
                                 Level::info, kComponent);
        } catch (...) {
            loggingService_->log(
                "Failed to finish deleting meeting folder " + name +
                    " during startup recovery: " + errorDescription(std::current_exception()),
                Level::warn, kComponent);
        }
    }
}

void StartupRecoveryService::recoverJob(const Job& job, int& interruptedCount,
                                        std::vector<fs::path>& interruptedFolders) {
    // Terminal jobs are only tidied up. One that failed while recording is left out, so the raw
    // audio of an interrupted recording is not touched at later launches either.
    if (job.isTerminal()) {
        if (!(job.status == kFailed && job.stage == kRecording)) cleanUpFinishedJob(job);
        return;
    }
    // A recording cannot be picked up again, so the job is closed as failed where it stands. Its
    // progress is cleared, and one time is used for both the update and the completion.
    if (job.stage == kRecording) {
        Job failed = job;
        const auto now = clock_->now();
        failed.status = kFailed;
        failed.progressPercent.reset();
        failed.updatedAt = now;
        failed.completedAt = now;
        failed.error = Job::ErrorState{std::string(JobErrorCode::recordingInterrupted),
                                       "Recording was interrupted", std::string(kRecording), false};
        // Saved before it is counted: if the write throws, recoverJobs() handles the job as a
        // failed recovery and the user is not told of it as an interrupted recording.
        jobRepository_->upsert(failed);
        loggingService_->log("Marked interrupted recording job " + job.id +
                                 " as failed during startup recovery; preserving raw recording artifacts.",
                             Level::warn, kComponent);
        ++interruptedCount;
        // Where the audio is kept, for the user: a folder that cannot be looked up now is only
        // left out of the message.
        try {
            if (const auto paths = storageService_->findMeetingPaths(job.id, job.createdAt))
                interruptedFolders.push_back(paths->folderURL);
        } catch (const std::exception&) {
        }
        return;
    }

    // A meeting folder that cannot be found and a folder without usable files end the same way, as
    // a job with missing artifacts.
    const auto paths = storageService_->findMeetingPaths(job.id, job.createdAt);
    const auto stage = paths ? resumeStage(job.stage, *paths, bundleCheck()) : std::nullopt;
    if (!stage) {
        markFailed(job, job.stage, std::string(JobErrorCode::artifactsMissing),
                   "Recovery input files are missing.");
        return;
    }
    // The process that held the original session is gone, so the session is put together again
    // from the job record and the meeting folder.
    const RecordingSession session = rebuildSession(job, *paths);
    if (*stage == job.stage)
        loggingService_->log("Resuming job " + job.id + " from stage " + *stage + ".", Level::info,
                             kComponent);
    else
        loggingService_->log("Resuming job " + job.id + " from stage " + *stage + " (inputs of stage " +
                                 job.stage + " are missing).",
                             Level::info, kComponent);
    // The callback returns only when the job has ended, so jobs are resumed one after another.
    // What it throws reaches recoverJobs(), which marks the job failed at its stored stage, not at
    // the earlier one it was resumed from.
    if (callbacks_.resumeJob) callbacks_.resumeJob(session, *stage);
}

// Only audio that is safe elsewhere goes, whatever the job's status: the folder must be the
// job's own by its marker (a folder found by its minute alone may be another meeting's) and its
// bundle must hold both tracks. Otherwise the tracks stay for a later retry.
void StartupRecoveryService::cleanUpFinishedJob(const Job& job) {
    // Tidying up is optional work: an error is logged and goes no further, so it can neither
    // change the job's result nor stop the run.
    try {
        const auto paths = storageService_->findMeetingPaths(job.id, job.createdAt);
        // Both tests must pass before anything is removed, and the marker comes first, so the
        // bundle of a folder that may belong to another meeting is not even looked at.
        if (!paths || !storageService_->holdsJobMarker(paths->folderURL, job.id)) return;
        if (!completeBundleIn(bundleCheck(), paths->folderURL)) return;
        storageService_->cleanupTemporaryArtifacts(*paths);
    } catch (...) {
        loggingService_->log("Failed to remove temporary files of job " + job.id +
                                 " during startup recovery: " + errorDescription(std::current_exception()),
                             Level::warn, kComponent);
    }
}

void StartupRecoveryService::markFailed(const Job& job, const std::string& stage, const std::string& code,
                                        const std::string& message) {
    // The change is made on a copy, because the caller's job is const and still used in its loop.
    Job failed = job;
    const auto now = clock_->now();
    failed.status = kFailed;
    failed.stage = stage;
    failed.progressPercent.reset();
    failed.updatedAt = now;
    failed.completedAt = now;
    failed.error = Job::ErrorState{code, message, stage, false};
    // The failure is stored before the clean-up below, so the job is already closed if removing
    // files goes wrong.
    jobRepository_->upsert(failed);
    loggingService_->log("Startup recovery failed job " + job.id + " at stage " + stage + ": " + message,
                         Level::warn, kComponent);
    // A job that failed at a later stage may already have its audio in a bundle, in which case its
    // temporary files can go. cleanUpFinishedJob() makes sure of that itself.
    if (!(failed.status == kFailed && stage == kRecording)) cleanUpFinishedJob(failed);
}

// Builds the session a resumed job runs with. The Autopilot metadata is optional: without the
// file, or with one that cannot be parsed, the session is returned without the calendar details.
RecordingSession StartupRecoveryService::rebuildSession(const Job& job, const MeetingPaths& paths) const {
    std::optional<AutopilotRecordingMetadata> metadata;
    try {
        std::ifstream in(paths.folderURL / kAutopilotMetadataFile);
        if (in) metadata = nlohmann::json::parse(in).get<AutopilotRecordingMetadata>();
    } catch (const std::exception&) {
        // Broken metadata is treated like none at all, as losing a speaker count or an event id is
        // better than failing the whole job.
        metadata.reset();
    }
    RecordingSession session;
    session.jobId = job.id;
    session.pid = 0;
    session.paths = paths;
    session.startedAt = job.createdAt;
    session.source = job.source;
    session.title = job.meetingId;
    session.recordingWarnings = job.warnings;
    if (metadata) {
        // Copied only when present, so the session otherwise keeps its own default.
        if (metadata->systemSpeakersOverride)
            session.systemSpeakersOverride = static_cast<int>(*metadata->systemSpeakersOverride);
        session.calendarEventUID = metadata->calendarEventUID;
    }
    return session;
}

// Uses the current time zone, as parseCreationStamp() does. The two must agree, or a job's stamp
// would no longer match the name of its folder.
std::string StartupRecoveryService::creationStamp(TimePoint time) const {
    return MeetingTimestamp::format(time, currentTimeZone());
}

int StartupRecoveryService::recoverOrphanedInProgressFolders(std::vector<fs::path>& interruptedFolders) {
    // Read afresh: a recording started while jobs were resumed has a job by now.
    const std::vector<Job> jobs = jobRepository_->load();
    // Collects the folder names that existing jobs may account for. A job "abc" with the meeting
    // "Standup_inprogress" adds its stamp, the stamp followed by "_abc", "Standup_inprogress" and
    // "Standup".
    std::set<std::string> keys;
    std::optional<TimePoint> oldest;
    for (const Job& job : jobs) {
        const std::string stamp = creationStamp(job.createdAt);
        keys.insert(stamp);
        keys.insert(stamp + "_" + job.id);
        // An empty meeting name must not become a key: a folder called just "_inprogress" has an
        // empty bare name and would wrongly count as known.
        if (const std::string meeting = trimmed(job.meetingId); !meeting.empty()) {
            keys.insert(meeting);
            keys.insert(removingInProgress(meeting));
            if (!meeting.ends_with(kInProgressSuffix)) keys.insert(meeting + std::string(kInProgressSuffix));
        }
        // Recognises folders recorded by an earlier run: "orphan-X_inprogress" adds "X_inprogress"
        // and "X", so the same folder is not reported at every launch.
        if (job.id.starts_with(kOrphanPrefix)) {
            const std::string rest = job.id.substr(kOrphanPrefix.size());
            keys.insert(rest);
            keys.insert(removingInProgress(rest));
        }
        if (!oldest || job.createdAt < *oldest) oldest = job.createdAt;
    }
    // Asked for after the jobs were loaded, as a second guard for a recording that runs now but
    // whose folder name matches no key.
    std::optional<fs::path> activeFolder;
    if (callbacks_.activeRecordingFolder) activeFolder = callbacks_.activeRecordingFolder();

    std::vector<fs::path> folders;
    // The folders are collected before anything is recorded. If the scan fails halfway, the
    // function returns 0 and no orphan is written from a partial list.
    try {
        const fs::path meetings = storageService_->meetingsDirectoryURL();
        if (!fs::exists(meetings)) return 0;
        const auto visibleDirectories = [](const fs::path& parent) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::directory_iterator(parent)) {
                // Hidden entries are skipped at both levels, the day folders and the meeting
                // folders inside them.
                if (entry.path().filename().string().starts_with('.')) continue;
                std::error_code ec;
                // The error code keeps an entry that cannot be examined from throwing; it is
                // passed over and the scan goes on.
                if (entry.is_directory(ec) && !ec) found.push_back(entry.path());
            }
            return found;
        };
        for (const fs::path& day : visibleDirectories(meetings))
            for (const fs::path& folder : visibleDirectories(day))
                if (folder.filename().string().find(kInProgressSuffix) != std::string::npos)
                    folders.push_back(folder);
    } catch (const std::exception& error) {
        loggingService_->log(
            std::string("Failed to scan orphaned in-progress meeting folders: ") + error.what(), Level::warn,
            kComponent);
        return 0;
    }

    int recorded = 0;
    for (const fs::path& folder : folders) {
        const std::string name = folder.filename().string();
        const std::string bare = removingInProgress(name);
        // The folder is tested with and without the suffix, since a job may hold either form of
        // the name.
        if (keys.contains(name) || keys.contains(bare)) continue;
        if (activeFolder && folder == *activeFolder) continue;
        // Empty when the name is not a stamp, and then the age test below does not apply. That
        // test rounds the oldest job down to its minute: with a job created at 10:15:42, a folder
        // stamped 10:15:00 is not taken for an older one.
        const auto stamped = parseCreationStamp(bare);
        // Older than every kept job: its orphan record was trimmed from the history, not lost.
        if (stamped && oldest && *stamped < std::chrono::floor<std::chrono::minutes>(*oldest)) continue;

        const auto now = clock_->now();
        Job orphan;
        // The id comes from the folder name alone, so the same folder leads to the same id in
        // every run.
        orphan.id = std::string(kOrphanPrefix) + name;
        orphan.meetingId = name;
        orphan.status = kFailed;
        orphan.stage = kRecording;
        orphan.source = kRecoverySource;
        // A folder whose name holds no readable time is dated to this run.
        orphan.createdAt = stamped.value_or(now);
        orphan.updatedAt = now;
        orphan.completedAt = now;
        orphan.error = Job::ErrorState{std::string(JobErrorCode::recordingInterrupted),
                                       "Recording folder was left in progress without an active job.",
                                       std::string(kRecording), false};
        jobRepository_->upsert(orphan);
        loggingService_->log("Marked orphaned in-progress meeting folder " + name +
                                 " as failed during startup recovery; preserving raw recording artifacts.",
                             Level::warn, kComponent);
        // Added only after the record is stored, so the list and the count cover just the folders
        // that now have a job. The folder itself is neither renamed nor removed.
        interruptedFolders.push_back(folder);
        ++recorded;
    }
    return recorded;
}

}  // namespace corvane
