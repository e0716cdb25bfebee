// The pipeline over a fake stt and the real ffmpeg, zip and unzip: resuming after a crash at
// every point, cancelling at every stage, the summary fallback and the packaging guarantees.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "core/process/ProcessRequest.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/process/RunningProcess.hpp"
#include "lifecycle/ShownAppState.hpp"
#include "lifecycle/StartupRecoveryService.hpp"
#include "pipeline/AudioConversionService.hpp"
#include "pipeline/BundlePackagingService.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "recording/WavFixture.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "transcription/FakeStt.hpp"
#include "transcription/TranscriptionError.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using test::existsAt;
using test::readText;

// What a bundle holds when summaries are on. The order doesn't matter, as expectCompleted sorts
// both sides, but an extra member fails the comparison.
const std::vector<std::string> kFullBundle{"system_audio.mp3", "microphone_audio.mp3", "transcript.txt",
                                           "transcript_merged.json", "summary.md"};

class PipelineTest : public ::testing::Test {
  protected:
    // One segment per track, at 0.1 to 0.9 s and 0.2 to 0.8 s. They overlap and start in a known
    // order, so the merged transcript has two segments with the system track's first.
    PipelineTest() {
        stt_.setOutput("system", "[00:00.100 - 00:00.900] Speaker 1:\nHello from the speakers.\n");
        stt_.setOutput("mic", "[00:00.200 - 00:00.800] Speaker 1:\nAnd hello from the microphone.\n");
    }

    // One second of tone per track: enough for the real ffmpeg to encode, and the source of the
    // "duration=1.0s" and the "_1m" folder ending that the tests look for.
    RecordingSession recorded(const std::string& jobId) {
        RecordingSession session = h_.newSession(jobId);
        test::writeTone(session.paths.systemWavURL, 1.0);
        test::writeTone(session.paths.micWavURL, 1.0);
        return session;
    }
    // Looks the folder up by id and start time, because the paths inside the session go stale once
    // finalization renames the folder.
    std::optional<MeetingPaths> meeting(const RecordingSession& session) {
        return h_.storage->findMeetingPaths(session.jobId, session.startedAt);
    }
    static std::vector<std::string> members(const fs::path& bundle) {
        auto list = BundlePackagingService().bundleMembers(bundle);
        std::sort(list.begin(), list.end());
        return list;
    }
    static std::vector<std::string> sorted(std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    }
    // The ASSERTs here end this helper, not the test that called it, so checks after the call
    // still run.
    void expectCompleted(const RecordingSession& session, const std::vector<std::string>& bundleItems) {
        const auto job = h_.jobs->get(session.jobId);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status, "completed");
        EXPECT_EQ(job->stage, "completed");
        EXPECT_EQ(job->progressPercent, 100);
        EXPECT_FALSE(job->error);
        const auto paths = meeting(session);
        ASSERT_TRUE(paths);
        const fs::path folder = paths->folderURL;
        // The final folder name carries the length in minutes, and a recording of one second is
        // expected to show as 1.
        EXPECT_TRUE(folder.filename().string().ends_with("_1m")) << folder;
        EXPECT_FALSE(existsAt(folder / "tmp"));
        EXPECT_TRUE(existsAt(folder / "transcript.txt"));
        // The MP3 copies and the merged JSON must live on in the bundle alone, and a leftover
        // bundle.zip.tmp would mean an unfinished replacement.
        for (const char* gone :
             {"system_audio.mp3", "microphone_audio.mp3", "transcript_merged.json", "bundle.zip.tmp"})
            EXPECT_FALSE(existsAt(folder / gone)) << gone;
        EXPECT_EQ(members(folder / "bundle.zip"), sorted(bundleItems));
        EXPECT_EQ(fs::status(folder / "bundle.zip").permissions(), kPrivateFilePerms);
    }

    // Runs the pipeline with a case's crash point armed (a stage's save, or a storage step).
    template <typename Crash>
    void runCrashing(const RecordingSession& session, const Crash& crash) {
        // A template because the two kinds of crash case are separate structs that share these
        // field names.
        if (crash.crashAfterStage) h_.jobs->crashAfterStage(*crash.crashAfterStage);
        h_.storage->crash = crash.storageCrash;
        // The crash must not escape run(): the callers go on to read the stored record and the
        // files on the same thread.
        h_.orchestrator->run(session);
    }

    // The order of these three members matters: the environment takes the fake tool's folder, and
    // the harness is built last, with the variable already set, and destroyed first.
    test::FakeStt stt_;
    test::ScopedEnvironment environment_{{{"CORVANE_CLI_DIR", stt_.folder().string()}}};
    test::PipelineHarness h_;
};

// The one plain run from start to end through the queue; most checks are exact lists, so a
// repeated or additional write, notice or state report fails it as surely as a missing one.
TEST_F(PipelineTest, RunsTheWholeRoadAndRecordsEveryStageInOrder) {
    const auto session = recorded("full-road");
    h_.orchestrator->enqueue(session);
    h_.orchestrator->waitForActiveJobs();

    expectCompleted(session, kFullBundle);
    // One write per stage: a second write at the same stage would show up here as a duplicate
    // entry.
    EXPECT_EQ(h_.jobs->stages(),
              (std::vector<std::string>{"transcribing_system", "transcribing_mic", "merging_transcripts",
                                        "summarizing", "converting_audio", "packaging", "completed"}));
    EXPECT_EQ(h_.notificationsSent(), (std::vector<std::string>{"summary_ready: Ваш бриф готов"}));
    EXPECT_EQ(h_.stateReports(), (std::vector<AppState>{AppState::processing, AppState::idle}));
}

