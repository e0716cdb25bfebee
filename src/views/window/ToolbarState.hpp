#pragma once

#include <QString>
#include <optional>

#include "core/lifecycle/AppState.hpp"
#include "dashboard/DashboardPane.hpp"

namespace corvane {

// What the toolbar shows: the window fills it from the navigation state and the view model.
struct ToolbarState {
    DashboardPane selectedPane = DashboardPane::status;
    bool needsPermissionSetup = false;
    // A required permission is missing where a recording would start, while something else runs
    // too (a meeting processed): the subtitle says so beside the state's pill.
    bool lacksPermissionsToRecord = false;
    // What the setup is for: no input device to record the user's voice from (on Linux nothing
    // else keeps the microphone away). Said during a recording too, which goes on without it.
    bool microphoneNotFound = false;
    // Tracks of the recording without their audio for now, while their devices stay (a stream
    // the server stopped feeding): said beside the recording's pill until the audio is back.
    bool microphoneWithoutAudio = false;
    bool systemAudioWithoutAudio = false;
    // The current activity's summary line and duration; absent while no job is active.
    std::optional<QString> activitySummary;
    double activityDuration = 0;
    AppState effectiveAppState = AppState::idle;
    bool canStartRecording = true;
    // A start is under way and nothing records yet.
    bool isStartingRecording = false;
    bool isStoppingRecording = false;
    bool isMicrophonePaused = false;
    bool isRecheckingPermissions = false;
};

}  // namespace corvane
