#include "lifecycle/ShownAppState.hpp"

namespace corvane {

ShownAppState::Decision ShownAppState::report(AppState state) {
    const std::lock_guard lock(mutex_);
    // Nobody but this class decides that permissions are needed.
    reported_ = state == AppState::needsPermissions ? AppState::idle : state;
    startFailure_.reset();
    return decide();
}

ShownAppState::Decision ShownAppState::failStart(std::string reason) {
    const std::lock_guard lock(mutex_);
    reported_ = AppState::error;
    startFailure_ = std::move(reason);
    return decide();
}

ShownAppState::Decision ShownAppState::followRequiredPermissions(bool missing) {
    const std::lock_guard lock(mutex_);
    const bool cameBack = permissionsMissing_ && !missing;
    permissionsMissing_ = missing;
    // A start refused for want of a device is over once the devices are there.
    if (cameBack && startFailure_) {
        startFailure_.reset();
        reported_ = AppState::idle;
    }
    return decide();
}

ShownAppState::Decision ShownAppState::current() {
    const std::lock_guard lock(mutex_);
    return decide();
}

ShownAppState::Snapshot ShownAppState::snapshot() const {
    const std::lock_guard lock(mutex_);
    return {shown(), startFailure_};
}

AppState ShownAppState::shown() const {
    return reported_ == AppState::idle && permissionsMissing_ ? AppState::needsPermissions : reported_;
}

ShownAppState::Decision ShownAppState::decide() {
    return {shown(), ++sequence_};
}

}  // namespace corvane
