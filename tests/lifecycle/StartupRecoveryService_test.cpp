/*
 * Runs start-up recovery over a real job repository and storage service in a temporary home, and
 * checks what becomes of the jobs and meeting folders an earlier run left behind. A test stores
 * jobs, lays out their folders and files, calls recover(), then reads the job store, the disk, the
 * log and what the callbacks recorded. The callbacks stand in for the pipeline and the shell: a
 * resume is written down but runs nothing, so a resumed job stays as it was stored. Jobs and files
 * outlive a call, so a second recover() in one test plays the next launch.
 */
#include "lifecycle/StartupRecoveryService.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>

#include "core/common/TimeFormat.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/MeetingFolderDeletion.hpp"
#include "core/storage/StorageService.hpp"
#include "support/FakeTime.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Dereferences the parse result unchecked, so it takes well-formed ISO 8601 literals only.
TimePoint at(const char* iso) {
    return *parseISO8601(iso);
}

// Makes the missing parent folders too, so a test can name a file under tmp/ directly. An existing
// file is cut down to the single "x", which matters for bundle.zip: "x" does not count as a
// complete bundle here.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// A file that cannot be opened reads as an empty string rather than an error. The fixture leans on
// this twice: a missing bundle.zip is not "complete", and a log not yet written contains nothing.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The storage service with two failures that tests can switch on.
class FaultyStorage : public StorageServiceProtocol {
  public:
    explicit FaultyStorage(std::shared_ptr<StorageService> real) : real_(std::move(real)) {}
    void prepareStorage(LoggingService& logger) override { real_->prepareStorage(logger); }
    MeetingPaths createMeetingFolder(std::string_view id, TimePoint at) override {
        return real_->createMeetingFolder(id, at);
    }
    fs::path renameMeetingFolder(const fs::path& from, double duration) override {
        return real_->renameMeetingFolder(from, duration);
    }
    std::optional<MeetingPaths> findMeetingPaths(std::string_view id, TimePoint at) override {
        // Throws before the real lookup, so recovery sees a storage error, which is a different
        // outcome from a lookup that finds no folder.
        if (failLookup) throw std::runtime_error("day folder unreadable");
        return real_->findMeetingPaths(id, at);
    }
    void cleanupTemporaryArtifacts(const MeetingPaths& paths) override {
        // Throws before anything is removed, so the files are still there after a failed cleanup.
        if (failCleanup) throw std::runtime_error("tmp is busy");
        real_->cleanupTemporaryArtifacts(paths);
    }
    fs::path meetingsDirectoryURL() const override { return real_->meetingsDirectoryURL(); }
    bool holdsJobMarker(const fs::path& folder, std::string_view id) const override {
        return real_->holdsJobMarker(folder, id);
    }

    bool failLookup = false;
    bool failCleanup = false;

  private:
    // The same object the fixture holds as `real`. Tests arrange folders through that one
    // directly, so a switched-on failure hits recovery and not the test's own preparation.
    std::shared_ptr<StorageService> real_;
};

// Folder names carry a date and a minute without a zone, and tests compare them with UTC times:
// 2024-03-05_09-30 must read as 09:30Z. As a base class of the fixture it sets the zone before the
// fixture's members are built.
struct UTCZone {
    UTCZone() { ::setenv("TZ", "UTC", 1); }
};

class StartupRecoveryTest : public ::testing::Test, private UTCZone {
  protected:
    void SetUp() override { real->prepareStorage(*logger); }

    // Builds a new service for each call over the shared repository, storage and clock, so nothing
    // held inside a service carries over from one recovery to the next. The callbacks capture the
    // fixture, which must outlive the service.
    StartupRecoveryService makeService() {
        StartupRecoveryService::Callbacks callbacks;
        callbacks.notifyInterruptedRecording = [this](const std::string& message) {
            messages.push_back(message);
        };
        // Notes the resume first and runs the test's hook last, so a hook that adds jobs or
        // folders acts in the middle of recovery, between this job and the steps that follow. The
        // stored job is not changed here.
        callbacks.resumeJob = [this](const RecordingSession& session, const std::string& stage) {
            resumed.emplace_back(session.jobId, stage);
            calls.push_back("resume " + session.jobId);
            sessions.push_back(session);
            if (onResume) onResume(session);
        };
        // Read when recovery asks, not when the service is built, so a folder set by onResume
        // during the run is seen.
        callbacks.activeRecordingFolder = [this] { return activeFolder; };
        // Writes the ids joined by commas into the same list as the resumes, which makes their
        // relative order testable. Two ids give "expect first,second"; an empty list, the end of
        // the count, gives "expect " with its trailing space.
        callbacks.expectResumes = [this](const std::vector<std::string>& jobIds) {
            std::string told;
            for (const std::string& id : jobIds) told += (told.empty() ? "" : ",") + id;
            calls.push_back("expect " + told);
        };
        // The pipeline's own check lists the bundle with unzip; here the file says what it holds.
        callbacks.bundleIsComplete = [](const fs::path& folder) {
            return readAll(folder / "bundle.zip") == "complete";
        };
        return StartupRecoveryService(jobs, storage, logger, callbacks, clock);
    }