TEST_F(PipelineTest, TranscriptionStagesLogTheirInputFactsAndCounts) {
    const auto session = recorded("input-facts");
    // Whole kilobytes by integer division, so the expected text is cut off the same way as the
    // number in the log.
    const std::string systemKB = std::to_string(fs::file_size(session.paths.systemWavURL) / 1024) + "KB";
    h_.orchestrator->run(session);
    const std::string log = readText(session.paths.jobLogURL);
    EXPECT_NE(log.find("--- transcribing_system ---\n"), std::string::npos);
    EXPECT_NE(
        log.find("Input: " + session.paths.systemWavURL.string() + " [" + systemKB + ", duration=1.0s]\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Segments: 1\n"), std::string::npos);
    // Two segments in total, one from each of the fixture's canned outputs. The path is the
    // in-progress one, since merging comes before the rename.
    EXPECT_NE(log.find("✅ Merge complete! 2 segments (system 1, mic 1)\n📄 Transcript: " +
                       session.paths.folderURL.string() + "/transcript.txt\n"),
              std::string::npos)
        << log;

    // An unreadable track still reaches the speech-to-text service, whose error fails the job.
    const auto broken = recorded("input-facts-broken");
    // 1023 bytes is the largest size that still divides to 0 KB (1023 / 1024 = 0), and a run of
    // "x" has no WAV header to take a duration from.
    writeFileAtomically(broken.paths.systemWavURL, std::string(1023, 'x'));
    h_.orchestrator->run(broken);
    EXPECT_NE(readText(broken.paths.jobLogURL)
                  .find("Input: " + broken.paths.systemWavURL.string() + " [0KB, duration=unknown]\n"),
              std::string::npos);
    EXPECT_EQ(h_.jobs->get(broken.jobId)->error->code, "transcription_failed");
}

// Each case stops the process at one point; a fresh process resumes from the stored stage.
struct ResumeCase {
    // Becomes part of both the job id and the test's name, so it must consist of letters and
    // digits, as GoogleTest demands.
    std::string name;
    std::optional<std::string> crashAfterStage;
    test::CrashingStorage::Crash storageCrash = test::CrashingStorage::Crash::none;
    // The stage the record must hold after the crash. Arming "summarizing" lets that write through
    // and kills the next one, "converting_audio", so "summarizing" is what stays stored.
    std::string storedStage;
};

class PipelineResumeTest : public PipelineTest, public ::testing::WithParamInterface<ResumeCase> {};

// Checks twice: right after the crash that the audio still exists in some form, and after the
// resumed run that the outcome is the same as without a crash.
TEST_P(PipelineResumeTest, ResumesFromTheStoredStageAndLosesNothing) {
    const auto& param = GetParam();
    const auto session = recorded("resume-" + param.name);
    runCrashing(session, param);

    const auto stored = h_.jobs->get(session.jobId);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->stage, param.storedStage);
    // Whatever the crash left, both recordings or a bundle holding both copies still exist.
    const auto paths = meeting(session);
    ASSERT_TRUE(paths);
    if (!existsAt(paths->systemWavURL) || !existsAt(paths->micWavURL)) {
        // Once a recording is missing from the folder, the bundle must hold both copies, even if
        // the other recording is still there.
        const auto list = members(paths->folderURL / "bundle.zip");
        EXPECT_TRUE(std::count(list.begin(), list.end(), "system_audio.mp3") == 1 &&
                    std::count(list.begin(), list.end(), "microphone_audio.mp3") == 1);
    }

    // Without restart() the repository would keep dropping writes, and the resumed run could not
    // record its progress. start() then replaces the orchestrator that went through the crash.
    h_.jobs->restart();
    h_.start();
    // The session still carries the in-progress folder path, so in the "afterRename" case the
    // pipeline has to find the renamed folder by itself.
    h_.orchestrator->run(session, stored->stage);
    expectCompleted(session, kFullBundle);
}

// An empty {} in the second place means that no stage is armed, and in the third it is
// Crash::none. The storage crashes leave "packaging" stored because the rename belongs to that
// stage; arming "packaging" itself kills the write of the completed record instead.
INSTANTIATE_TEST_SUITE_P(
    EveryCrashPoint, PipelineResumeTest,
    ::testing::Values(ResumeCase{"system", "transcribing_system", {}, "transcribing_system"},
                      ResumeCase{"mic", "transcribing_mic", {}, "transcribing_mic"},
                      ResumeCase{"merge", "merging_transcripts", {}, "merging_transcripts"},
                      ResumeCase{"summary", "summarizing", {}, "summarizing"},
                      ResumeCase{"conversion", "converting_audio", {}, "converting_audio"},
                      ResumeCase{
                          "afterCopiesRemoved", {}, test::CrashingStorage::Crash::beforeRename, "packaging"},
                      ResumeCase{"afterRename", {}, test::CrashingStorage::Crash::afterRename, "packaging"},
                      ResumeCase{"beforeCompletion", "packaging", {}, "packaging"}),
    [](const auto& info) { return info.param.name; });

// The kill loop over finalization's last steps, resumed the way a fresh launch resumes: through
// start-up recovery. Each case leaves exactly the files its crash point leaves. The provider
// fails from the second call on, so asking it again would replace the summary by the fallback.
struct FinalStepCrash {
    std::string name;
    std::optional<std::string> crashAfterStage;
    test::CrashingStorage::Crash storageCrash = test::CrashingStorage::Crash::none;
};

