#include "core/permissions/LinuxPermissionPlatform.hpp"

#include "core/common/SessionBus.hpp"
#include "core/permissions/AudioServerQuery.hpp"

namespace corvane {
namespace {

constexpr const char* kNotificationServer = "org.freedesktop.Notifications";

}  // namespace

int LinuxPermissionPlatform::captureDeviceAuthorizationStatus() {
    const auto audio = queryAudioServerDefaults();
    if (!audio.serverAnswered) return captureRestricted;
    return audio.defaultSource ? captureAuthorized : captureDenied;
}

bool LinuxPermissionPlatform::requestCaptureDeviceAccess() {
    return captureDeviceAuthorizationStatus() == captureAuthorized;
}

bool LinuxPermissionPlatform::preflightScreenCaptureAccess() {
    return queryAudioServerDefaults().defaultSinkMonitor.has_value();
}

bool LinuxPermissionPlatform::requestScreenCaptureAccess() {
    return preflightScreenCaptureAccess();
}

int LinuxPermissionPlatform::notificationAuthorizationStatus() {
    try {
        const auto bus = SessionBus::connect();
        // Many desktops start their notification server on demand: the first notification
        // sent to its name starts it, so a server the bus can start is as good as a running one.
        if (bus.nameHasOwner(kNotificationServer) || bus.isActivatable(kNotificationServer))
            return notificationsAuthorized;
        return notificationsDenied;
    } catch (const SessionBusError&) {
        return notificationsDenied;
    }
}

bool LinuxPermissionPlatform::requestNotificationAuthorization() {
    const auto bus = SessionBus::connect();
    if (bus.nameHasOwner(kNotificationServer)) return true;
    if (!bus.isActivatable(kNotificationServer)) return false;
    bus.startServiceByName(kNotificationServer);
    return bus.nameHasOwner(kNotificationServer);
}

}  // namespace corvane
