#pragma once
#include "core/permissions/PermissionPlatform.hpp"

namespace corvane {

// Linux grants no per-application access to the microphone, the system audio or
// notifications, so each permission reads as granted when the thing it guards is there:
// the microphone when the audio server answers and has a default source, screen recording
// (the system audio) when the default sink has a monitor source, notifications when a
// notification server owns org.freedesktop.Notifications on the session bus or the bus can
// start one on demand (the first notification sent starts it). A request looks again (and
// starts such a server); there is no prompt.
class LinuxPermissionPlatform final : public PermissionPlatform {
  public:
    int captureDeviceAuthorizationStatus() override;
    bool requestCaptureDeviceAccess() override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    int notificationAuthorizationStatus() override;
    bool requestNotificationAuthorization() override;
};

}  // namespace corvane