class RecoveryAfterFinalStepsTest : public PipelineTest,
                                    public ::testing::WithParamInterface<FinalStepCrash> {};

// Uses the real start-up recovery in place of a direct run(): recovery must read the stored
// record, find the folder on disk and choose the stage to resume from.
TEST_P(RecoveryAfterFinalStepsTest, RecoveryCompletesTheJobWithoutAskingTheProviderAgain) {
    const auto& param = GetParam();
    const auto session = recorded("final-" + param.name);
    runCrashing(session, param);
    ASSERT_EQ(h_.jobs->get(session.jobId)->stage, "packaging");
    // The first run must have asked the provider exactly once, or the same check at the end would
    // prove nothing.
    ASSERT_EQ(h_.provider->calls, 1);
    const fs::path folder = meeting(session)->folderURL;
    // Kept as text, because the folder may get its final name before the comparison below.
    const std::string summary = readText(folder / "summary.md");
    {
        // The runner reads `failure` under this same mutex. From here on a further request would
        // bring the fallback text and a partial_success, which expectCompleted rejects.
        const std::lock_guard lock(h_.provider->mutex);
        h_.provider->failure = SummarizationError::apiUnavailable();
    }

    h_.jobs->restart();
    h_.start();
    StartupRecoveryService::Callbacks callbacks;
    // The session comes from recovery, not from the test, so its paths are those that recovery
    // found on disk.
    callbacks.resumeJob = [&](const RecordingSession& resumed, const std::string& stage) {
        h_.orchestrator->run(resumed, stage);
    };
    StartupRecoveryService(h_.jobs, h_.storage, h_.log, callbacks).recoverJobs();

    expectCompleted(session, kFullBundle);
    EXPECT_EQ(h_.provider->calls, 1);
    // The folder is looked up again: in the "afterCopiesRemoved" case it was renamed only by the
    // resumed run.
    EXPECT_EQ(readText(meeting(session)->folderURL / "summary.md"), summary);
    EXPECT_TRUE(stt_.arguments("system").size() == 4 && stt_.arguments("mic").size() == 4);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLastStep, RecoveryAfterFinalStepsTest,
    ::testing::Values(FinalStepCrash{"afterCopiesRemoved", {}, test::CrashingStorage::Crash::beforeRename},
                      FinalStepCrash{"afterRename", {}, test::CrashingStorage::Crash::afterRename},
                      // The completed record is the write that fails: tmp/ is gone by then.
                      FinalStepCrash{"afterTmpRemoved", "packaging", {}}),
    [](const auto& info) { return info.param.name; });

// A run resumed after a crash must not share the tool's folder with a tool the dead run left.
TEST_F(PipelineTest, EachTranscriptionRunWritesIntoAFolderOfItsOwn) {
    const auto session = recorded("fresh-folder");
    // Reads the folder from the arguments the fake tool wrote down; 9 is the length of
    // "--output=". Without such an argument the path is empty, and the checks on its parent and
    // name fail.
    const auto outputOf = [&] {
        for (const auto& argument : stt_.arguments("system"))
            if (argument.starts_with("--output=")) return fs::path(argument.substr(9));
        return fs::path();
    };
    // The tool starts and writes its arguments before it fails, so the first run leaves an output
    // folder to compare with.
    stt_.setExitStatus(3);
    h_.orchestrator->run(session);
    const fs::path first = outputOf();
    // Lets the fake tool succeed again, so the second run can go on to the end.
    fs::remove(stt_.folder() / "exit-status");
    h_.orchestrator->run(session, "transcribing_system");
    const fs::path second = outputOf();

    EXPECT_EQ(h_.jobs->get(session.jobId)->status, "completed");
    EXPECT_NE(first, second);
    // Both folders sit in the recording's tmp folder and share a prefix; the part after "run-" is
    // what must differ.
    for (const fs::path& folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), session.paths.tmpURL);
        EXPECT_TRUE(folder.filename().string().starts_with("stt-system.run-")) << folder;
    }
}

// Starts from the state after the copies were removed, then takes away the bundle that held them,
// so the recordings in tmp are the one source left.
TEST_F(PipelineTest, ResumedPackagingRebuildsTheCopiesFromTheRecordingsWhenNoCompleteBundleExists) {
    const auto session = recorded("rebuild-copies");
    h_.storage->crash = test::CrashingStorage::Crash::beforeRename;
    h_.orchestrator->run(session);
    const fs::path folder = session.paths.folderURL;
    // An older, incomplete bundle (as an earlier build could leave) must not be kept.
    fs::remove(folder / "bundle.zip");
    test::writeTone(folder / "stray.wav", 0.1);
    // Run inside the folder so that the archive's member is plain "stray.wav". The result is a
    // valid zip with the wrong contents, which can be told from a good bundle only by listing its
    // members.
    ProcessRequest zip{"zip", {"-q", "bundle.zip", "stray.wav"}, {}, folder};
    ASSERT_TRUE(ProcessRunner().run(zip, {}).succeeded());
    // The merged transcript had gone from the folder into the bundle deleted above. Packaging
    // refuses to work without it, so a minimal one is put back.
    writeFileAtomically(folder / "transcript_merged.json", "[]");

    h_.jobs->restart();
    h_.start();
    h_.orchestrator->run(session, "packaging");
    // The exact member list also shows that the bundle was built anew: "stray.wav" must not be in
    // it.
    expectCompleted(session, kFullBundle);
}

