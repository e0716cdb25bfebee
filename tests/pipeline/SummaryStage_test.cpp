/*
 * Runs SummaryStage against a provider double and checks what each outcome leaves behind: the
 * returned kind, summary.md, the job record, the job log, notifications and app states. The
 * fixture prepares a session folder with two tracks and a transcript, and builds the stage on
 * bookkeeping whose callbacks append to vectors. Tests then change settings, make the provider
 * fail or request a stop around the call to summarize(). The last two fixture tests bypass the
 * stage and check the settings and metadata derived from the same kind of session.
 */
#include "pipeline/SummaryStage.hpp"

#include <gtest/gtest.h>

#include <future>

#include "core/common/CancellationError.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "pipeline/MeetingFacts.hpp"
#include "pipeline/PipelineJobBookkeeping.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "pipeline/SummaryMetadataAssembly.hpp"
#include "recording/WavFixture.hpp"
#include "support/TempDir.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using Kind = PipelineOrchestrator::SummaryOutcome::Kind;

TranscriptSegment segment(double start, double end, std::string speaker, SourceTrack track) {
    return {start, end, std::move(speaker), "Hello.", track};
}

TEST(SummaryStageMinutes, WholeMinutesUpToTheLastEnd) {
    EXPECT_EQ(SummaryStage::durationMinutes({}), 0);
    EXPECT_EQ(SummaryStage::durationMinutes({segment(0, 0, "S", SourceTrack::system)}), 0);
    EXPECT_EQ(SummaryStage::durationMinutes({segment(0, 60.0, "S", SourceTrack::system)}), 1);
    // A started minute counts whole: 60.0 s stays at 1, while 60.001 s already gives 2.
    EXPECT_EQ(SummaryStage::durationMinutes({segment(0, 60.001, "S", SourceTrack::mic)}), 2);
    // The latest end decides, not the end of the last element: 61 s gives 2 minutes, where the
    // final segment's 2 s would give only 1.
    EXPECT_EQ(SummaryStage::durationMinutes(
                  {segment(0, 61, "S", SourceTrack::mic), segment(1, 2, "S", SourceTrack::system)}),
              2);
}

// Members are initialised in declaration order, which matters here: h_ supplies the stores for
// bookkeeping_, and stage_ needs both. GoogleTest builds a new fixture for each test, so the
// recorded states and notifications start empty.
class SummaryStageTest : public ::testing::Test {
  protected:
    SummaryStageTest() {
        session_ = h_.newSession("summary-" + std::to_string(++counter_));
        test::writeTone(session_.paths.systemWavURL, 2.0);
        test::writeTone(session_.paths.micWavURL, 2.0);
        writeFileAtomically(session_.paths.folderURL / "transcript.txt",
                            "[00:00:00.000] Speaker 1: Hello.\n");
    }
    PipelineOrchestrator::SummaryOutcome summarize(const PipelineJobGuard& guard = {}) {
        return stage_.summarize(segments_, session_, guard);
    }
    std::optional<Job> job() { return h_.jobs->get(session_.jobId); }
    std::string summaryFile() { return test::readText(session_.paths.folderURL / "summary.md"); }

    test::PipelineHarness h_;
    // Both callbacks append to vectors declared further down, so they may fire only once the
    // fixture is fully constructed. Of the three notification strings just the first is kept.
    PipelineJobBookkeeping bookkeeping_{
        h_.jobs, h_.log, [this](AppState s) { states_.push_back(s); },
        [this](const std::string& c, const std::string&, const std::string&) { notified_.push_back(c); }};
    SummaryStage stage_{h_.summarization, h_.settings, bookkeeping_};
    RecordingSession session_;
    std::vector<TranscriptSegment> segments_{segment(0, 1, "Speaker 1", SourceTrack::system),
                                             segment(0.5, 1.5, "Mic", SourceTrack::mic)};
    std::vector<AppState> states_;
    std::vector<std::string> notified_;
    // Static, so the number keeps rising across fixtures and session names do not repeat within a
    // run.
    static inline int counter_ = 0;
};

