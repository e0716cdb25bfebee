// A calendar recording handed to the real pipeline by the automation handler: the adapter's
// recorder leaves flite speech behind, and stt, ffmpeg and zip turn it into a finished meeting.
#include <gtest/gtest.h>

#include "automation/AutomationActionHandler.hpp"
#include "automation/AutomationTestSupport.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingAdapter.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/Speech.hpp"
#include "support/TestPaths.hpp"
#include "transcription/FluidAudioSTTModelService.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using A = AutomationAction;

// Used both for the environment variable and for the path to stt, so the two settings point at the
// same directory.
const fs::path kTools = ::corvane::test::binaryDirectory() / "libexec" / "corvane";

TEST(AutopilotPipeline, AStoppedCalendarRecordingIsProcessedToAFinishedMeeting) {
    test::ScopedEnvironment environment({{"CORVANE_CLI_DIR", kTools.string()}});
    // Comes before the recording, so that the speech models are in place when the pipeline needs
    // them.
    FluidAudioSTTModelService([] { return kTools / "stt"; }).downloadModels();
    test::PipelineHarness h;

    RecordingAdapter::Options options;
    options.recorderFactory = [](const MeetingPaths& paths) -> std::shared_ptr<AudioRecording> {
        auto recorder = std::make_shared<test::FakeRecorder>(paths, std::make_shared<test::EventLog>());
        // Speech is written only when the recorder stops, with a different sentence for each
        // track. The microphone track is what should produce the "] Mic: " line checked at the
        // end.
        recorder->onStop = [](const MeetingPaths& written) {
            test::speakAsRecorded("Please send me the numbers from finance before Friday.",
                                  written.systemWavURL);
            test::speakAsRecorded("I will send the report tomorrow morning.", written.micWavURL);
        };
        return recorder;
    };
    auto adapter = std::make_shared<RecordingAdapter>(
        h.storage, h.settings, h.jobs, h.log, [](AppState) {}, nullptr, options);
    // The orchestrator pointer is built from an empty owner, so it refers to the harness's object
    // without keeping it alive. The harness is declared earlier and therefore destroyed after the
    // handler.
    AutomationActionHandler handler(
        std::make_shared<RecordingControl>(
            adapter, std::shared_ptr<PipelineOrchestrator>(std::shared_ptr<void>{}, h.orchestrator.get())),
        h.log);

    const auto now = std::chrono::system_clock::now();
    auto event = test::calendarEvent("weekly-1", now - 1min, now + 30min, 3);
    event.title = "Weekly sync";
    handler.handle(A{A::StartCalendarRecording{event, test::autopilotSettings(), 2}});
    // Taken before the stop, because the job id and start time are still needed afterwards to find
    // the job and its folder.
    const auto session = adapter->currentSession();
    ASSERT_TRUE(session);
    handler.handle(A{A::StopCalendarRecording{*session, "scheduled stop"}});
    // Processing can go on after the stop has been handled; without this wait the status might not
    // be "completed" yet.
    h.orchestrator->waitForActiveJobs();

    const auto job = h.jobs->get(session->jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->source, "calendar");
    EXPECT_EQ(job->status, "completed");
    const auto paths = h.storage->findMeetingPaths(session->jobId, session->startedAt);
    ASSERT_TRUE(paths);
    EXPECT_NE(paths->folderURL.filename().string().find("_Weekly sync_"), std::string::npos);
    EXPECT_TRUE(test::existsAt(paths->folderURL / "bundle.zip"));
    // Looks for the speaker label alone, so the result does not depend on the exact words
    // recognized.
    EXPECT_NE(test::readText(paths->folderURL / "transcript.txt").find("] Mic: "), std::string::npos);
}

}  // namespace
}  // namespace corvane
