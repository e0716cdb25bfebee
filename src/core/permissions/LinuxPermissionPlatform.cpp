#include "core/permissions/LinuxPermissionPlatform.hpp"

namespace corvane {
namespace {

constexpr const char* kNotificationServer = "org.freedesktop.Notifications";

}  // namespace

LinuxPermissionPlatform::LinuxPermissionPlatform(std::chrono::milliseconds maximumAge)
    : maximumAge_(maximumAge) {}

template <typename Value, typename Ask>
Value LinuxPermissionPlatform::cached(Answer<Value>& answer, bool fresh, Ask ask) {
    const auto called = std::chrono::steady_clock::now();
    std::lock_guard lock(answer.mutex);
    // An answer asked for after this call began is fresh enough even for a request.
    const bool usable =
        answer.value &&
        (fresh ? answer.askedAt >= called : std::chrono::steady_clock::now() - answer.askedAt < maximumAge_);
    if (usable) return *answer.value;
    answer.askedAt = std::chrono::steady_clock::now();
    answer.value = ask();
    return *answer.value;
}

AudioServerDefaults LinuxPermissionPlatform::audioServer(bool fresh) {
    return cached(audioServer_, fresh, [this, fresh] {
        return audioServerConnection_.queryDefaults(std::chrono::seconds(3), fresh);
    });
}

int LinuxPermissionPlatform::notificationStatus(bool fresh) {
    return cached(notifications_, fresh, [this]() -> int {
        // Connecting costs the bus and this process a handshake each time, asking one round trip.
        // A kept connection that fails (the bus restarted) is replaced once before the answer is no.
        for (bool kept = notificationBus_.has_value();; kept = false) {
            try {
                if (!notificationBus_) notificationBus_ = SessionBus::connect();
                // Many desktops start their notification server on demand: the first notification
                // sent to its name starts it, so a server the bus can start is as good as a running one.
                if (notificationBus_->nameHasOwner(kNotificationServer) ||
                    notificationBus_->isActivatable(kNotificationServer))
                    return notificationsAuthorized;
                return notificationsDenied;
            } catch (const SessionBusError&) {
                notificationBus_.reset();
                if (!kept) return notificationsDenied;
            }
        }
    });
}

int LinuxPermissionPlatform::captureDeviceAuthorizationStatus() {
    const auto audio = audioServer(false);
    if (!audio.serverAnswered) return captureRestricted;
    return audio.defaultSource ? captureAuthorized : captureDenied;
}

bool LinuxPermissionPlatform::requestCaptureDeviceAccess() {
    const auto audio = audioServer(true);
    return audio.serverAnswered && audio.defaultSource;
}

bool LinuxPermissionPlatform::preflightScreenCaptureAccess() {
    return audioServer(false).defaultSinkMonitor.has_value();
}

bool LinuxPermissionPlatform::requestScreenCaptureAccess() {
    return audioServer(true).defaultSinkMonitor.has_value();
}

int LinuxPermissionPlatform::notificationAuthorizationStatus() {
    return notificationStatus(false);
}

bool LinuxPermissionPlatform::requestNotificationAuthorization() {
    const auto bus = SessionBus::connect();
    bool started = bus.nameHasOwner(kNotificationServer);
    if (!started && bus.isActivatable(kNotificationServer)) {
        bus.startServiceByName(kNotificationServer);
        started = bus.nameHasOwner(kNotificationServer);
    }
    // What the request found is the newest answer for the checks that follow.
    notificationStatus(true);
    return started;
}

void LinuxPermissionPlatform::forgetAnswers() {
    {
        std::lock_guard lock(audioServer_.mutex);
        audioServer_.value.reset();
        audioServerConnection_.forgetAnswer();
    }
    std::lock_guard lock(notifications_.mutex);
    notifications_.value.reset();
}

}  // namespace corvane
