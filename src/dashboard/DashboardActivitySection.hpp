#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/lifecycle/AppState.hpp"
#include "dashboard/AppStateReading.hpp"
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
    // Why the user's last start failed, while the activity shown is the error it left or a
    // meeting processed meanwhile.
    const std::optional<std::string>& startFailure() const { return startFailure_; }
    // A start is under way and nothing records yet: no job of its own is shown.
    bool isStartingRecording() const { return isStartingRecording_; }
    // What stands in the activity's status where the toolbar shows it (and the Status pane, for
    // the application's own activity): why the last start failed, or, beside a meeting
    // processed, that a start is under way.
    std::optional<std::string> statusNote() const;
    // The services' last look found a required device missing (AppStateReading).
    bool requiredDeviceMissing() const { return requiredDeviceMissing_; }
    // Tracks of the recording shown without their audio for now (AppStateReading).
    bool microphoneWithoutAudio() const { return microphoneWithoutAudio_; }
    bool systemAudioWithoutAudio() const { return systemAudioWithoutAudio_; }
    bool isStoppingRecording() const { return isStoppingRecording_; }
    bool isMicrophonePaused() const { return isMicrophonePaused_; }
    const std::optional<std::chrono::system_clock::time_point>& lastRefreshAt() const {
        return lastRefreshAt_;
    }
    // Recording while the current activity is a recording, else the last state read.
    AppState effectiveAppState() const;

    // Shows the start at once; the refreshes tell how it goes from there.
    void startRecording();
    // How many starts the user has asked for here: a refresh notes it when it begins.
    std::uint64_t startRequests() const { return startRequests_; }
    // Only while recording and no stop is pending.
    void stopRecording();
    void forceStopRecording();
    void toggleMicrophonePause();

    // The job shown as running: unfinished jobs, recordings first, then the latest update; with
    // none, a start under way, or else the application's own state.
    static std::optional<CurrentActivity> currentActivity(const std::vector<Job>& jobs,
                                                          const AppStateReading& appState,
                                                          std::chrono::system_clock::time_point now);

    // A refresh's reading, assigned without announcing it: the refresh announces every section
    // once all of them hold what it read. `startRequestsRead`: startRequests() when it began.
    void assign(std::optional<CurrentActivity> activity, AppStateReading appState, bool microphonePaused,
                std::chrono::system_clock::time_point at, std::uint64_t startRequestsRead);
    void setLastRefreshAt(std::chrono::system_clock::time_point at) { lastRefreshAt_ = at; }

  private:
    static CurrentActivity startingActivity(std::chrono::system_clock::time_point now);

    std::optional<CurrentActivity> currentActivity_;
    std::uint64_t startRequests_ = 0;
    AppState appState_ = AppState::idle;
    std::optional<std::string> startFailure_;
    bool isStartingRecording_ = false;
    bool requiredDeviceMissing_ = false;
    bool microphoneWithoutAudio_ = false;
    bool systemAudioWithoutAudio_ = false;
    bool isStoppingRecording_ = false;
    bool isMicrophonePaused_ = false;
    std::optional<std::chrono::system_clock::time_point> lastRefreshAt_;
};

}  // namespace corvane
