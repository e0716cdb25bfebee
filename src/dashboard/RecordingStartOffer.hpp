#pragma once

#include "core/lifecycle/AppState.hpp"

namespace corvane {

// Whether Record is offered, by the window's toolbar and by the tray alike: not while a recording
// runs or is starting (a second start would be refused), nor while a device it needs is missing,
// whatever else runs meanwhile (a meeting processed, say).
constexpr bool offersRecordingStart(AppState shown, bool requiredDeviceMissing, bool startingRecording) {
    return shown != AppState::recording && !requiredDeviceMissing && !startingRecording;
}

}  // namespace corvane
