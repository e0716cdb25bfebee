// The state the application shows, from the services' reports, a refused start and the looks at
// the required devices, in whatever order they come.
#include "lifecycle/ShownAppState.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace corvane {
namespace {

using Step = std::function<ShownAppState::Decision(ShownAppState&)>;

// The recording's report, made once its recorder runs (or, for `recording`, before it does).
Step recording(AppState state, bool recorderRunning = true) {
    return [=](ShownAppState& shown) { return shown.reportRecording(state, recorderRunning); };
}
Step pipeline(AppState state, bool recorderRunning = false) {
    return [=](ShownAppState& shown) { return shown.reportProcessing(state, recorderRunning); };
}
// A meeting's end while another meeting is still processed.
Step pipelineWithOthers(AppState state) {
    return [=](ShownAppState& shown) { return shown.reportProcessing(state, false, [] { return true; }); };
}
// Start-up recovery's jobs are over, some perhaps failed without a run; `others` says whether a
// meeting is still processed besides.
Step countedJobsOver(bool others = false) {
    return [=](ShownAppState& shown) { return shown.endCountedProcessing(false, [=] { return others; }); };
}
Step failStart() {
    return [](ShownAppState& shown) { return shown.failStart("No audio input source is available."); };
}
Step devices(bool missing) {
    return [missing](ShownAppState& shown) { return shown.followRequiredPermissions(missing, missing); };
}

TEST(ShownAppState, DecidesFromEveryFactInTheOrderTheyCame) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        AppState shown;
        bool startFailureKept;
        bool starting = false;
    };
    const Case cases[] = {
        {"a device missing at idle", {devices(true)}, AppState::needsPermissions, false},
        {"the device back", {devices(true), devices(false)}, AppState::idle, false},
        {"a refused start after the look", {devices(true), failStart()}, AppState::error, true},
        // The look that was decided last still knows of the failure decided before it.
        {"a look after the refused start", {failStart(), devices(true)}, AppState::error, true},
        {"the device back after a refused start",
         {devices(true), failStart(), devices(false)},
         AppState::idle,
         false},
        {"a recording's own error stays",
         {recording(AppState::error), devices(true), devices(false)},
         AppState::error,
         false},
        {"processing whatever the devices",
         {pipeline(AppState::processing), devices(true)},
         AppState::processing,
         false},
        {"a start after a refused one",
         {failStart(), recording(AppState::recording)},
         AppState::recording,
         false},
        {"idle reported with a device missing",
         {devices(true), recording(AppState::idle)},
         AppState::needsPermissions,
         false},
        // Nothing records before the recorder runs: the state stays what it was.
        {"a start before its recorder runs",
         {recording(AppState::recording, false)},
         AppState::idle,
         false,
         true},
        {"a start beside a meeting processed",
         {pipeline(AppState::processing), recording(AppState::recording, false)},
         AppState::processing,
         false,
         true},
        {"a start whose recorder runs",
         {recording(AppState::recording, false), recording(AppState::recording)},
         AppState::recording,
         false},
        {"a start refused before its recorder ran",
         {recording(AppState::recording, false), failStart()},
         AppState::error,
         true},
        // A meeting processed stays shown through a refused start and the devices coming back.
        {"a start refused beside a meeting processed",
         {pipeline(AppState::processing), recording(AppState::recording, false), failStart()},
         AppState::processing,
         true},
        {"the device back beside a meeting processed",
         {pipeline(AppState::processing), devices(true), failStart(), devices(false)},
         AppState::processing,
         false},
        {"processing ends after a refused start",
         {pipeline(AppState::processing), failStart(), pipeline(AppState::idle)},
         AppState::idle,
         false},
        {"processing ends with a device missing",
         {pipeline(AppState::processing), devices(true), pipeline(AppState::idle)},
         AppState::needsPermissions,
         false},
        {"a meeting's error after a refused start",
         {failStart(), pipeline(AppState::error)},
         AppState::error,
         false},
        // A stop reports nothing; the recording is over once its meeting is processed.
        {"a stopped recording handed on",
         {recording(AppState::recording), pipeline(AppState::processing)},
         AppState::processing,
         false},
        {"an earlier meeting's end while recording",
         {recording(AppState::recording), pipeline(AppState::idle, true)},
         AppState::recording,
         false},
        // One meeting's end is not the end of processing while another goes on.
        {"one meeting ends beside another",
         {pipeline(AppState::processing), pipeline(AppState::processing), pipelineWithOthers(AppState::idle)},
         AppState::processing,
         false},
        {"one meeting ends beside another, no microphone",
         {pipeline(AppState::processing), devices(true), pipelineWithOthers(AppState::idle)},
         AppState::processing,
         false},
        {"the last meeting ends",
         {pipelineWithOthers(AppState::idle), pipeline(AppState::idle)},
         AppState::idle,
         false},
        {"a meeting failed beside another",
         {pipeline(AppState::processing), pipelineWithOthers(AppState::error)},
         AppState::processing,
         false},
        // Recovery's jobs counted before their turn: the end of the last one run, or of
        // recovery, ends the processing; an end already shown stays as it was.
        {"recovery's jobs over, none run",
         {pipeline(AppState::processing), countedJobsOver()},
         AppState::idle,
         false},
        {"recovery's jobs over after one failed beside the others",
         {pipeline(AppState::processing), pipelineWithOthers(AppState::error), countedJobsOver()},
         AppState::error,
         false},
        {"recovery's last job failed as the last one",
         {pipeline(AppState::error), countedJobsOver()},
         AppState::error,
         false},
        {"recovery's jobs over beside a meeting processed",
         {pipeline(AppState::processing), countedJobsOver(true)},
         AppState::processing,
         false},
        {"recovery's jobs over while recording",
         {recording(AppState::recording), countedJobsOver()},
         AppState::recording,
         false},
        {"the last meeting ends after one failed",
         {pipelineWithOthers(AppState::error), pipeline(AppState::idle)},
         AppState::error,
         false},
        {"a failure shown once",
         {pipelineWithOthers(AppState::error), pipeline(AppState::idle), pipeline(AppState::processing),
          pipeline(AppState::idle)},
         AppState::idle,
         false},
        {"a new recording after a meeting failed",
         {pipeline(AppState::error), recording(AppState::recording, false), recording(AppState::recording),
          recording(AppState::idle)},
         AppState::idle,
         false},
    };
    for (const Case& each : cases) {
        ShownAppState shown;
        ShownAppState::Decision last;
        for (const Step& step : each.steps) {
            const auto decision = step(shown);
            EXPECT_GT(decision.sequence, last.sequence) << each.what;
            last = decision;
        }
        EXPECT_EQ(last.state, each.shown) << each.what;
        EXPECT_EQ(shown.snapshot().state, each.shown) << each.what;
        EXPECT_EQ(shown.snapshot().startFailure.has_value(), each.startFailureKept) << each.what;
        EXPECT_EQ(shown.snapshot().startingRecording, each.starting) << each.what;
    }
}

// A refused start and a look at the devices made at once, from two threads: whichever is
// decided last carries the highest number, and it is the error with its reason.
TEST(ShownAppState, TheDecisionNumberedLastIsTheStateShown) {
    for (int run = 0; run < 200; ++run) {
        ShownAppState shown;
        shown.followRequiredPermissions(true, true);
        ShownAppState::Decision failed;
        ShownAppState::Decision looked;
        std::thread starter([&] { failed = shown.failStart("No audio input source is available."); });
        std::thread follower([&] { looked = shown.followRequiredPermissions(true, true); });
        starter.join();
        follower.join();
        const auto& last = failed.sequence > looked.sequence ? failed : looked;
        ASSERT_EQ(last.state, AppState::error) << run;
        ASSERT_EQ(shown.snapshot().startFailure, "No audio input source is available.");
    }
}

}  // namespace
}  // namespace corvane
