#pragma once

namespace corvane {

// The system's answers about the three permissions, in the platform's own values, which
// PermissionService maps to its statuses. On Linux there is no per-application grant:
// LinuxPermissionPlatform answers from what the audio server and the session bus offer.
class PermissionPlatform {
  public:
    // Capture-device authorization: 0 not determined, 1 restricted, 2 denied, 3 authorized.
    enum CaptureAuthorization : int {
        captureNotDetermined = 0,
        captureRestricted,
        captureDenied,
        captureAuthorized
    };
    // Notification authorization: 0 not determined, 1 denied, 2 authorized, 3 provisional,
    // 4 ephemeral.
    enum NotificationAuthorization : int {
        notificationsNotDetermined = 0,
        notificationsDenied,
        notificationsAuthorized,
        notificationsProvisional,
        notificationsEphemeral
    };

    virtual ~PermissionPlatform() = default;

    virtual int captureDeviceAuthorizationStatus() = 0;
    virtual bool requestCaptureDeviceAccess() = 0;
    virtual bool preflightScreenCaptureAccess() = 0;
    virtual bool requestScreenCaptureAccess() = 0;
    virtual int notificationAuthorizationStatus() = 0;
    // Throws a CorvaneError when the system fails to answer.
    virtual bool requestNotificationAuthorization() = 0;
    // A platform that keeps its answers for a while gives up those it has: the next look asks.
    virtual void forgetAnswers() {}
};

}  // namespace corvane