    // Stores a job and returns a copy to compare with later. It makes no folder, so a test that
    // wants one calls folderOf() as well. meetingId equals id, both times are the creation time,
    // and the warning is there so that a test can see warnings survive recovery.
    Job job(const std::string& id, const std::string& status, const std::string& stage,
            const char* created = "2025-03-02T10:00:00Z") {
        Job j;
        j.id = id;
        j.meetingId = id;
        j.status = status;
        j.stage = stage;
        j.source = "manual";
        j.createdAt = at(created);
        j.updatedAt = j.createdAt;
        j.warnings = {"system_audio_degraded: quiet"};
        jobs->upsert(j);
        return j;
    }

    // Uses the job's creation time, the same value recovery has for looking the folder up again,
    // and bypasses the faulty wrapper.
    MeetingPaths folderOf(const Job& j) { return real->createMeetingFolder(j.id, j.createdAt); }
    void recover() { makeService().recoverJobs(); }
    std::string log() const { return readAll(home.path() / "corvane" / "logs" / "app.log"); }

    // Members are built in the order declared, and the ones below need this path: the logger
    // writes under it, the storage service and the repository keep their files in it. Moving it
    // after them would hand them a directory not yet made.
    test::TempDir home;
    std::shared_ptr<LoggingService> logger =
        std::make_shared<LoggingService>(home.path() / "corvane" / "logs");
    std::shared_ptr<StorageService> real =
        std::make_shared<StorageService>(std::make_shared<AppSettingsStore>(home.path()),
                                         std::make_shared<InMemorySecretStore>(), home.path());
    std::shared_ptr<FaultyStorage> storage = std::make_shared<FaultyStorage>(real);
    std::shared_ptr<JobRepository> jobs = std::make_shared<JobRepository>(logger, 500, home.path());
    // Stands still at 22 hours after the default creation time of job(), so a time recovery stamps
    // can be compared for equality with clock->now().
    std::shared_ptr<test::ManualClock> clock =
        std::make_shared<test::ManualClock>(at("2025-03-03T08:00:00Z"));

    std::vector<std::string> messages;
    // The resumes and the counts of jobs to resume, in the order they came.
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> resumed;
    std::vector<RecordingSession> sessions;
    // Empty unless a test sets it; makeService() checks before calling.
    std::function<void(const RecordingSession&)> onResume;
    std::optional<fs::path> activeFolder;
};

TEST_F(StartupRecoveryTest, NothingToDoWritesLogsAndShowsNothing) {
    // With the meetings directory gone, the search for leftover folders has nothing to list, and
    // recovery must still end quietly.
    fs::remove_all(real->meetingsDirectoryURL());
    const fs::path jobsFile = home.path() / "corvane" / "state" / "jobs.json";
    jobs->load();  // the repository writes an empty file on its first read
    const std::string before = readAll(jobsFile);
    // Rewriting the same bytes would leave the content equal, so the write time is compared as
    // well. A missing file stands as the default time on both sides.
    const auto written = fs::exists(jobsFile) ? fs::last_write_time(jobsFile) : fs::file_time_type{};
    recover();
    EXPECT_EQ(readAll(jobsFile), before);
    EXPECT_EQ(fs::exists(jobsFile) ? fs::last_write_time(jobsFile) : fs::file_time_type{}, written);
    // Recovery's lines carry this tag, so its absence shows that recovery logged nothing, while
    // other components may have written to the same file.
    EXPECT_THAT(log(), Not(HasSubstr("[Recovery]")));
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_THAT(calls, IsEmpty()) << "no job to count";
}