TEST_F(SummaryStageTest, AProviderSummaryIsWrittenAndTheStageRecorded) {
    const auto outcome = summarize();
    EXPECT_EQ(outcome.kind, Kind::ready);
    EXPECT_EQ(outcome.summary, "## Summary\nThe team agreed on the plan.");
    EXPECT_EQ(job()->status, "summarizing");
    EXPECT_EQ(job()->stage, "summarizing");
    EXPECT_NE(summaryFile().find("The team agreed on the plan."), std::string::npos);
    const std::string log = test::readText(session_.paths.jobLogURL);
    // The log is matched in two pieces because the elapsed time differs from run to run. 33 is the
    // length of the fixture's transcript.txt line with its newline; 39 is the provider's answer:
    // 10 for the heading, 1 for the newline, 28 for the sentence.
    EXPECT_TRUE(log.starts_with("--- summarizing ---\n✅ Summary: " + session_.paths.folderURL.string() +
                                "/summary.md\nSummary stats: provider=openai_compatible, model=double-model, "
                                "transcript_chars=33, "))
        << log;
    EXPECT_NE(log.find(", metadata_calendar=missing, summary_chars=39, elapsed_sec="), std::string::npos)
        << log;
    EXPECT_TRUE(notified_.empty());
}

// A resumed run: what the provider wrote stands, even when asking again would now fail; a
// fallback is no summary, so the provider is asked again then.
TEST_F(SummaryStageTest, ASummaryTheProviderWroteIsKeptAndNotAskedForAgain) {
    ASSERT_EQ(summarize().kind, Kind::ready);
    const std::string written = summaryFile();
    {
        const std::lock_guard lock(h_.provider->mutex);
        h_.provider->failure = SummarizationError::apiUnavailable();
    }
    // The expected outcome is built from the whole text of summary.md, not from the provider's
    // bare answer. A call count still at 1 shows that the failure set above was not met.
    EXPECT_EQ(summarize(), PipelineOrchestrator::SummaryOutcome::ready(written));
    EXPECT_EQ(h_.provider->calls, 1);
    EXPECT_EQ(summaryFile(), written);

    // An empty model with status partial_success marks a fallback, so the provider is called a
    // second time and now runs into the failure set above.
    writeFileAtomically(session_.paths.folderURL / "summary.md",
                        "---\nmodel: \"\"\nstatus: partial_success\n---\n## Summary\n");
    EXPECT_EQ(summarize().kind, Kind::fallback);
    EXPECT_EQ(h_.provider->calls, 2);
}

TEST_F(SummaryStageTest, SummariesSwitchedOffLeaveTheJobAndTheFolderAlone) {
    h_.settings->save(test::summarySettings(false));
    EXPECT_EQ(summarize().kind, Kind::skipped);
    // The skip records no stage, so the store has no entry for this id at all.
    EXPECT_FALSE(job());
    EXPECT_FALSE(test::existsAt(session_.paths.folderURL / "summary.md"));
    EXPECT_EQ(test::readText(session_.paths.jobLogURL),
              "ℹ️ Summary skipped: automatic summary is disabled.\n");
}

