#pragma once
#include <optional>

#include "core/lifecycle/AppState.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

// What one redraw of the tray icon and its menu shows: the effective state (already
// "recording" while a session exists) and the running recording, if any.
struct MenuBarContext {
    AppState appState = AppState::idle;
    std::optional<RecordingSession> currentSession;
    // What the last look at the required devices found missing (the microphone, the system
    // audio), and whether that is the microphone.
    bool requiredDeviceMissing = false;
    bool microphoneMissing = false;
    // A start is under way and its recorder does not run yet.
    bool startingRecording = false;
    // Tracks of the running recording without their audio for now (a stream the server stopped
    // feeding, say), while the devices stay.
    bool microphoneWithoutAudio = false;
    bool systemAudioWithoutAudio = false;
};

// The receiver of the menu's items: the application delegate.
class MenuActionTarget {
  public:
    virtual ~MenuActionTarget() = default;
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void forceStopCurrentRecording() = 0;
    virtual void toggleMicrophonePause() = 0;
    virtual void disableAutoStopForCurrentMeeting() = 0;
    virtual void openDashboard() = 0;
    virtual void openTodayFolder() = 0;
    virtual void openLogs() = 0;
    virtual void openAbout() = 0;
    virtual void quit() = 0;
};

}  // namespace corvane