// rec1 has a folder with both tracks, rec2 has none. Both must end as failed, and both count in
// the message, but the message can name just the one folder: "2 interrupted recordings" followed
// by a single path.
TEST_F(StartupRecoveryTest, InterruptedRecordingIsFailedWithItsAudioKeptEvenWithoutAFolder) {
    const Job withFolder = job("rec1", "recording", "recording");
    const MeetingPaths paths = folderOf(withFolder);
    touch(paths.systemWavURL);
    touch(paths.micWavURL);
    job("rec2", "recording", "recording", "2025-03-02T11:00:00Z");

    recover();

    for (const char* id : {"rec1", "rec2"}) {
        ASSERT_TRUE(jobs->get(id)) << id;
        const Job stored = *jobs->get(id);
        EXPECT_EQ(stored.status, "failed");
        EXPECT_EQ(stored.stage, "recording");
        EXPECT_EQ(stored.completedAt, clock->now());
        EXPECT_EQ(stored.updatedAt, clock->now());
        EXPECT_EQ(stored.error, (Job::ErrorState{"recording_interrupted", "Recording was interrupted",
                                                 std::string("recording"), false}));
        // rec2 is held against rec1's warnings, which works because job() gives both the same
        // list.
        EXPECT_EQ(stored.warnings, withFolder.warnings);
    }
    EXPECT_TRUE(fs::exists(paths.systemWavURL));
    EXPECT_TRUE(fs::exists(paths.micWavURL));
    EXPECT_THAT(log(),
                HasSubstr("[WARN] [Recovery] Marked interrupted recording job rec1 as failed during startup "
                          "recovery; preserving raw recording artifacts."));
    // The folder that could be found is named: the user is told where the audio is.
    EXPECT_THAT(messages,
                ElementsAre("Recovery found 2 interrupted recordings. Their audio is kept in " +
                            paths.folderURL.string() + "; the meetings list shows them as interrupted."));

    // At the next launch the failed recording keeps its tracks and nothing is counted again.
    messages.clear();
    // Both jobs are now stored as failed at stage "recording". That status keeps them out of the
    // interrupted count, and having failed at that stage is no ground for cleaning up, so the
    // tracks stay.
    recover();
    EXPECT_TRUE(fs::exists(paths.systemWavURL));
    EXPECT_THAT(messages, IsEmpty());
}

struct ResumeCase {
    // The stage stored with the job when it was interrupted, which need not be the stage recovery
    // picks.
    const char* stage;
    std::vector<std::string> files;  // relative to the meeting folder
    // The stage handed to resumeJob, or nothing when no stage has its inputs and the job must fail
    // as artifacts_missing.
    std::optional<std::string> resumedFrom;
};

class ResumeTest : public StartupRecoveryTest, public ::testing::WithParamInterface<ResumeCase> {};

// Each row creates its files empty of meaning, since recovery chooses by which files exist; the
// bundle is the exception, being judged by content. The two branches then check opposite promises:
// a resumed job is left untouched in the store, a failed one records the error and keeps the stage
// it had reached.
TEST_P(ResumeTest, ResumesFromTheOwnOrLatestEarlierStageWithInputsElseFailsKeepingFiles) {
    const ResumeCase& c = GetParam();
    const Job j = job("job1", "processing", c.stage);
    const MeetingPaths paths = folderOf(j);
    for (const auto& file : c.files) touch(paths.folderURL / file);
    // touch() has just written "x" into the bundle, which would read as incomplete, so rows that
    // list one get the full content here.
    if (fs::exists(paths.folderURL / "bundle.zip"))
        std::ofstream(paths.folderURL / "bundle.zip") << "complete";

    recover();

    const Job stored = *jobs->get("job1");
    if (c.resumedFrom) {
        EXPECT_THAT(resumed, ElementsAre(std::pair<std::string, std::string>("job1", *c.resumedFrom)));
        EXPECT_EQ(stored, j);  // the pipeline, not recovery, records what happens next
        EXPECT_THAT(log(), HasSubstr("[INFO] [Recovery] Resuming job job1 from stage " + *c.resumedFrom));
    } else {
        EXPECT_THAT(resumed, IsEmpty());
        EXPECT_EQ(stored.status, "failed");
        EXPECT_EQ(stored.stage, c.stage);
        EXPECT_EQ(stored.error, (Job::ErrorState{"artifacts_missing", "Recovery input files are missing.",
                                                 std::string(c.stage), false}));
        EXPECT_THAT(log(), HasSubstr("[WARN] [Recovery] Startup recovery failed job job1 at stage " +
                                     std::string(c.stage) + ": Recovery input files are missing."));
    }
    // No audio is deleted on either road.
    for (const auto& file : c.files) EXPECT_TRUE(fs::exists(paths.folderURL / file)) << file;
    // The interrupted-recordings notice is not for jobs stopped during processing, whether they
    // resume or fail.
    EXPECT_THAT(messages, IsEmpty());
}

const std::vector<std::string> kBothTracks{"tmp/system.wav", "tmp/mic.wav"};
// What a job stopped at packaging needs to go on from there when no bundle exists yet: tracks,
// converted audio, both transcripts and the summary.
const std::vector<std::string> kPackagingInputs{
    "tmp/system.wav",         "tmp/mic.wav", "system_audio.mp3", "microphone_audio.mp3", "transcript.txt",
    "transcript_merged.json", "summary.md"};