// The defaults of a file that could not be read since the start are no choice of the user's: the
// skip says so and hands the meeting on, to be named once the file reads. Settings read before the
// file became unreadable stay the user's, switched-off summaries included.
TEST_F(SummaryStageTest, ASummarySkippedOnTheDefaultsOfAnUnreadableFileIsHandedOn) {
    for (const bool readBefore : {false, true}) {
        SCOPED_TRACE(readBefore ? "read before" : "nothing read");
        test::TempDir home;
        auto store = std::make_shared<AppSettingsStore>(home.path());
        if (readBefore) {
            store->save(test::summarySettings(false));
            store->load(*h_.log);
            std::filesystem::remove(store->settingsFileURL());
        }
        // A directory at the settings path cannot be read as a file, whatever permissions the test
        // runs with. In the second pass the real file had to be removed first to free the path.
        std::filesystem::create_directories(store->settingsFileURL());
        std::vector<std::string> handed;
        const SummaryStage stage(h_.summarization, store, bookkeeping_,
                                 [&](const RecordingSession& session) { handed.push_back(session.jobId); });
        // Both passes share one session, so the first pass's log has to go before the whole text
        // is compared again. A missing file is no error for remove().
        std::filesystem::remove(session_.paths.jobLogURL);
        EXPECT_EQ(stage.summarize(segments_, session_, {}).kind, Kind::skipped);
        EXPECT_EQ(handed, readBefore ? std::vector<std::string>{} : std::vector<std::string>{session_.jobId});
        EXPECT_EQ(test::readText(session_.paths.jobLogURL),
                  readBefore
                      ? "ℹ️ Summary skipped: automatic summary is disabled.\n"
                      : "ℹ️ Summary skipped: settings.json could not be read, so the default settings "
                        "were in use.\n");
        EXPECT_EQ(h_.provider->calls, 0);
    }
}

TEST_F(SummaryStageTest, WithoutAnEnabledProviderTheFallbackNamesNoProvider) {
    AppSettings settings = test::summarySettings();
    settings.summary.providers.clear();
    // Both values reappear in the job's error as attempts=3 and timeout_sec=45, while the cleared
    // list leaves providers= empty.
    settings.summary.retryCount = 3;
    settings.summary.timeoutSec = 45;
    h_.settings->save(settings);
    EXPECT_EQ(summarize().kind, Kind::fallback);
    EXPECT_EQ(job()->status, "partial_success");
    EXPECT_EQ(job()->error->message, "Summary API is unavailable., providers=, timeout_sec=45, attempts=3");
    EXPECT_NE(summaryFile().find(
                  "## Summary\nЧерновик - summary недоступен\n\n## Transcript\n[00:00:00.000] Speaker 1: "
                  "Hello.\n"),
              std::string::npos);
    EXPECT_EQ(notified_, std::vector<std::string>{"summary_ready"});
    EXPECT_EQ(states_, std::vector<AppState>{AppState::idle});
}

TEST_F(SummaryStageTest, AFallbackThatCannotBeWrittenStillEndsAsPartialSuccess) {
    {
        const std::lock_guard lock(h_.provider->mutex);
        h_.provider->failure = SummarizationError::server(503, "https://api.example/v1/chat");
    }
    // A non-empty directory takes the summary's path, so neither writing to it nor renaming a file
    // over it can succeed.
    fs::create_directories(session_.paths.folderURL / "summary.md" / "blocked");
    EXPECT_EQ(summarize().kind, Kind::fallback);
    EXPECT_EQ(job()->status, "partial_success");
    // The provider's failure stays the recorded error; the failed write does not replace it.
    EXPECT_EQ(job()->error->code, "summary_api_failed");
    EXPECT_EQ(notified_, std::vector<std::string>{"summary_ready"});
}

TEST_F(SummaryStageTest, ACancelDuringTheProviderCallWritesNothingAndSendsNothing) {
    // The provider holds its call open until stopped, and the loop below waits for entered, so the
    // stop lands inside the call and not before the stage has reached it.
    h_.provider->blockUntilStopped = true;
    const PipelineJobGuard guard;
    auto running = std::async(std::launch::async, [&] { return summarize(guard); });
    while (!h_.provider->entered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        const auto lock = guard.lock();
        guard.requestStop();
    }
    // get() waits for the worker and rethrows its exception, so the job and the vectors are read
    // after the other thread has finished with them.
    EXPECT_THROW(running.get(), CancellationError);
    EXPECT_FALSE(test::existsAt(session_.paths.folderURL / "summary.md"));
    EXPECT_EQ(job()->status, "summarizing");
    EXPECT_TRUE(notified_.empty());
    EXPECT_TRUE(states_.empty());
}