TEST_F(PipelineTest, AFailureAfterTheRenameIsAWarningAndTheJobCompletes) {
    // The empty first resolver leaves zip at its default, so the bundle can be written; the second
    // one breaks unzip, so its members can't be listed afterwards.
    h_.finalizationOptions.bundlePackagingService = std::make_shared<BundlePackagingService>(
        BundlePackagingService::ToolResolver{}, [] { return fs::path("/nonexistent/unzip"); });
    // The fixture has already started a pipeline with default options; this builds one that uses
    // the broken unzip.
    h_.start();
    const auto session = recorded("late-failure");
    h_.orchestrator->run(session);

    const auto job = h_.jobs->get(session.jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, "completed");
    const auto paths = meeting(session);
    ASSERT_TRUE(paths);
    // Shows that the failure came after the rename: the folder has already lost its in-progress
    // name.
    EXPECT_FALSE(paths->folderURL.filename().string().ends_with("_inprogress"));
    // The recordings stay until a bundle is known to hold their copies.
    EXPECT_TRUE(existsAt(paths->systemWavURL));
    // The log is still read through the session's original path, which has to stay valid when the
    // meeting folder changes its name.
    EXPECT_NE(readText(session.paths.jobLogURL).find("WARN: Could not remove"), std::string::npos);
    EXPECT_EQ(h_.stateReports().back(), AppState::idle);
}

// The resumed run still holds the in-progress path; the summary and transcript sit in the
// renamed folder, so a failure there leaves a partly finished job, not a failed one.
TEST_F(PipelineTest, AFailureResumingAfterTheRenameIsAPartialSuccess) {
    const auto session = recorded("resume-after-rename-fails");
    h_.storage->crash = test::CrashingStorage::Crash::afterRename;
    h_.orchestrator->run(session);
    // Makes sure the crash came after the rename. If the old folder still existed, the resumed run
    // would take another road.
    ASSERT_FALSE(existsAt(session.paths.folderURL));

    // The same missing unzip as in the test before, but met on resuming, where it ends the job as
    // partial_success instead of leaving a warning in a completed one.
    h_.finalizationOptions.bundlePackagingService = std::make_shared<BundlePackagingService>(
        BundlePackagingService::ToolResolver{}, [] { return fs::path("/nonexistent/unzip"); });
    h_.jobs->restart();
    // The lists hold events of the crashed run too; the checks below are about the resumed run
    // alone.
    h_.clearEvents();
    h_.start();
    h_.orchestrator->run(session, "packaging");

    const auto job = h_.jobs->get(session.jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, "partial_success");
    EXPECT_EQ(job->stage, "partial_success");
    ASSERT_TRUE(job->error);
    EXPECT_EQ(job->error->code, "finalization_failed");
    // The error names the stage that failed, while the job's own stage has moved on to its final
    // value.
    EXPECT_EQ(job->error->stage, "packaging");
    EXPECT_EQ(h_.notificationsSent(), (std::vector<std::string>{"summary_ready: Ваш бриф готов"}));
    EXPECT_EQ(h_.stateReports().back(), AppState::idle);
    EXPECT_FALSE(existsAt(session.paths.folderURL)) << "nothing recreates the in-progress folder";
}

// A failed summary is not a failed job: the user still gets a summary.md, made from the
// transcript, and the usual notification.
TEST_F(PipelineTest, ProviderFailureWritesTheTranscriptFallbackAndEndsAsPartialSuccess) {
    {
        const std::lock_guard lock(h_.provider->mutex);
        h_.provider->failure = SummarizationError::emptySummary();
    }
    const auto session = recorded("fallback");
    h_.orchestrator->run(session);

    const auto job = h_.jobs->get(session.jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, "partial_success");
    EXPECT_EQ(job->stage, "partial_success");
    ASSERT_TRUE(job->error);
    EXPECT_EQ(job->error->code, "summary_api_failed");
    EXPECT_EQ(job->error->stage, "summarizing");
    // The provider's own text comes first, then the facts of the attempt: the 120 seconds and the
    // single attempt both come from summarySettings().
    EXPECT_EQ(
        job->error->message,
        "Summary API returned an empty summary., providers=openai_compatible, timeout_sec=120, attempts=1");
    // The session's own path still works here, because a job that ends with the fallback is not
    // renamed.
    const fs::path folder = session.paths.folderURL;
    const std::string summary = readText(folder / "summary.md");
    // The tool's start time "00:00.100" has no hours; the fallback writes it as "00:00:00.100", so
    // the time must be parsed and formatted anew, not copied.
    EXPECT_NE(
        summary.find("## Summary\nЧерновик - summary недоступен\n\n## Transcript\n[00:00:00.100] Speaker 1: "
                     "Hello from the speakers.\n"),
        std::string::npos)
        << summary;
    // No conversion, no bundle, no final name: the recordings stay as they are.
    EXPECT_TRUE(existsAt(session.paths.systemWavURL));
    EXPECT_FALSE(existsAt(folder / "bundle.zip"));
    EXPECT_FALSE(existsAt(folder / "system_audio.mp3"));
    EXPECT_EQ(h_.notificationsSent(), (std::vector<std::string>{"summary_ready: Ваш бриф готов"}));
    EXPECT_EQ(h_.stateReports().back(), AppState::idle);
}

