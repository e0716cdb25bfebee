#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/lifecycle/AppState.hpp"

namespace corvane {

// The state the application shows, decided in one place from what different threads learn: the
// state the services last reported, why the last start failed, and whether a device that
// recording needs (the microphone, the system audio) is missing. Every change is decided and
// numbered under one lock, so the shell, which stores the newest number, ends on the decision
// made last, and no thread decides on a state another thread is about to replace.
class ShownAppState {
  public:
    struct Decision {
        AppState state = AppState::idle;
        // Later decisions have higher numbers; the shell keeps the highest it was given.
        std::uint64_t sequence = 0;
    };
    // The shown state with why the last start failed, read together.
    struct Snapshot {
        AppState state = AppState::idle;
        std::optional<std::string> startFailure;
    };

    // What a service reports (recording, processing, idle, an error of a recording or a job);
    // it replaces any start failure.
    Decision report(AppState state);
    // A start failed: the error, with its reason, until a service reports a state of its own or
    // the required devices come back.
    Decision failStart(std::string reason);
    // A look at the required devices: a missing one turns idle into needsPermissions; all back
    // turns needsPermissions, and the error of a failed start, to idle. Recording, processing
    // and other errors stay as they are.
    Decision followRequiredPermissions(bool missing);
    // The state as it stands, numbered afresh: for a change the shell shows beside it (the
    // microphone paused, the auto-stop turned off).
    Decision current();

    Snapshot snapshot() const;

  private:
    // Both under the lock.
    AppState shown() const;
    Decision decide();

    mutable std::mutex mutex_;
    AppState reported_ = AppState::idle;
    std::optional<std::string> startFailure_;
    bool permissionsMissing_ = false;
    std::uint64_t sequence_ = 0;
};

}  // namespace corvane