// The job's own stage is tried first, then earlier ones from the latest back. Take packaging with
// just transcript.txt and transcript_merged.json: the audio and summary that packaging and
// conversion need are absent, summarizing has its two inputs, so it resumes there. For summarizing
// with both tracks and transcript.txt but no merged or per-track transcripts, the search goes back
// to transcribing_system.
INSTANTIATE_TEST_SUITE_P(
    Stages, ResumeTest,
    ::testing::Values(
        ResumeCase{"recorded", kBothTracks, "recorded"},
        ResumeCase{"transcribing_system", kBothTracks, "transcribing_system"},
        ResumeCase{
            "transcribing_mic", {"tmp/mic.wav", "tmp/stt-system/system_combined.txt"}, "transcribing_mic"},
        // The system transcript is gone but both tracks are there: transcribe them again.
        ResumeCase{"transcribing_mic", kBothTracks, "transcribing_system"},
        ResumeCase{"transcribing_mic", {"tmp/mic.wav"}, std::nullopt},
        ResumeCase{"merging_transcripts",
                   {"tmp/stt-system/system_combined.txt", "tmp/stt-mic/mic_combined.txt"},
                   "merging_transcripts"},
        ResumeCase{"summarizing", {"transcript.txt", "transcript_merged.json"}, "summarizing"},
        ResumeCase{"summarizing", {"tmp/system.wav", "tmp/mic.wav", "transcript.txt"}, "transcribing_system"},
        // The transcripts are there: never back to transcription, whose stage comes earlier.
        ResumeCase{"summarizing",
                   {"tmp/system.wav", "tmp/mic.wav", "tmp/stt-system/system_combined.txt",
                    "tmp/stt-mic/mic_combined.txt", "transcript.txt"},
                   "merging_transcripts"},
        ResumeCase{
            "converting_audio",
            {"tmp/system.wav", "tmp/mic.wav", "transcript.txt", "transcript_merged.json", "summary.md"},
            "converting_audio"},
        ResumeCase{"packaging", kPackagingInputs, "packaging"},
        ResumeCase{"packaging", {"transcript.txt", "transcript_merged.json"}, "summarizing"},
        // The copies went once the bundle held them (before the rename, and after it with tmp/
        // gone): packaging is finished but for its last steps, and no earlier stage runs again.
        ResumeCase{"packaging",
                   {"tmp/system.wav", "tmp/mic.wav", "tmp/stt-system/system_combined.txt",
                    "tmp/stt-mic/mic_combined.txt", "transcript.txt", "summary.md", "bundle.zip"},
                   "packaging"},
        ResumeCase{"packaging", {"transcript.txt", "summary.md", "bundle.zip"}, "packaging"},
        ResumeCase{"completed", {"transcript.txt", "summary.md", "bundle.zip"}, "packaging"},
        // A stage of no known step: the tracks still allow a full run.
        ResumeCase{"queued", kBothTracks, "transcribing_system"},
        ResumeCase{"queued", {"tmp/mic.wav"}, std::nullopt}));

TEST_F(StartupRecoveryTest, UnfinishedJobWithoutAFolderIsFailedAsMissingArtifacts) {
    // No folderOf() call follows, so the lookup runs without error and finds nothing. That counts
    // as missing input, not as the recovery_failed of a lookup that throws.
    job("job1", "processing", "summarizing");
    recover();
    EXPECT_EQ(jobs->get("job1")->error->code, "artifacts_missing");
    EXPECT_THAT(resumed, IsEmpty());
}

// Resuming needs a session, and the one from the recording is gone with the old process. Recovery
// must put it together from the stored job, the folder's paths and the metadata file beside the
// audio.
TEST_F(StartupRecoveryTest, RebuiltSessionCarriesTheJobAndTheStoredCalendarFacts) {
    Job j = job("cal1", "processing", "recorded");
    j.source = "calendar";
    // job() has already stored it as "manual"; the changed source reaches recovery through this
    // second upsert.
    jobs->upsert(j);
    const MeetingPaths paths = folderOf(j);
    touch(paths.systemWavURL);
    touch(paths.micWavURL);
    std::ofstream(paths.folderURL / ".corvane-autopilot.json")
        << R"({"calendarEventUID":"evt-7","systemSpeakersOverride":3})";

    recover();

    ASSERT_EQ(sessions.size(), 1u);
    const RecordingSession& s = sessions[0];
    EXPECT_EQ(s.jobId, "cal1");
    EXPECT_EQ(s.pid, 0);
    EXPECT_EQ(s.paths, paths);
    EXPECT_EQ(s.startedAt, j.createdAt);
    EXPECT_EQ(s.source, "calendar");
    // Here the job's id and its meetingId are both "cal1", so this holds whichever of them the
    // title is taken from.
    EXPECT_EQ(s.title, "cal1");
    EXPECT_EQ(s.recordingWarnings, j.warnings);
    EXPECT_EQ(s.systemSpeakersOverride, 3);
    EXPECT_EQ(s.calendarEventUID, "evt-7");

    // An unreadable metadata file reads as none.
    std::ofstream(paths.folderURL / ".corvane-autopilot.json") << "{broken";
    // Puts the job back as it was first stored, so the second recovery starts from the same point
    // and differs only in the metadata file.
    jobs->upsert(j);
    sessions.clear();
    recover();
    // The broken file costs the two calendar values but not the resume itself.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].systemSpeakersOverride, std::nullopt);
    EXPECT_EQ(sessions[0].calendarEventUID, std::nullopt);
}

