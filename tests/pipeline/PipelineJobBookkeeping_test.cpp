/*
 * Checks how pipeline progress and failures become job records, state reports, notifications and
 * job log lines. The fixture gives each test a real meeting folder and an in-process job
 * repository, and captures what the two callbacks receive. Tests then write stages or report
 * failures through the same bookkeeping object and read the outcome back from the repository, the
 * captured lists and the log. A stop guard goes along with each write, and the files present in
 * the folder decide whether a failure counts as partial success. The static helpers are tested
 * without the fixture.
 */
#include "pipeline/PipelineJobBookkeeping.hpp"

#include <gtest/gtest.h>

#include "core/common/CancellationError.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "support/TempDir.hpp"
#include "transcription/TranscriptionError.hpp"
#include "transcription/TranscriptionTimeoutError.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using test::existsAt;
using test::readText;

class BookkeepingTest : public ::testing::Test {
  protected:
    // The warnings hold "c" twice on purpose, so that tests can tell a plain copy of the list from
    // a merged one.
    BookkeepingTest() {
        session_.jobId = "job-" + std::to_string(++counter_);
        session_.startedAt = std::chrono::system_clock::now() - std::chrono::hours(1);
        session_.source = "calendar";
        session_.recordingWarnings = {"b", "c", "c"};
        session_.paths = storage_->createMeetingFolder(session_.jobId, session_.startedAt);
    }
    // Returns a copy taken under the lock, so the caller can inspect it without holding the mutex.
    std::vector<std::string> notifications() {
        const std::lock_guard lock(mutex_);
        return notifications_;
    }

    std::shared_ptr<test::RecordingJobRepository> jobs_ = std::make_shared<test::RecordingJobRepository>();
    std::shared_ptr<StorageService> storage_ = std::make_shared<StorageService>(
        std::make_shared<test::SettingsStoreDouble>(), std::make_shared<InMemorySecretStore>());
    // The mutex and both lists are declared before the bookkeeping object, whose callbacks use
    // them through this. Members are destroyed in reverse order, so they outlive it; keep them
    // above it.
    std::mutex mutex_;
    std::vector<AppState> states_;
    std::vector<std::string> notifications_;
    PipelineJobBookkeeping bookkeeping_{
        jobs_, std::make_shared<LoggingService>(),
        [this](AppState s) {
            const std::lock_guard lock(mutex_);
            states_.push_back(s);
        },
        [this](const std::string& c, const std::string& t, const std::string& b) {
            const std::lock_guard lock(mutex_);
            notifications_.push_back(c + "|" + t + "|" + b);
        }};
    // Fresh for each test and not stopped, so writes go through until a test calls requestStop.
    PipelineJobGuard guard_;
    RecordingSession session_;
    // Shared by all tests of the fixture in one process, which keeps their job ids distinct.
    static inline int counter_ = 0;
};

// With nothing stored yet, the session supplies the whole record: its job id doubles as the
// meeting id, and its start time, not the time of the write, becomes the creation time.
TEST_F(BookkeepingTest, TheFirstWriteBuildsTheRecordFromTheSession) {
    bookkeeping_.upsertJob(session_, "processing", "transcribing_system", guard_);
    const auto job = jobs_->get(session_.jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->id, session_.jobId);
    EXPECT_EQ(job->meetingId, session_.jobId);
    EXPECT_EQ(job->source, "calendar");
    EXPECT_EQ(job->createdAt, session_.startedAt);
    EXPECT_EQ(job->retryCount, 0);
    EXPECT_EQ(job->progressPercent, 20);
    EXPECT_FALSE(job->completedAt);
    // The first write takes the session's list as it is, duplicates included: "b", "c", "c".
    // Duplicates are dropped only when a stored list is merged with it.
    EXPECT_EQ(job->warnings, session_.recordingWarnings);
}

// The stored record wins over the session for the meeting id, retry count and completion time,
// while its error is dropped because the job is moving again.
TEST_F(BookkeepingTest, AStageWriteKeepsTheCompletionTimeClearsTheErrorAndMergesWarnings) {
    Job stored;
    stored.id = session_.jobId;
    stored.meetingId = "meeting";
    stored.status = "partial_success";
    stored.createdAt = session_.startedAt;
    stored.completedAt = session_.startedAt + std::chrono::minutes(5);
    stored.retryCount = 2;
    stored.error = Job::ErrorState{"finalization_failed", "zip", "packaging", false};
    stored.warnings = {"a", "b"};
    jobs_->upsert(stored);

    bookkeeping_.upsertJob(session_, "processing", "merging_transcripts", guard_);
    const auto job = jobs_->get(session_.jobId);
    EXPECT_EQ(job->meetingId, "meeting");
    EXPECT_EQ(job->retryCount, 2);
    EXPECT_EQ(job->completedAt, stored.completedAt);
    EXPECT_FALSE(job->error);
    // The stored "a", "b" come first, the session's "b" is already there, and its two "c" entries
    // add one.
    EXPECT_EQ(job->warnings, (std::vector<std::string>{"a", "b", "c"}));
}