TEST_F(PipelineTest, SummariesSwitchedOffSkipTheStageAndFinalizeWithoutNotifying) {
    // Saved after the harness has started and with no second start(), so this also shows that
    // settings are read from the store when a job runs.
    h_.settings->save(test::summarySettings(false));
    const auto session = recorded("skipped");
    h_.orchestrator->run(session);

    // Four members: without a summary stage there is no summary.md, and its absence must not stop
    // the packaging.
    expectCompleted(session,
                    {"system_audio.mp3", "microphone_audio.mp3", "transcript.txt", "transcript_merged.json"});
    const auto stages = h_.jobs->stages();
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "summarizing"), 0);
    EXPECT_TRUE(h_.notificationsSent().empty());
    EXPECT_EQ(h_.provider->calls, 0);
}

// Two meetings processed at once: the end of the first, done or failed, leaves the second shown
// as processed until it ends too; a failure met meanwhile is shown then.
TEST_F(PipelineTest, OneMeetingsEndLeavesTheOtherShownAsProcessed) {
    struct Case {
        const char* firstStage;
        AppState shownAtTheEnd;
    };
    // The first case ends well and the second fails at once on an unknown stage. While the other
    // meeting runs neither end may be shown; afterwards the first must show idle and the second
    // the error held back until then.
    for (const Case& each : {Case{"recorded", AppState::idle}, Case{"no-such-stage", AppState::error}}) {
        // Shared with the callbacks, which may outlive a failed case.
        const auto shown = std::make_shared<ShownAppState>();
        // A new pair for each case, as a promise can be fulfilled once. The future is shared
        // because the resolver's std::function needs a callable that can be copied.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Plays the application's part by passing reports on to the shown state. The check for a
        // null orchestrator is needed because start() clears the pointer while it replaces the old
        // one.
        h_.followStates = [shown, this](AppState state) {
            shown->reportProcessing(
                state, false, [this] { return h_.orchestrator && h_.orchestrator->hasUnfinishedJobs(); });
        };
        // Holds the second meeting in finalization until it is released, then resolves the length
        // as usual. The 60 second limit keeps a failed assertion from hanging the test forever.
        h_.finalizationOptions.durationResolver = [released](const RecordingSession& session) {
            if (session.jobId.starts_with("second")) released.wait_for(std::chrono::seconds(60));
            return FinalizationService::resolveDuration(session);
        };
        // Must come after the resolver is set, since start() passes the options to a new
        // finalization service.
        h_.start();
        h_.clearEvents();
        const std::string tag = each.firstStage;
        // Queued first so that it is already under way when the "first" meeting ends.
        h_.orchestrator->enqueue(recorded("second-" + tag));
        h_.orchestrator->enqueue(recorded("first-" + tag), each.firstStage);
        // Waits for the report as well as the record, because the two are separate steps. Three
        // reports are expected: processing for each meeting, plus the end of the first.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto job = h_.jobs->get("first-" + tag);
                const auto reports = h_.stateReports();
                return job && job->isTerminal() && std::ranges::count(reports, AppState::processing) == 2 &&
                       reports.size() == 3;
            },
            std::chrono::seconds(30)))
            << tag;
        // The end of the first meeting has been reported by now, yet the shown state must not have
        // moved.
        EXPECT_EQ(shown->snapshot().state, AppState::processing) << tag;
        EXPECT_TRUE(h_.orchestrator->hasUnfinishedJobs()) << tag;
        release.set_value();
        h_.orchestrator->waitForActiveJobs();
        EXPECT_EQ(h_.jobs->get("second-" + tag)->status, "completed") << tag;
        EXPECT_EQ(shown->snapshot().state, each.shownAtTheEnd) << tag;
        EXPECT_FALSE(h_.orchestrator->hasUnfinishedJobs()) << tag;
        // Drops the follower of this case, so the next start() runs without feeding an old shown
        // state.
        h_.followStates = {};
    }
}

TEST_F(PipelineTest, UnknownStagesFailTheJobWithTheStageNamed) {
    // Stage names are matched exactly, so "Recorded" with a capital is unknown, and an empty name
    // does not mean "from the beginning". The lengths, 8 and 0, give the two jobs different ids.
    for (const std::string stage : {"Recorded", ""}) {
        const auto session = recorded("unknown-stage-" + std::to_string(stage.size()));
        h_.orchestrator->run(session, stage);
        const auto job = h_.jobs->get(session.jobId);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status, "failed");
        // The record falls back to the known stage "recorded"; the unknown name appears only in
        // the message.
        EXPECT_EQ(job->stage, "recorded");
        EXPECT_EQ(job->error->code, "transcription_failed");
        EXPECT_EQ(job->error->message, "Unsupported recovery stage " + stage + ".");
    }
}

// Any failing exit status of the tool would do. The system track comes first, so the microphone's
// tool must not have been started at all.
TEST_F(PipelineTest, ATranscriptionFailureStopsBeforeTheMicrophoneTrack) {
    stt_.setExitStatus(3);
    const auto session = recorded("stt-fails");
    h_.orchestrator->run(session);
    const auto job = h_.jobs->get(session.jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, "failed");
    EXPECT_EQ(job->stage, "transcribing_system");
    EXPECT_EQ(job->error->code, "transcription_failed");
    // Progress stays at the value of the stage that failed; unlike a cancelled job, a failed one
    // is not set to 100.
    EXPECT_EQ(job->progressPercent, 0);
    EXPECT_TRUE(stt_.arguments("mic").empty());
    EXPECT_EQ(h_.stateReports().back(), AppState::error);
}

