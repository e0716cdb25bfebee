// A recorded meeting end to end with the real tools: flite speech as the recorder writes it,
// the real stt, ffmpeg, zip and unzip, and a summary provider double.
#include <gtest/gtest.h>

#include "pipeline/PipelineTestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/Speech.hpp"
#include "support/TestPaths.hpp"
#include "transcription/FluidAudioSTTModelService.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// Resolved from the folder of the test binaries, so the run uses the tools built next to it
// instead of ones found elsewhere on the machine.
const fs::path kTools = ::corvane::test::binaryDirectory() / "libexec" / "corvane";

TEST(PipelineEndToEnd, ARecordedMeetingBecomesAFinalFolderWithTranscriptSummaryAndBundle) {
    // Declared first so that it is destroyed last: the variable is still set while the harness and
    // its orchestrator shut down.
    test::ScopedEnvironment environment({{"CORVANE_CLI_DIR", kTools.string()}});
    // The models have to be in place before the job is enqueued, because both recordings go
    // through the real stt.
    FluidAudioSTTModelService([] { return kTools / "stt"; }).downloadModels();
    test::PipelineHarness h;
    RecordingSession session = h.newSession("end-to-end");
    // The title travels as a file in the meeting folder and must be there before the job runs; it
    // comes back below as the "Weekly sync" part of the final folder name.
    writeFileAtomically(session.paths.folderURL / ".corvane-title", "Weekly sync");
    test::speakAsRecorded("Please send me the numbers from finance before Friday.",
                          session.paths.systemWavURL);
    test::speakAsRecorded("I will send the report tomorrow morning.", session.paths.micWavURL);

    h.orchestrator->enqueue(session);
    h.orchestrator->waitForActiveJobs();

    const auto job = h.jobs->get(session.jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, "completed");
    // Whole-vector equality checks the order too, so an extra, missing or repeated job write fails
    // the test, as does a changed percentage.
    std::vector<std::pair<std::string, int>> road;
    for (const auto& write : h.jobs->writes())
        road.emplace_back(write.status + "/" + write.stage, write.progress);
    EXPECT_EQ(road, (std::vector<std::pair<std::string, int>>{{"processing/transcribing_system", 20},
                                                              {"processing/transcribing_mic", 40},
                                                              {"processing/merging_transcripts", 55},
                                                              {"summarizing/summarizing", 60},
                                                              {"processing/converting_audio", 85},
                                                              {"processing/packaging", 92},
                                                              {"completed/completed", 100}}));

    // The folder is looked up again by job id and start time because its final name carries the
    // title and length.
    const auto paths = h.storage->findMeetingPaths(session.jobId, session.startedAt);
    ASSERT_TRUE(paths);
    const fs::path folder = paths->folderURL;
    const std::string name = folder.filename().string();
    EXPECT_TRUE(name.ends_with("_end-to-end_Weekly sync_1m")) << name;
    EXPECT_FALSE(test::existsAt(folder / "tmp"));

    const std::string transcript = test::readText(folder / "transcript.txt");
    EXPECT_NE(transcript.find("] Speaker 1: "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("] Mic: "), std::string::npos) << transcript;
    // Recognition of synthetic speech is inexact, so three of the six words are enough. A word
    // adds at most one however often it occurs, and the match is case-sensitive.
    int heard = 0;
    for (const char* word : {"send", "numbers", "finance", "report", "tomorrow", "morning"})
        heard += transcript.find(word) != std::string::npos;
    EXPECT_GE(heard, 3) << transcript;

    const std::string summary = test::readText(folder / "summary.md");
    EXPECT_TRUE(summary.starts_with("---\n")) << summary;
    // Nobody speaks this sentence in the recordings; it comes from the summary provider double,
    // which shows that its answer reached the file.
    EXPECT_NE(summary.find("The team agreed on the plan."), std::string::npos);

    // Listing the archive checks the member names without extracting anything. The status is
    // asserted first because the output means nothing if unzip failed.
    const auto listing = test::runCommand({"unzip", "-l", (folder / "bundle.zip").string()});
    ASSERT_EQ(listing.exitStatus, 0);
    for (const char* member : {"system_audio.mp3", "microphone_audio.mp3", "transcript.txt",
                               "transcript_merged.json", "summary.md"})
        EXPECT_NE(listing.output.find(member), std::string::npos) << member;
    EXPECT_EQ(h.notificationsSent(), (std::vector<std::string>{"summary_ready: Ваш бриф готов"}));
    EXPECT_EQ(h.stateReports(), (std::vector<AppState>{AppState::processing, AppState::idle}));
}

}  // namespace
}  // namespace corvane