TEST_F(SummaryStageTest, SpeakerOverridesFixTheCountWithinOneToTen) {
    struct Case {
        std::optional<int> session;
        std::optional<std::string> storedFile;
        std::string mode;
        std::int64_t count;
    };
    AppSettings base;
    setFluidAudioSTTConfig(base.transcription, {"calendar", 4, 0.5});
    h_.settings->save(base);
    // The session's value wins over the stored file (5 over 3), and the file over the base
    // settings. Out-of-range values are clamped: 14 becomes 10 and 0 becomes 1. With malformed
    // JSON or no override, the base calendar mode and its 4 speakers stay.
    for (const auto& c : std::vector<Case>{{14, {}, "fixed", 10},
                                           {0, {}, "fixed", 1},
                                           {{}, R"({"systemSpeakersOverride":3})", "fixed", 3},
                                           {5, R"({"systemSpeakersOverride":3})", "fixed", 5},
                                           {{}, "not json", "calendar", 4},
                                           {{}, {}, "calendar", 4}}) {
        // The override goes into a copy, so it cannot leak into the next case. The folder is still
        // shared, which is why the stored file is removed each time.
        RecordingSession session = session_;
        session.systemSpeakersOverride = c.session;
        const fs::path file = session.paths.folderURL / ".corvane-autopilot.json";
        fs::remove(file);
        if (c.storedFile) writeFileAtomically(file, *c.storedFile);
        const auto config = fluidAudioSTTConfig(
            MeetingFacts::effectiveSettings(session, *h_.settings, *h_.log).transcription);
        EXPECT_EQ(config.speakersMode, c.mode);
        EXPECT_EQ(config.speakersCount, c.count);
        EXPECT_EQ(config.threshold, 0.5);
        const auto metadata = SummaryMetadataAssembly::summaryMetadata(
            MeetingFacts::effectiveSettings(session, *h_.settings, *h_.log), session, segments_);
        // In calendar mode the configured 4 is not reported: the metadata says auto, and a number
        // appears only for a fixed count.
        EXPECT_EQ(metadata.transcription.systemSpeakers,
                  c.mode == "fixed" ? std::to_string(c.count) : "auto");
    }
}

TEST_F(SummaryStageTest, TrackFactsTellMissingInvalidSilentAndRecordedApart) {
    fs::remove(session_.paths.micWavURL);
    // Four bytes are too short for a WAV header, so the file has a size but yields no duration.
    writeFileAtomically(session_.paths.systemWavURL, "RIFF");
    const auto broken = SummaryMetadataAssembly::summaryMetadata(AppSettings{}, session_, segments_);
    EXPECT_EQ(broken.audio.system.status, "invalid");
    EXPECT_EQ(broken.audio.system.sizeBytes, 4);
    EXPECT_EQ(broken.audio.system.durationSeconds, 0);
    EXPECT_EQ(broken.audio.microphone.status, "missing");
    EXPECT_EQ(broken.audio.microphone.sizeBytes, 0);
    EXPECT_EQ(broken.transcription.microphoneSpeakers, 1);
    EXPECT_FALSE(broken.calendar);

    test::writeTone(session_.paths.systemWavURL, 2.0);
    // The track holds a tone, yet without segments it counts as having no speech: the transcript
    // decides, not the signal.
    const auto silent = SummaryMetadataAssembly::audioTrackMetadata(session_.paths.systemWavURL, {});
    EXPECT_EQ(silent.status, "recorded_no_speech");
    EXPECT_EQ(silent.durationSeconds, 2.0);
    const auto spoken = SummaryMetadataAssembly::audioTrackMetadata(
        session_.paths.systemWavURL,
        {segment(0, 1, "Speaker 1", SourceTrack::system), segment(1, 2, "Speaker 2", SourceTrack::system),
         segment(2, 3, "Speaker 1", SourceTrack::system)});
    EXPECT_EQ(spoken.status, "recorded");
    EXPECT_EQ(spoken.segments, 3);
    // Speaker 1 owns two of the three segments and counts once.
    EXPECT_EQ(spoken.speakers, 2);
}

}  // namespace
}  // namespace corvane
