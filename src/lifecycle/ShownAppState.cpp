/*
 * The displayed state is reduced here from two separately kept tracks, the recording and the
 * processing, plus a flag for missing devices. Reports change the tracks or the flag under the
 * mutex, then decide() derives the state and numbers it; snapshot() reads the same state without
 * using up a number. The private helpers expect the mutex to be held already, and since it is not
 * recursive they must not call the public methods.
 */
#include "lifecycle/ShownAppState.hpp"

#include <utility>

namespace corvane {

ShownAppState::Decision ShownAppState::reportRecording(AppState state, bool recorderStarted) {
    const std::lock_guard lock(mutex_);
    // Cleared for every report, so an error that arrives here carries no reason; only failStart()
    // stores one.
    startFailure_.reset();
    switch (state) {
        case AppState::recording:
            recording_ = recorderStarted ? Recording::recording : Recording::starting;
            // A new recording is newer news than a meeting that failed before it.
            if (processing_ == AppState::error) processing_ = AppState::idle;
            break;
        case AppState::error:
            recording_ = Recording::error;
            break;
        // The recording track is left alone, so a running recording stays shown over the
        // processing.
        case AppState::processing:
            processing_ = AppState::processing;
            break;
        case AppState::idle:
        case AppState::needsPermissions:
            // Nobody but this class decides that permissions are needed.
            recording_ = Recording::none;
            if (processing_ == AppState::error) processing_ = AppState::idle;
            break;
    }
    return decide();
}

ShownAppState::Decision ShownAppState::reportProcessing(AppState state, bool recorderRunning,
                                                        const std::function<bool()>& otherJobsUnfinished) {
    const std::lock_guard lock(mutex_);
    return endOrKeepProcessing(state, recorderRunning, otherJobsUnfinished);
}

ShownAppState::Decision ShownAppState::endCountedProcessing(
    bool recorderRunning, const std::function<bool()>& otherJobsUnfinished) {
    const std::lock_guard lock(mutex_);
    // A job that reported its end left idle or error here; ending a second time with idle would
    // wipe out that error.
    if (processing_ != AppState::processing) return decide();
    return endOrKeepProcessing(AppState::idle, recorderRunning, otherJobsUnfinished);
}

ShownAppState::Decision ShownAppState::endOrKeepProcessing(AppState state, bool recorderRunning,
                                                           const std::function<bool()>& otherJobsUnfinished) {
    // A stop reports nothing of its own: the recording is over once its meeting is handed on.
    if (!recorderRunning && recording_ == Recording::recording) recording_ = Recording::none;
    // The callback runs with the mutex held, so calling back into this object from it would
    // deadlock.
    if (state != AppState::processing && otherJobsUnfinished && otherJobsUnfinished()) {
        processingFailed_ = processingFailed_ || state == AppState::error;
        state = AppState::processing;
    } else if (state != AppState::processing) {
        // If job A fails while B is unfinished, the flag is set and processing stays shown. When B
        // then ends with idle, exchange() returns true and clears the flag, and the error is
        // shown.
        if (std::exchange(processingFailed_, false)) state = AppState::error;
    }
    processing_ = state == AppState::processing || state == AppState::error ? state : AppState::idle;
    // The branch above may have turned the state back to processing, so a recording error is
    // dropped only once the last job has ended.
    if (state != AppState::processing && recording_ == Recording::error) {
        recording_ = Recording::none;
        startFailure_.reset();
    }
    return decide();
}

ShownAppState::Decision ShownAppState::failStart(std::string reason) {
    const std::lock_guard lock(mutex_);
    recording_ = Recording::error;
    startFailure_ = std::move(reason);
    return decide();
}

ShownAppState::Decision ShownAppState::followRequiredPermissions(bool missing, bool microphoneMissing) {
    const std::lock_guard lock(mutex_);
    // Worked out before the old flag is overwritten. Below, an error without a stored reason
    // stays, as it did not come from failStart().
    const bool cameBack = permissionsMissing_ && !missing;
    permissionsMissing_ = missing;
    microphoneMissing_ = missing && microphoneMissing;
    // A start refused for want of a device is over once the devices are there.
    if (cameBack && startFailure_) {
        startFailure_.reset();
        recording_ = Recording::none;
    }
    return decide();
}

ShownAppState::Decision ShownAppState::current() {
    const std::lock_guard lock(mutex_);
    return decide();
}

ShownAppState::Snapshot ShownAppState::snapshot() const {
    const std::lock_guard lock(mutex_);
    return {shown(), startFailure_, recording_ == Recording::starting, permissionsMissing_,
            microphoneMissing_};
}

// The order of the tests is the precedence: a running recording, then processing, then an error of
// either track, and missing devices only when none of these holds.
AppState ShownAppState::shown() const {
    if (recording_ == Recording::recording) return AppState::recording;
    if (processing_ == AppState::processing) return AppState::processing;
    if (recording_ == Recording::error || processing_ == AppState::error) return AppState::error;
    return permissionsMissing_ ? AppState::needsPermissions : AppState::idle;
}

ShownAppState::Decision ShownAppState::decide() {
    // Incremented before use, so the first decision gets 1, above the default 0 of an empty
    // Decision.
    return {shown(), ++sequence_};
}

}  // namespace corvane
