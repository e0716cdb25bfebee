/*
 * Works out which activity the dashboard shows and keeps the flags around it. A click on Record or
 * Stop changes the flags and emits changed() at once, then calls the injected action, which may be
 * unset. Later readings arrive through assign, which replaces the shown state. The startRequests_
 * counter links the two paths, so that a reading older than the last click cannot undo what the
 * click showed.
 */
#include "dashboard/DashboardActivitySection.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/storage/Job.hpp"
#include "dashboard/DashboardStatusLabels.hpp"

namespace corvane {

namespace {

std::string_view caseName(AppState state) {
    switch (state) {
        case AppState::idle:
            return "idle";
        case AppState::needsPermissions:
            return "needsPermissions";
        case AppState::recording:
            return "recording";
        case AppState::processing:
            return "processing";
        case AppState::error:
            return "error";
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return "idle";
}

}  // namespace

// A job shown as recording outweighs the stored application state, so stopRecording accepts a stop
// even while that state says something else.
AppState DashboardActivitySection::effectiveAppState() const {
    if (currentActivity_ && currentActivity_->isRecording()) return AppState::recording;
    return appState_;
}

CurrentActivity DashboardActivitySection::startingActivity(std::chrono::system_clock::time_point now) {
    const std::string stage(CurrentActivity::startingStage);
    return CurrentActivity{std::string(CurrentActivity::runtimeJobID), stage, stage, now, 0};
}

void DashboardActivitySection::startRecording() {
    // Shown at once, not at the next refresh, until a reading taken after this click tells how
    // the start went.
    ++startRequests_;
    // While a recording is shown, the click is still counted and passed on, but the display stays
    // as it is.
    if (!currentActivity_ || !currentActivity_->isRecording()) {
        isStartingRecording_ = true;
        startFailure_.reset();
        // An unfinished job keeps its place as the activity; statusNote then tells of the start
        // beside it.
        if (!currentActivity_ || currentActivity_->isRuntime())
            currentActivity_ = startingActivity(dependencies_->clock->now());
        emit changed();
    }
    if (dependencies_->startRecordingAction) dependencies_->startRecordingAction();
}

void DashboardActivitySection::stopRecording() {
    // A second click while a stop is pending is dropped, so the action is not called twice for one
    // stop.
    if (effectiveAppState() != AppState::recording || isStoppingRecording_) return;
    isStoppingRecording_ = true;
    emit changed();
    if (dependencies_->stopRecordingAction) dependencies_->stopRecordingAction();
}

void DashboardActivitySection::forceStopRecording() {
    // Unlike stopRecording, this has no guard, so it also gets through while an ordinary stop is
    // pending.
    isStoppingRecording_ = true;
    emit changed();
    if (dependencies_->forceStopRecordingAction) dependencies_->forceStopRecordingAction();
}

void DashboardActivitySection::toggleMicrophonePause() {
    // The paused flag is not flipped here; assign sets it from what the application reports.
    if (dependencies_->toggleMicrophonePauseAction) dependencies_->toggleMicrophonePauseAction();
}

std::optional<std::string> DashboardActivitySection::statusNote() const {
    // The starting label is needed only when another activity hides the start; otherwise the note
    // is the last failure, if one stands.
    if (isStartingRecording_ && currentActivity_ && !currentActivity_->isStarting())
        return DashboardStatusLabels::label(CurrentActivity::startingStage);
    return startFailure_;
}

std::optional<CurrentActivity> DashboardActivitySection::currentActivity(
    const std::vector<Job>& jobs, const AppStateReading& reading, std::chrono::system_clock::time_point now) {
    const AppState appState = reading.state;
    std::vector<const Job*> unfinished;
    for (const auto& job : jobs) {
        if (!job.isTerminal()) unfinished.push_back(&job);
    }
    // Recording jobs come first, then the latest updated; jobs equal in both keep their order in
    // the list.
    std::stable_sort(unfinished.begin(), unfinished.end(), [](const Job* a, const Job* b) {
        const bool aRecording = a->status == JobStatus::recording;
        const bool bRecording = b->status == JobStatus::recording;
        if (aRecording != bRecording) return aRecording;
        return a->updatedAt > b->updatedAt;
    });
    if (!unfinished.empty()) {
        const Job& job = *unfinished.front();
        const auto end = job.completedAt.value_or(now);
        // Counted from the job's last update: one updated 90 seconds before now gives 90. An
        // update time later than the end gives a negative span, which is raised to 0 below.
        const double seconds = std::chrono::duration<double>(end - job.updatedAt).count();
        return CurrentActivity{job.id, job.status, job.stage, job.updatedAt, std::max(0.0, seconds)};
    }
    // Before its recorder runs a start has no job, and it is not a recording yet.
    if (reading.startingRecording) return startingActivity(now);
    if (appState == AppState::idle || appState == AppState::needsPermissions) return std::nullopt;
    std::string stage(caseName(appState));
    std::string status = stage;
    // AppState::processing gives the stage "processing" and the status "Processing". The cast to
    // unsigned char is needed because toupper is undefined for negative values.
    status.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(status.front())));
    return CurrentActivity{std::string(CurrentActivity::runtimeJobID), status, stage, now, 0};
}

void DashboardActivitySection::assign(std::optional<CurrentActivity> activity, AppStateReading appState,
                                      bool microphonePaused, std::chrono::system_clock::time_point at,
                                      std::uint64_t startRequestsRead) {
    // A reading begun before the user's last Record knows nothing of that start yet.
    if (startRequestsRead < startRequests_ && !(activity && activity->isRecording())) {
        // With startRequests_ at 3, a reading that carries 2 is treated as still starting, and its
        // failure is dropped as belonging to an earlier start. A recording activity is exempt, and
        // an unfinished job stays shown.
        appState.startingRecording = true;
        appState.startFailure.reset();
        if (!activity || activity->isRuntime()) activity = startingActivity(at);
    }
    // Either source is enough, and the flags below depend on it: pause and lost audio have a
    // meaning only while something records.
    const bool recording = (activity && activity->isRecording()) || appState.state == AppState::recording;
    // A pending stop lasts through readings that still show the recording and ends with the first
    // that does not.
    if (!recording) isStoppingRecording_ = false;
    isMicrophonePaused_ = recording && microphonePaused;
    // Once a job records, the start is over whatever was read before it.
    isStartingRecording_ = appState.startingRecording && !recording;
    // The reason stands beside the error it left, or beside a meeting processed meanwhile, which
    // stays shown as processing.
    const bool showsTheFailure = activity && !activity->isRecording() && !activity->isStarting();
    // With no activity, a recording or a start under way, the reason is cleared, so it does not
    // outlive the state it explains.
    startFailure_ = showsTheFailure ? std::move(appState.startFailure) : std::nullopt;
    currentActivity_ = std::move(activity);
    appState_ = appState.state;
    requiredDeviceMissing_ = appState.requiredDeviceMissing;
    microphoneWithoutAudio_ = recording && appState.microphoneWithoutAudio;
    systemAudioWithoutAudio_ = recording && appState.systemAudioWithoutAudio;
    // No changed() is emitted here, so announcing the new values is left to the caller.
    lastRefreshAt_ = at;
}

}  // namespace corvane
