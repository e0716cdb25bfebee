#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/lifecycle/AppState.hpp"
#include "dashboard/CurrentActivity.hpp"
#include "dashboard/DashboardSection.hpp"

namespace corvane {

struct Job;

// What runs now: the current activity, the application state, the recording's stop and
// microphone pause, and when the dashboard last looked; the recording buttons act on it.
class DashboardActivitySection : public DashboardSection {
    Q_OBJECT

  public:
    using DashboardSection::DashboardSection;

    const std::optional<CurrentActivity>& currentActivity() const { return currentActivity_; }
    AppState appState() const { return appState_; }
    // Why the user's last start failed, while the activity shown is the error it left.
    const std::optional<std::string>& startFailure() const { return startFailure_; }
    bool isStoppingRecording() const { return isStoppingRecording_; }
    bool isMicrophonePaused() const { return isMicrophonePaused_; }
    const std::optional<std::chrono::system_clock::time_point>& lastRefreshAt() const {
        return lastRefreshAt_;
    }
    // Recording while the current activity is a recording, else the last state read.
    AppState effectiveAppState() const;

    void startRecording();
    // Only while recording and no stop is pending.
    void stopRecording();
    void forceStopRecording();
    void toggleMicrophonePause();

    // The job shown as running: unfinished jobs, recordings first, then the latest update.
    static std::optional<CurrentActivity> currentActivity(const std::vector<Job>& jobs, AppState appState,
                                                          std::chrono::system_clock::time_point now);

    // A refresh's reading, assigned without announcing it: the refresh announces every section
    // once all of them hold what it read.
    void assign(std::optional<CurrentActivity> activity, AppState appState, bool microphonePaused,
                std::chrono::system_clock::time_point at,
                std::optional<std::string> startFailure = std::nullopt);
    void setLastRefreshAt(std::chrono::system_clock::time_point at) { lastRefreshAt_ = at; }

  private:
    std::optional<CurrentActivity> currentActivity_;
    AppState appState_ = AppState::idle;
    std::optional<std::string> startFailure_;
    bool isStoppingRecording_ = false;
    bool isMicrophonePaused_ = false;
    std::optional<std::chrono::system_clock::time_point> lastRefreshAt_;
};

}  // namespace corvane
