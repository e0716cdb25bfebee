#pragma once
#include <optional>
#include <string>

#include "core/lifecycle/AppState.hpp"

namespace corvane {

// The application's state as the dashboard reads it, with what the last start left, taken in one
// reading so that they agree.
struct AppStateReading {
    AppState state = AppState::idle;
    // A start is under way and its recorder has not started: nothing records yet.
    bool startingRecording = false;
    // Why the last start failed, in the user's language, while that failure stands.
    std::optional<std::string> startFailure;
    // The services' last look at the required devices found one missing; read with the failure,
    // which a device's return ends in the same decision.
    bool requiredDeviceMissing = false;
    // Tracks of the running recording without their audio for now, while their devices stay.
    bool microphoneWithoutAudio = false;
    bool systemAudioWithoutAudio = false;

    AppStateReading() = default;
    // A state alone: no start under way, none failed.
    AppStateReading(AppState state) : state(state) {}  // NOLINT(google-explicit-constructor)
};

}  // namespace corvane