// The error kind is looked at before the stage: a TranscriptionError while converting audio gives
// transcription_failed, where a plain runtime_error at the same stage gives finalization_failed.
TEST(BookkeepingErrorCodes, TheCodeFollowsTheErrorKindThenTheStage) {
    const TranscriptionTimeoutError timeout(120, "/m/tmp/system.wav");
    const TranscriptionError tool("ffmpeg failed converting system.wav with status 1.");
    const fs::filesystem_error fileError("cannot write", std::make_error_code(std::errc::no_space_on_device));
    const std::runtime_error other("decoding failed");
    struct Case {
        // Held by reference so the dynamic type survives for errorState to examine; a
        // std::exception copy would be sliced. The error objects above must therefore outlive the
        // table.
        const std::exception& error;
        std::string stage;
        std::string code;
    };
    for (const auto& c : std::vector<Case>{{timeout, "transcribing_system", "transcription_failed"},
                                           {tool, "converting_audio", "transcription_failed"},
                                           {fileError, "merging_transcripts", "merge_failed"},
                                           {other, "converting_audio", "finalization_failed"},
                                           {other, "packaging", "finalization_failed"},
                                           {other, "summarizing", "pipeline_failed"},
                                           {other, "transcribing_mic", "pipeline_failed"},
                                           {other, "recorded", "pipeline_failed"}}) {
        const auto state = PipelineJobBookkeeping::errorState(c.error, c.stage);
        EXPECT_EQ(state.code, c.code) << c.stage << " " << c.error.what();
        EXPECT_EQ(state.message, c.error.what());
        EXPECT_EQ(state.stage, c.stage);
        EXPECT_FALSE(state.retryable);
    }
}

// Which failures still leave the user something: the results the folder holds decide.
struct FailureCase {
    std::string stage;
    std::vector<std::string> files;
    // Picks which of two errors the test reports: a TranscriptionError when true, a plain
    // runtime_error otherwise.
    bool transcriptionError;
    std::string status;
    std::string code;
};

class BookkeepingFailureTest : public BookkeepingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BookkeepingFailureTest, RecordsFailureOrPartialSuccess) {
    const auto& c = GetParam();
    // The files must exist before fail is called, since it judges by what the folder holds. Their
    // content is only "x", so presence is what counts.
    for (const auto& file : c.files) writeFileAtomically(session_.paths.folderURL / file, "x");
    const TranscriptionError toolError("ffmpeg failed converting system.wav with status 1.");
    const std::runtime_error otherError("zip could not run");
    // The casts give both branches the same lvalue type, so the reference binds to the chosen
    // object itself and no sliced copy is made.
    const std::exception& error = c.transcriptionError ? static_cast<const std::exception&>(toolError)
                                                       : static_cast<const std::exception&>(otherError);

    bookkeeping_.fail(session_, error, c.stage, guard_);
    const auto job = jobs_->get(session_.jobId);
    ASSERT_TRUE(job);
    const bool partial = c.status == "partial_success";
    EXPECT_EQ(job->status, c.status);
    // Partial success replaces the job's stage and sets progress to 100, so the stage that really
    // failed survives only inside the error. A full failure keeps its stage and drops to 0.
    EXPECT_EQ(job->stage, partial ? "partial_success" : c.stage);
    EXPECT_EQ(job->progressPercent, partial ? 100 : 0);
    EXPECT_TRUE(job->completedAt);
    ASSERT_TRUE(job->error);
    EXPECT_EQ(job->error->code, c.code);
    EXPECT_EQ(job->error->stage, c.stage);
    // A partial success returns the app to idle and notifies the user once; a full failure reports
    // the error state and sends no notification here.
    EXPECT_EQ(states_, (std::vector<AppState>{partial ? AppState::idle : AppState::error}));
    EXPECT_EQ(notifications().size(), partial ? 1U : 0U);
    const std::string log = readText(session_.paths.jobLogURL);
    EXPECT_EQ(log, partial ? "WARN: partial_success at " + c.stage + ": " + error.what() + "\n"
                           : "ERROR: " + std::string(error.what()) + "\n");
}