// Cancelling at each stage: the record becomes and stays "cancelled", the folder loses every
// pipeline file, and nothing is sent.
class PipelineCancelTest : public PipelineTest, public ::testing::WithParamInterface<std::string> {};

// The cancel is triggered by the job's own write at the wanted stage, so it lands in that stage
// without any guessing at times.
TEST_P(PipelineCancelTest, CancelledJobStaysCancelledWithItsFilesGone) {
    const std::string stage = GetParam();
    test::TempDir tools;
    if (stage == "converting_audio") {
        // A converter slow enough to be caught at work; the cancel must stop it.
        const fs::path slow = tools.path() / "ffmpeg";
        writeFileAtomically(slow, "#!/bin/sh\nsleep 5\nexec ffmpeg \"$@\"\n");
        fs::permissions(slow, fs::perms::owner_all);
        // Options count from the next start(), hence the new pipeline below.
        h_.finalizationOptions.audioConversionService =
            std::make_shared<AudioConversionService>([slow] { return slow; });
        h_.start();
    } else {
        // Keeps a job whose cancel comes late from slipping past the summary stage. The conversion
        // case can't use it, since it needs the summary to get that far.
        h_.provider->blockUntilStopped = true;
    }
    // Half a second of work gives the cancel time to arrive while the tool is running.
    if (stage.starts_with("transcribing")) stt_.setSleep("0.5");

    std::promise<std::optional<Job>> result;
    std::atomic<bool> asked = false;
    std::thread canceller;
    const auto session = recorded("cancel-" + stage);
    h_.jobs->onWrite([&](const Job& job) {
        // The order matters: `asked` is set only by a write at the wanted stage. The exchange then
        // lets one write through, as a second set_value on the promise would throw.
        if (job.stage != stage || asked.exchange(true)) return;
        // On a thread of its own, because the hook runs inside the job's write, and that write has
        // to return before the run can notice the cancel.
        canceller = std::thread([&] { result.set_value(h_.orchestrator->cancel(session.jobId)); });
    });
    h_.orchestrator->enqueue(session);
    h_.orchestrator->waitForActiveJobs();
    ASSERT_TRUE(asked);
    // Joined before the locals it refers to go out of scope; destroying a joinable thread would
    // end the program.
    canceller.join();

    const auto returned = result.get_future().get();
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->status, "cancelled");
    EXPECT_EQ(returned->progressPercent, 100);
    const auto stored = h_.jobs->get(session.jobId);
    EXPECT_EQ(stored->status, "cancelled");
    EXPECT_EQ(stored->stage, "cancelled");
    EXPECT_TRUE(stored->completedAt);
    // The last write must be the cancel's own: a run still winding down may not overwrite it with
    // a failure or a further stage.
    EXPECT_EQ(h_.jobs->writes().back().status, "cancelled");
    const fs::path folder = session.paths.folderURL;
    for (const char* gone : {"tmp", "transcript_merged.json", "transcript.txt", "summary.md",
                             "system_audio.mp3", "microphone_audio.mp3", "bundle.zip"})
        EXPECT_FALSE(existsAt(folder / gone)) << gone;
    EXPECT_TRUE(h_.notificationsSent().empty());
    EXPECT_EQ(h_.stateReports().back(), AppState::idle);
    // A second cancel finds nothing to cancel.
    EXPECT_FALSE(h_.orchestrator->cancel(session.jobId));
}

// "packaging" is missing on purpose: a job in that stage refuses to be cancelled, which a test
// below covers.
INSTANTIATE_TEST_SUITE_P(EveryStage, PipelineCancelTest,
                         ::testing::Values("transcribing_system", "transcribing_mic", "merging_transcripts",
                                           "summarizing", "converting_audio"));

// A cancel stops the tools at work at once, both encoders together, whether they end on the
// first signal or ignore it: the job's run is over within a second of the request, not when
// the tools would have finished (seconds later here).
TEST_F(PipelineTest, ACancelStopsTheToolsAtWorkAtOnce) {
    const struct {
        const char* name;
        const char* stage;
        bool ignoresTerm;
    } cases[] = {
        {"encoders that end on SIGTERM", "converting_audio", false},
        {"encoders that ignore SIGTERM", "converting_audio", true},
        {"speech to text that ignores SIGTERM", "transcribing_system", true},
    };
    // Gives each case a job id of its own, since the cases share one repository and one storage
    // root.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A signal ignored by a shell stays ignored in the programs it starts, so the sleep and a
        // later ffmpeg ignore SIGTERM as well.
        const std::string trap = c.ignoresTerm ? "trap '' TERM\n" : "";
        test::TempDir tools;
        const fs::path slow = tools.path() / "ffmpeg";
        // The mark's name ends in the script's process id. `exec` keeps that id, so the number
        // stays good even after the script has turned into ffmpeg.
        writeFileAtomically(slow, "#!/bin/sh\n" + trap + "touch '" + tools.path().string() +
                                      "'/started.$$\nsleep 6\nexec ffmpeg \"$@\"\n");
        fs::permissions(slow, fs::perms::owner_all);
        h_.finalizationOptions.audioConversionService =
            std::make_shared<AudioConversionService>([slow] { return slow; });
        h_.start();
        const std::string stage = c.stage;
        if (stage == "transcribing_system") {
            stt_.setSleep("6");
            if (c.ignoresTerm) stt_.ignoreTerm();
        }
        // The tools at work: the encoders' marks, or the arguments the speech tool wrote.
        const auto toolsAtWork = [&] {
            if (stage != "converting_audio") return int(existsAt(stt_.folder() / "args-system.txt"));
            int count = 0;
            for (const auto& entry : fs::directory_iterator(tools.path()))
                count += entry.path().filename().string().starts_with("started.");
            return count;
        };
        const auto session = recorded("cancel-tools" + std::to_string(n++));
        // Starting at "converting_audio" skips transcription and summary, which is enough here
        // because the job is cancelled before it needs their files.
        h_.orchestrator->enqueue(session, stage == "converting_audio" ? stage : "recorded");
        // Two encoders, one per track, or one speech tool. Cancelling before both encoders run
        // would not show that both are stopped.
        ASSERT_TRUE(test::waitUntil([&] { return toolsAtWork() == (stage == "converting_audio" ? 2 : 1); }));

        // The clock covers the cancel and the end of the run. The tools need 6 seconds at least,
        // so staying below one second means that they were ended and not waited for.
        const auto asked = std::chrono::steady_clock::now();
        const auto cancelled = h_.orchestrator->cancel(session.jobId);
        h_.orchestrator->waitForActiveJobs();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        ASSERT_TRUE(cancelled);
        for (const auto& entry : fs::directory_iterator(tools.path())) {
            const std::string name = entry.path().filename().string();
            // Signal 0 sends nothing and just asks whether the process exists; a result other than
            // 0 means it is gone. 8 is the length of "started.", so the rest of the name is the
            // process id.
            if (name.starts_with("started."))
                EXPECT_NE(::kill(std::stoi(name.substr(8)), 0), 0) << "encoder " << name << " still runs";
        }
        EXPECT_EQ(h_.jobs->get(session.jobId)->status, "cancelled");
    }
}