struct CleanupCase {
    const char* status;
    const char* stage;
    // Null writes no file at all. "complete" passes the fixture's bundle check; other text, such
    // as "partial", is a bundle that exists but cannot be relied on to hold the audio.
    const char* bundle;  // what "bundle.zip" holds, or none
    bool cleaned;
};

class FinishedJobCleanupTest : public StartupRecoveryTest,
                               public ::testing::WithParamInterface<CleanupCase> {};

// Lays out the same files for each row, so the outcome depends on status, stage and bundle alone.
// The temporary folder, the converted audio and the merged transcript go together or stay
// together; transcript.txt stays in either case.
TEST_P(FinishedJobCleanupTest, TemporaryFilesGoOnlyWhenTheAudioIsPackaged) {
    const CleanupCase& c = GetParam();
    const Job j = job("done1", c.status, c.stage);
    const MeetingPaths paths = folderOf(j);
    for (const char* file : {"tmp/system.wav", "tmp/mic.wav", "system_audio.mp3", "microphone_audio.mp3",
                             "transcript_merged.json", "transcript.txt"})
        touch(paths.folderURL / file);
    if (c.bundle) std::ofstream(paths.folderURL / "bundle.zip") << c.bundle;

    recover();

    EXPECT_EQ(fs::exists(paths.tmpURL), !c.cleaned);
    EXPECT_EQ(fs::exists(paths.folderURL / "system_audio.mp3"), !c.cleaned);
    EXPECT_EQ(fs::exists(paths.folderURL / "transcript_merged.json"), !c.cleaned);
    EXPECT_TRUE(fs::exists(paths.folderURL / "transcript.txt"));
    // Cleaning up leaves no trace in the job: the whole record, its update time included, must
    // equal what was stored.
    EXPECT_EQ(*jobs->get("done1"), j);
    EXPECT_THAT(resumed, IsEmpty());
}

// Two conditions must both hold: the job got as far as packaging, and the bundle is complete.
// Failed at packaging with a complete bundle is cleaned; failed at recording with the same bundle
// is not, and completed with a "partial" one is not. The rows without cleanup guard the case where
// the loose files are the last copy of the audio.
INSTANTIATE_TEST_SUITE_P(Statuses, FinishedJobCleanupTest,
                         ::testing::Values(CleanupCase{"completed", "completed", "complete", true},
                                           // Completed or not, audio in no complete bundle stays.
                                           CleanupCase{"completed", "completed", nullptr, false},
                                           CleanupCase{"completed", "completed", "partial", false},
                                           CleanupCase{"failed", "recording", "complete", false},
                                           CleanupCase{"failed", "transcribing_system", nullptr, false},
                                           CleanupCase{"failed", "packaging", "complete", true},
                                           CleanupCase{"partial_success", "completed", nullptr, false},
                                           CleanupCase{"partial_success", "completed", "partial", false},
                                           CleanupCase{"partial_success", "completed", "complete", true},
                                           CleanupCase{"cancelled", "recording", nullptr, false},
                                           CleanupCase{"skipped", "recorded", nullptr, false}));

// Two meetings of one minute: a finished job whose folder is gone, or lost its marker, must not
// clean a folder the minute alone points at.
TEST_F(StartupRecoveryTest, FinishedJobsCleanOnlyTheFolderTheirMarkerNames) {
    // The three jobs share the default creation minute. done1 gets no folder, done2 and other get
    // one each, and both folders then lose their marker but gain a complete bundle, so the marker
    // is the one thing left to hold cleanup back.
    const Job gone = job("done1", "completed", "completed");
    const Job unmarked = job("done2", "completed", "completed");
    job("other", "failed", "transcribing_system");
    const MeetingPaths own = folderOf(unmarked);
    const MeetingPaths others = folderOf(*jobs->get("other"));
    for (const MeetingPaths& paths : {own, others}) {
        // Removing the marker leaves the name, and with it the minute, as the sole link between
        // folder and job.
        fs::remove(paths.folderURL / ".corvane-job-id");
        touch(paths.systemWavURL);
        touch(paths.micWavURL);
        std::ofstream(paths.folderURL / "bundle.zip") << "complete";
    }
    // Shows that the lookup by minute still returns a folder for done2. Were it to find none, the
    // tracks would survive for that reason and the checks below would prove nothing about the
    // marker.
    ASSERT_TRUE(real->findMeetingPaths(unmarked.id, unmarked.createdAt));

    recover();

    EXPECT_TRUE(fs::exists(others.systemWavURL));
    EXPECT_TRUE(fs::exists(own.systemWavURL));
    EXPECT_EQ(*jobs->get(gone.id), gone);
}