// At converting_audio a summary is enough for partial success. At packaging the summary alone is
// not: the bundle or an mp3 must be there too. At summarizing even a summary and transcript leave
// the job failed. The second and third rows report the same TranscriptionError, yet the code is
// finalization_failed when the result is partial and transcription_failed when it is not.
INSTANTIATE_TEST_SUITE_P(
    Rules, BookkeepingFailureTest,
    ::testing::Values(
        FailureCase{"converting_audio", {"summary.md"}, false, "partial_success", "finalization_failed"},
        FailureCase{"converting_audio", {"summary.md"}, true, "partial_success", "finalization_failed"},
        FailureCase{"converting_audio", {}, true, "failed", "transcription_failed"},
        FailureCase{"packaging", {"summary.md"}, false, "failed", "finalization_failed"},
        FailureCase{
            "packaging", {"summary.md", "bundle.zip"}, false, "partial_success", "finalization_failed"},
        FailureCase{"packaging",
                    {"summary.md", "microphone_audio.mp3"},
                    false,
                    "partial_success",
                    "finalization_failed"},
        FailureCase{"summarizing", {"summary.md", "transcript.txt"}, false, "failed", "pipeline_failed"}));

// The summary would make the first call a partial success, as in the table above, yet a stopped
// guard turns both calls into CancellationError with no record, state or notification left behind.
TEST_F(BookkeepingTest, NothingIsRecordedOrSentForACancelledJob) {
    writeFileAtomically(session_.paths.folderURL / "summary.md", "x");
    guard_.requestStop();
    EXPECT_THROW(bookkeeping_.fail(session_, std::runtime_error("late"), "converting_audio", guard_),
                 CancellationError);
    EXPECT_THROW(bookkeeping_.fail(session_, std::runtime_error("late"), "transcribing_mic", guard_),
                 CancellationError);
    EXPECT_FALSE(jobs_->get(session_.jobId));
    EXPECT_TRUE(notifications().empty());
    EXPECT_TRUE(states_.empty());
}

// With no stored job the answer falls back to "recorded", so a failure before the first write
// still has a stage to name.
TEST_F(BookkeepingTest, CurrentStageIsTheStoredOneOrRecorded) {
    EXPECT_EQ(bookkeeping_.currentStage(session_), "recorded");
    bookkeeping_.upsertJob(session_, "processing", "transcribing_mic", guard_);
    EXPECT_EQ(bookkeeping_.currentStage(session_), "transcribing_mic");
}

// Only some of the items are created, so the cleanup must also cope with absent ones. The title
// file is not among them and stays.
TEST_F(BookkeepingTest, CleanupRemovesWhateverOfTheSevenItemsExists) {
    const fs::path folder = session_.paths.folderURL;
    writeFileAtomically(session_.paths.systemWavURL, "wav");
    writeFileAtomically(folder / "transcript.txt", "x");
    writeFileAtomically(folder / "bundle.zip", "x");
    writeFileAtomically(folder / ".corvane-title", "Kept");
    PipelineJobBookkeeping::cleanupCancelledArtifacts(session_);
    for (const char* gone : {"tmp", "transcript.txt", "bundle.zip"})
        EXPECT_FALSE(existsAt(folder / gone)) << gone;
    EXPECT_TRUE(existsAt(folder / ".corvane-title"));
}

TEST(BookkeepingJobLog, TheFirstAppendCreatesTheLogAndLaterOnesAppend) {
    test::TempDir dir;
    // Neither "logs" nor "jobs" exists yet, so the first append has to create the parent folders
    // as well as the file.
    const fs::path log = dir.path() / "logs" / "jobs" / "job.log";
    PipelineJobBookkeeping::appendToJobLog("--- transcribing_system ---\n", log);
    PipelineJobBookkeeping::appendToJobLog("Segments: 0\n", log);
    EXPECT_EQ(readText(log), "--- transcribing_system ---\nSegments: 0\n");
    // Masking leaves just the permission bits, which must be exactly 0600: readable and writable
    // by the owner alone.
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A log that cannot be opened is no failure for the caller.
    EXPECT_NO_THROW(PipelineJobBookkeeping::appendToJobLog("x\n", dir.path() / "job.log" / "inside-a-file"));
}

// The order of the first list is kept: "b" from the second is skipped as known, the first "c" is
// added and the next one is then a duplicate.
TEST(BookkeepingWarnings, MergedWarningsKeepTheFirstListAndAddNewOnesOnce) {
    EXPECT_EQ(PipelineJobBookkeeping::mergedWarnings({"a", "b"}, {"b", "c", "c"}),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(PipelineJobBookkeeping::mergedWarnings({}, {}), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