TEST_F(PipelineTest, CancelRefusesJobsItDoesNotRunAndJobsThatArePackaging) {
    EXPECT_FALSE(h_.orchestrator->cancel("never-enqueued"));

    std::future<std::optional<Job>> atPackaging;
    const auto session = recorded("cancel-packaging");
    // The cancel is asked from another thread while the packaging write is being made, so that the
    // write can return whatever cancel waits for.
    h_.jobs->onWrite([&](const Job& job) {
        if (job.stage == "packaging")
            atPackaging =
                std::async(std::launch::async, [&] { return h_.orchestrator->cancel(session.jobId); });
    });
    h_.orchestrator->enqueue(session);
    h_.orchestrator->waitForActiveJobs();
    // Proves that the hook saw the packaging stage; get() on an invalid future would be undefined.
    ASSERT_TRUE(atPackaging.valid());
    EXPECT_FALSE(atPackaging.get());
    // A refused cancel must leave no mark: the job goes on and completes as usual.
    EXPECT_EQ(h_.jobs->get(session.jobId)->status, "completed");
}

// A stand-in for ffmpeg that marks its start, then runs the real one only once the other
// track's encoder has started too: encoders run one after the other never meet and fail.
// `micCommand` replaces what it does for the microphone's track once both have started.
fs::path meetingFfmpeg(const fs::path& folder, const std::string& micCommand = "exec ffmpeg \"$@\"") {
    const fs::path script = folder / "ffmpeg";
    // The wait is at most 60 rounds of 0.05 seconds, about 3 seconds, and then ends with status 7.
    // A `micCommand` that doesn't exit or exec falls through to the real encoder. The folder goes
    // into single quotes, so its path must not contain one.
    writeFileAtomically(script,
                        "#!/bin/sh\n"
                        "dir='" +
                            folder.string() +
                            "'\n"
                            "echo \"$@\" >> \"$dir/arguments\"\n"
                            "touch \"$dir/started.$$\"\n"
                            "i=0\n"
                            "while [ \"$(ls \"$dir\" | grep -c '^started\\.')\" -lt 2 ]; do\n"
                            "  i=$((i + 1)); [ $i -gt 60 ] && exit 7\n"
                            "  sleep 0.05\n"
                            "done\n"
                            "case \"$*\" in *mic.wav*) " +
                            micCommand +
                            " ;; esac\n"
                            "exec ffmpeg \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST_F(PipelineTest, BothTracksEncodeAtOnceQuietlyAndWithoutStandardInput) {
    test::TempDir tools;
    const fs::path ffmpeg = meetingFfmpeg(tools.path());
    h_.finalizationOptions.audioConversionService =
        std::make_shared<AudioConversionService>([ffmpeg] { return ffmpeg; });
    h_.start();
    const auto session = recorded("both-at-once");
    h_.orchestrator->run(session);
    // Completion is itself the proof that the encoders overlapped: one after the other, the first
    // would have given up with status 7.
    expectCompleted(session, kFullBundle);
    // Both encoders append to this file, so the search succeeds if either of them had the flags.
    const std::string arguments = readText(tools.path() / "arguments");
    EXPECT_NE(arguments.find("-nostdin -loglevel error "), std::string::npos) << arguments;
}

TEST_F(PipelineTest, AFailingTrackStopsTheOtherAndReportsItsOwnError) {
    test::TempDir tools;
    // The microphone's encoder fails while the system track's is still at work (here, still
    // running once its copy is written, far longer than the test may wait).
    const fs::path ffmpeg = meetingFfmpeg(tools.path(),
                                          "i=0; while [ ! -e \"$dir/sleeper.pid\" ] && [ $i -lt 100 ]; do "
                                          "i=$((i + 1)); sleep 0.05; done; exit 3");
    const fs::path slowFfmpeg = tools.path() / "slow-ffmpeg";
    // The microphone's call becomes the meeting script. The system track's runs it as a child,
    // writes its own process id once the copy is made, and then turns into a 20 second sleep with
    // that same id. The microphone's side waits for the id file, up to 100 rounds of 0.05 seconds,
    // and exits with 3, so the failure comes while the other encoder still runs.
    writeFileAtomically(slowFfmpeg, "#!/bin/sh\ncase \"$*\" in *mic.wav*) exec '" + ffmpeg.string() +
                                        "' \"$@\" ;; esac\n'" + ffmpeg.string() + "' \"$@\" && echo $$ > '" +
                                        (tools.path() / "sleeper.pid").string() + "' && exec sleep 20\n");
    fs::permissions(slowFfmpeg, fs::perms::owner_all);
    const AudioConversionService::ToolResolver resolver = [slowFfmpeg] { return slowFfmpeg; };
    const auto session = recorded("one-track-fails");
    FinalizationService::Options options;
    options.audioConversionService = std::make_shared<AudioConversionService>(resolver);
    // Called directly, without an orchestrator, so the exception reaches the test instead of
    // ending up in a job record.
    FinalizationService finalization(h_.storage, h_.jobs, h_.log, {}, options);

    const auto started = std::chrono::steady_clock::now();
    try {
        finalization.finalize(session, std::nullopt);
        FAIL() << "no error";
    } catch (const TranscriptionError& error) {
        // The error must be the one that started it all, not that of the system track's encoder,
        // which was ended because of it.
        EXPECT_STREQ(error.what(), "ffmpeg failed converting mic.wav with status 3.");
    }
    // Well under the sleeper's 20 seconds, but above the roughly 8 seconds that the scripts' two
    // waits can take at most (3 and 5).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The system track's encoder is gone, and with it its partial copy.
    const pid_t systemEncoder = std::stoi(readText(tools.path() / "sleeper.pid"));
    EXPECT_NE(::kill(systemEncoder, 0), 0);
    for (const char* gone : {"system_audio.mp3", "system_audio.mp3.tmp", "microphone_audio.mp3"})
        EXPECT_FALSE(existsAt(session.paths.folderURL / gone)) << gone;
}

// Two items are absent, transcript_merged.json and summary.md. The summary is optional, so the
// error has to name the merged transcript.
TEST(BundlePackagingTest, AMissingItemIsAnErrorAndTheExistingBundleStays) {
    test::TempDir folder;
    for (const char* name : {"system_audio.mp3", "microphone_audio.mp3", "transcript.txt"})
        writeFileAtomically(folder.path() / name, "x");
    // Plain text, not a real archive: any rewrite of the file would show in the comparison at the
    // end.
    writeFileAtomically(folder.path() / "bundle.zip", "the complete bundle of an earlier run");
    const BundlePackagingService service;
    try {
        service.createBundleZip(folder.path(), folder.path() / "bundle.zip");
        FAIL() << "no error";
    } catch (const BundleItemMissingError& error) {
        EXPECT_NE(std::string(error.what()).find("transcript_merged.json is missing"), std::string::npos);
    }
    EXPECT_EQ(readText(folder.path() / "bundle.zip"), "the complete bundle of an earlier run");
}

TEST(BundlePackagingTest, CopiesArePrivateAndReplaceAnOldOneWhole) {
    test::TempDir folder;
    test::writeTone(folder.path() / "input.wav", 0.5);
    writeFileAtomically(folder.path() / "out.mp3", "an older copy");
    AudioConversionService().convertToMP3(folder.path() / "input.wav", folder.path() / "out.mp3");
    // The old copy was 13 bytes of text, so more than 100 bytes means that new audio took its
    // place.
    EXPECT_GT(fs::file_size(folder.path() / "out.mp3"), 100u);
    // Checked on a file that existed before, since the new copy must bring its own permissions.
    EXPECT_EQ(fs::status(folder.path() / "out.mp3").permissions(), kPrivateFilePerms);
    EXPECT_FALSE(existsAt(folder.path() / "out.mp3.tmp"));
}

TEST(BundlePackagingTest, ToolFailuresNameTheToolAndItsStatus) {
    test::TempDir folder;
    writeFileAtomically(folder.path() / "input.wav", "not audio");
    try {
        AudioConversionService().convertToMP3(folder.path() / "input.wav", folder.path() / "out.mp3");
        FAIL() << "no error";
    } catch (const TranscriptionError& error) {
        // The number itself is ffmpeg's choice, so the comparison stops just before it.
        EXPECT_TRUE(std::string(error.what()).starts_with("ffmpeg failed converting input.wav with status "));
    }
    EXPECT_FALSE(existsAt(folder.path() / "out.mp3")) << "a failed conversion leaves no copy";
    // An empty file that nobody made executable: the launch itself fails, which is reported as
    // ProcessLaunchError and not as a tool's exit status.
    const fs::path notExecutable = folder.path() / "zip";
    writeFileAtomically(notExecutable, "");
    // All the required items are present, so the error can't come from a missing one.
    for (const char* name :
         {"system_audio.mp3", "microphone_audio.mp3", "transcript.txt", "transcript_merged.json"})
        writeFileAtomically(folder.path() / name, "x");
    EXPECT_THROW(BundlePackagingService([&] {
                     return notExecutable;
                 }).createBundleZip(folder.path(), folder.path() / "bundle.zip"),
                 ProcessLaunchError);
}

}  // namespace
}  // namespace corvane
