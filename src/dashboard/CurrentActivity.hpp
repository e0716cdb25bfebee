#pragma once
#include <chrono>
#include <string>

namespace corvane {

// The one piece of work the toolbar and the status pane show as running: a job that has not
// finished, or, with no such job, the application's own state ("runtime").
struct CurrentActivity {
    static constexpr std::string_view runtimeJobID = "runtime";
    // The status and stage of a start under way whose recorder has not started.
    static constexpr std::string_view startingStage = "starting";

    std::string jobId;
    std::string status;
    std::string stage;
    // The job's last update, or the refresh time for a runtime activity.
    std::chrono::system_clock::time_point startedAt;
    double duration = 0;  // seconds, never negative

    bool isRecording() const { return status == "recording" || stage == "recording"; }
    bool isRuntime() const { return jobId == runtimeJobID; }
    bool isStarting() const { return isRuntime() && stage == startingStage; }
};

}  // namespace corvane