TEST_F(StartupRecoveryTest, FinishedJobWhoseCleanupFailsStaysAsItWas) {
    const Job j = job("done1", "completed", "completed");
    // Without a complete bundle recovery would not attempt the cleanup, and the switched-on
    // failure would go unnoticed.
    std::ofstream(folderOf(j).folderURL / "bundle.zip") << "complete";
    storage->failCleanup = true;

    recover();

    // Failing to tidy up is worth a warning in the log, but a meeting that completed must not turn
    // into a failed one because of it.
    EXPECT_EQ(*jobs->get("done1"), j);
    EXPECT_THAT(log(),
                HasSubstr("[WARN] [Recovery] Failed to remove temporary files of job done1 during startup "
                          "recovery: tmp is busy"));
}

// The lookup throws for both jobs. job1 cannot be examined and fails with the exception's text as
// its message, while rec1 needs no inputs and is still marked as interrupted. The exception must
// not leave recoverJobs(), or jobs after the first would be passed over.
TEST_F(StartupRecoveryTest, StorageErrorWhileExaminingAJobFailsOnlyThatJob) {
    job("job1", "processing", "summarizing");
    job("rec1", "recording", "recording", "2025-03-02T11:00:00Z");
    storage->failLookup = true;

    recover();

    const Job failed = *jobs->get("job1");
    EXPECT_EQ(failed.error, (Job::ErrorState{"recovery_failed", "day folder unreadable",
                                             std::string("summarizing"), false}));
    EXPECT_EQ(jobs->get("rec1")->error->code, "recording_interrupted");
    // No folder was found for rec1, so the message stops after the count instead of naming a
    // place.
    EXPECT_THAT(messages, ElementsAre("Recovery found 1 interrupted recording."));
}

// late is created at 12:00, tieA and tieB both at 09:00. Expected are the two ties first, in the
// order the file holds them, then late, which takes a stable sort by creation time.
TEST_F(StartupRecoveryTest, JobsAreTakenOldestFirstAndTiesKeepTheFileOrder) {
    for (const char* id : {"late", "tieA", "tieB"}) {
        const Job j = job(id, "processing", "recorded",
                          std::string_view(id) == "late" ? "2025-03-02T12:00:00Z" : "2025-03-02T09:00:00Z");
        const MeetingPaths paths = folderOf(j);
        touch(paths.systemWavURL);
        touch(paths.micWavURL);
    }
    // The file holds the jobs newest first by update time; give the ties a fixed order.
    auto stored = jobs->load();
    std::vector<Job> ordered;
    for (const char* id : {"late", "tieB", "tieA"})
        ordered.push_back(
            *std::find_if(stored.begin(), stored.end(), [&](const Job& j) { return j.id == id; }));
    jobs->save(ordered);
    // The tie order is taken from a fresh load rather than from `ordered`, because the repository
    // may arrange jobs its own way when it saves or loads them.
    const auto fileOrder = jobs->load();
    std::vector<std::string> tieOrder;
    for (const Job& j : fileOrder)
        if (j.id != "late") tieOrder.push_back(j.id);

    recover();

    ASSERT_EQ(resumed.size(), 3u);
    EXPECT_EQ(resumed[0].first, tieOrder[0]);
    EXPECT_EQ(resumed[1].first, tieOrder[1]);
    EXPECT_EQ(resumed[2].first, "late");
}

// Every job that may be resumed is counted before the first is taken, and the count ends once
// the last is over, those failed without a run (their files gone) included; interrupted
// recordings and finished jobs are not counted.
TEST_F(StartupRecoveryTest, TheJobsToResumeAreCountedFromTheStartToTheEnd) {
    for (const char* id : {"first", "second"}) {
        const Job j = job(id, "processing", "transcribing_system",
                          std::string_view(id) == "first" ? "2025-03-02T09:00:00Z" : "2025-03-02T09:10:00Z");
        const MeetingPaths paths = folderOf(j);
        touch(paths.systemWavURL);
        touch(paths.micWavURL);
    }
    // The newest of the jobs to resume, with no folder. It is counted up front, then fails without
    // a "resume" entry, so the count cannot be ended by waiting for a run of its own.
    job("gone", "processing", "summarizing", "2025-03-02T09:20:00Z");
    // This job and the next are older than the counted ones, so they would come first in the list
    // if their status did not keep them out.
    job("recording", "recording", "recording", "2025-03-02T08:00:00Z");
    job("done", "completed", "completed", "2025-03-02T07:00:00Z");

    recover();

    // One list for both callbacks fixes the order: the full count before the first resume, the
    // empty one after the last. Had the count grown job by job, several "expect" entries would
    // stand between the resumes.
    EXPECT_THAT(calls, ElementsAre("expect first,second,gone", "resume first", "resume second", "expect "));
    EXPECT_EQ(jobs->get("gone")->error->code, "artifacts_missing");
}

