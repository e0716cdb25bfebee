#include "dashboard/DashboardActivitySection.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/storage/Job.hpp"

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
    return "idle";
}

}  // namespace

AppState DashboardActivitySection::effectiveAppState() const {
    if (currentActivity_ && currentActivity_->isRecording()) return AppState::recording;
    return appState_;
}

void DashboardActivitySection::startRecording() {
    if (dependencies_->startRecordingAction) dependencies_->startRecordingAction();
}

void DashboardActivitySection::stopRecording() {
    if (effectiveAppState() != AppState::recording || isStoppingRecording_) return;
    isStoppingRecording_ = true;
    emit changed();
    if (dependencies_->stopRecordingAction) dependencies_->stopRecordingAction();
}

void DashboardActivitySection::forceStopRecording() {
    isStoppingRecording_ = true;
    emit changed();
    if (dependencies_->forceStopRecordingAction) dependencies_->forceStopRecordingAction();
}

void DashboardActivitySection::toggleMicrophonePause() {
    if (dependencies_->toggleMicrophonePauseAction) dependencies_->toggleMicrophonePauseAction();
}

std::optional<CurrentActivity> DashboardActivitySection::currentActivity(
    const std::vector<Job>& jobs, AppState appState, std::chrono::system_clock::time_point now) {
    std::vector<const Job*> unfinished;
    for (const auto& job : jobs) {
        if (!job.isTerminal()) unfinished.push_back(&job);
    }
    std::stable_sort(unfinished.begin(), unfinished.end(), [](const Job* a, const Job* b) {
        const bool aRecording = a->status == JobStatus::recording;
        const bool bRecording = b->status == JobStatus::recording;
        if (aRecording != bRecording) return aRecording;
        return a->updatedAt > b->updatedAt;
    });
    if (!unfinished.empty()) {
        const Job& job = *unfinished.front();
        const auto end = job.completedAt.value_or(now);
        const double seconds = std::chrono::duration<double>(end - job.updatedAt).count();
        return CurrentActivity{job.id, job.status, job.stage, job.updatedAt, std::max(0.0, seconds)};
    }
    if (appState == AppState::idle || appState == AppState::needsPermissions) return std::nullopt;
    std::string stage(caseName(appState));
    std::string status = stage;
    status.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(status.front())));
    return CurrentActivity{std::string(CurrentActivity::runtimeJobID), status, stage, now, 0};
}

void DashboardActivitySection::assign(std::optional<CurrentActivity> activity, AppState appState,
                                      bool microphonePaused, std::chrono::system_clock::time_point at,
                                      std::optional<std::string> startFailure) {
    const bool recording = (activity && activity->isRecording()) || appState == AppState::recording;
    if (!recording) isStoppingRecording_ = false;
    isMicrophonePaused_ = recording && microphonePaused;
    const bool showsTheError = activity && activity->isRuntime() && appState == AppState::error;
    startFailure_ = showsTheError ? std::move(startFailure) : std::nullopt;
    currentActivity_ = std::move(activity);
    appState_ = appState;
    lastRefreshAt_ = at;
}

}  // namespace corvane