TEST_F(StartupRecoveryTest, UnclaimedInProgressFoldersBecomeFailedJobsOnce) {
    // No job is stored in this test, so there is no oldest kept job to set a limit, and folders
    // from a year before the clock's time are still considered.
    const fs::path day = real->meetingsDirectoryURL() / "2024-03-05";
    fs::create_directories(day / "2024-03-05_09-30_abc_inprogress" / "tmp");
    touch(day / "2024-03-05_09-30_abc_inprogress" / "tmp" / "mic.wav");
    // The name has the ending but no date, so the creation time falls back to the clock's now, as
    // checked below.
    fs::create_directories(day / "notes_inprogress");
    // Has the ending too, but the leading dot excludes it.
    fs::create_directories(day / ".hidden_inprogress");
    // A finished folder: without the _inprogress ending it is not taken as left over.
    fs::create_directories(day / "2024-03-05_10-00_done_Final_5m");

    recover();

    // The id is "orphan-" plus the folder name, so the same folder leads to the same id at each
    // launch.
    const Job orphan = *jobs->get("orphan-2024-03-05_09-30_abc_inprogress");
    EXPECT_EQ(orphan.meetingId, "2024-03-05_09-30_abc_inprogress");
    EXPECT_EQ(orphan.status, "failed");
    EXPECT_EQ(orphan.stage, "recording");
    EXPECT_EQ(orphan.source, "recovery");
    // Read from the start of the folder name, 2024-03-05_09-30, and not from the file system or
    // the clock.
    EXPECT_EQ(orphan.createdAt, at("2024-03-05T09:30:00Z"));
    EXPECT_EQ(orphan.completedAt, clock->now());
    EXPECT_EQ(orphan.retryCount, 0);
    EXPECT_EQ(orphan.error, (Job::ErrorState{"recording_interrupted",
                                             "Recording folder was left in progress without an active job.",
                                             std::string("recording"), false}));
    EXPECT_THAT(orphan.warnings, IsEmpty());
    EXPECT_EQ(jobs->get("orphan-notes_inprogress")->createdAt, clock->now());
    EXPECT_FALSE(jobs->get("orphan-.hidden_inprogress"));
    EXPECT_EQ(jobs->load().size(), 2u);
    EXPECT_TRUE(fs::exists(day / "2024-03-05_09-30_abc_inprogress" / "tmp" / "mic.wav"));
    EXPECT_THAT(log(),
                HasSubstr("Marked orphaned in-progress meeting folder 2024-03-05_09-30_abc_inprogress as "
                          "failed during startup recovery; preserving raw recording artifacts."));
    EXPECT_THAT(messages, ElementsAre("Recovery found 2 interrupted recordings. Their audio is kept in " +
                                      (day / "2024-03-05_09-30_abc_inprogress").string() + ", " +
                                      (day / "notes_inprogress").string() +
                                      "; the meetings list shows them as interrupted."));

    messages.clear();
    // The folders still end in _inprogress, but each now belongs to a stored job through its
    // meetingId, so no second job is made and the user is not told again.
    recover();
    EXPECT_EQ(jobs->load().size(), 2u);
    EXPECT_THAT(messages, IsEmpty());
}

// Four folders in progress, each spared for its own reason: rec1's was just failed, job1's was
// just resumed, new1's has a job saved meanwhile, and new2's is the active recording. To spare
// new1, the search for orphans must look at the jobs as they are after the resumes, not at the
// list loaded at the start.
TEST_F(StartupRecoveryTest, FoldersOfHandledJobsAndOfTheRunningRecordingAreNotOrphans) {
    const Job interrupted = job("rec1", "recording", "recording");
    folderOf(interrupted);
    const Job resumedJob = job("job1", "processing", "recorded", "2025-03-02T10:30:00Z");
    const MeetingPaths resumedPaths = folderOf(resumedJob);
    touch(resumedPaths.systemWavURL);
    touch(resumedPaths.micWavURL);
    // A recording started while the resumed job ran: its job is saved after the first load,
    // and one more has a folder but no job yet.
    onResume = [this](const RecordingSession&) {
        // Its status is "recording", like rec1's, yet it is live. It must not be failed as
        // interrupted, which is why the message below counts one recording and not two.
        const Job started = job("new1", "recording", "recording", "2025-03-03T07:59:00Z");
        folderOf(started);
        // No job is stored for new2, so activeRecordingFolder is the one thing that tells recovery
        // this folder is in use.
        activeFolder = real->createMeetingFolder("new2", at("2025-03-03T07:59:30Z")).folderURL;
    };

    recover();

    EXPECT_THAT(messages,
                ElementsAre("Recovery found 1 interrupted recording. Its audio is kept in " +
                            real->findMeetingPaths("rec1", interrupted.createdAt)->folderURL.string() +
                            "; the meetings list shows it as interrupted."));
    // rec1, job1 and new1: no orphan was added for new2 or for the folders of the others.
    EXPECT_EQ(jobs->load().size(), 3u);
}

// The repository keeps a limited number of jobs, so a folder older than the oldest one may belong
// to a job already dropped. Making an orphan of it would report an old meeting as newly
// interrupted.
TEST_F(StartupRecoveryTest, FoldersOlderThanTheOldestKeptJobAreLeftAlone) {
    // The 30 seconds matter. The folder named 10-00 reads as 10:00:00, which is before 10:00:30,
    // yet it must still become an orphan: the limit is compared by the minute, the precision of
    // the names. The folder of the day before falls below it.
    job("old1", "completed", "completed", "2025-03-02T10:00:30Z");
    const fs::path meetings = real->meetingsDirectoryURL();
    fs::create_directories(meetings / "2025-03-01" / "2025-03-01_08-00_gone_inprogress");
    fs::create_directories(meetings / "2025-03-02" / "2025-03-02_10-00_same_inprogress");

    recover();

    EXPECT_FALSE(jobs->get("orphan-2025-03-01_08-00_gone_inprogress"));
    EXPECT_TRUE(jobs->get("orphan-2025-03-02_10-00_same_inprogress"));
}

// A delete killed after its folder was moved aside: the job it was to remove and the moved
// folder go, at whatever step the kill came; nothing else is touched.
TEST_F(StartupRecoveryTest, InterruptedDeletesAreFinished) {
    // Three folders at different points: moved aside with its job still stored, moved aside with
    // its note already deleted, and one that holds a note but was not moved. Recovery must go by
    // the moved-aside prefix of the name, and use the note just to learn which job to remove.
    const fs::path day = real->meetingsDirectoryURL() / "2025-03-02";
    const Job gone = job("gone", "completed", "completed");
    const Job kept = job("kept", "partial_success", "partial_success", "2025-03-02T10:05:00Z");
    const MeetingPaths keptPaths = folderOf(kept);
    // Moved aside, the job not yet removed.
    const fs::path moved = MeetingFolderDeletion::moveAside(folderOf(gone).folderURL, gone.id);
    touch(moved / "tmp" / "system.wav");
    // Removal under way: the note gone with part of the files.
    const fs::path half = day / (std::string(MeetingFolderDeletion::movedAsidePrefix) + "half");
    // With no note there is no job id to read, so finishing this deletion means removing the
    // folder alone.
    touch(half / "transcript.txt");
    // A note in a folder that was never moved is no deletion.
    std::ofstream(keptPaths.folderURL / MeetingFolderDeletion::jobNoteFileName) << "kept";
    // The note written by moveAside() is how recovery finds the job "gone"; without it the check
    // that this job disappears would rest on nothing.
    ASSERT_TRUE(fs::exists(moved / MeetingFolderDeletion::jobNoteFileName));

    recover();

    EXPECT_FALSE(jobs->get("gone"));
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(half));
    EXPECT_TRUE(jobs->get("kept"));
    EXPECT_TRUE(fs::exists(keptPaths.folderURL));
    EXPECT_EQ(jobs->load().size(), 1u) << "no orphan is made of what was being deleted";
    EXPECT_THAT(log(), HasSubstr("Finished deleting meeting folder " + moved.filename().string() +
                                 " during startup recovery."));
}

// Called without a service or fixture, since the text depends on the count and the folders alone.
// A count without folders ends after the first sentence.
TEST(StartupRecoveryMessage, CountsInTheSingularAndPluralAndNamesTheFoldersUnderHomeShort) {
    EXPECT_EQ(StartupRecoveryService::interruptedRecordingsMessage(1),
              "Recovery found 1 interrupted recording.");
    EXPECT_EQ(StartupRecoveryService::interruptedRecordingsMessage(3),
              "Recovery found 3 interrupted recordings.");
    // Needs HOME to be set: std::getenv gives null otherwise, and no path can be made from that.
    // The prefix is shown as "~", while the tests above expect full paths because their temporary
    // home lies outside HOME.
    const fs::path home = std::getenv("HOME");
    EXPECT_EQ(StartupRecoveryService::interruptedRecordingsMessage(
                  1, {home / "corvane" / "meetings" / "2025-03-02" / "2025-03-02_10-00_a_inprogress"}),
              "Recovery found 1 interrupted recording. Its audio is kept in "
              "~/corvane/meetings/2025-03-02/2025-03-02_10-00_a_inprogress; the meetings list shows it as "
              "interrupted.");
}

}  // namespace
}  // namespace corvane
