#pragma once
#include <chrono>
#include <mutex>
#include <optional>

#include "core/common/SessionBus.hpp"
#include "core/permissions/AudioServerQuery.hpp"
#include "core/permissions/PermissionPlatform.hpp"

namespace corvane {

// Linux grants no per-application access to the microphone, the system audio or
// notifications, so each permission reads as granted when the thing it guards is there:
// the microphone when the audio server answers and its default source is an input (a sink's
// monitor is not: the recorder refuses it, see isMicrophoneSource), screen recording
// (the system audio) when the default sink has a monitor source, notifications when a
// notification server owns org.freedesktop.Notifications on the session bus or the bus can
// start one on demand (the first notification sent starts it). A request looks again (and
// starts such a server); there is no prompt.
//
// The audio server and the bus are each asked over one kept connection (a connection that
// fails is made anew once): the dashboard looks at every refresh. The local API asks on every
// status request: an answer serves the checks of the next `maximumAge` (one caller asks while
// the others wait for its answer), and the request operations, and the checks after
// forgetAnswers(), ask afresh.
class LinuxPermissionPlatform final : public PermissionPlatform {
  public:
    explicit LinuxPermissionPlatform(std::chrono::milliseconds maximumAge = std::chrono::seconds(1));

    int captureDeviceAuthorizationStatus() override;
    bool requestCaptureDeviceAccess() override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    int notificationAuthorizationStatus() override;
    bool requestNotificationAuthorization() override;
    void forgetAnswers() override;

  private:
    template <typename Value>
    struct Answer {
        std::mutex mutex;  // held while asking
        std::optional<Value> value;
        std::chrono::steady_clock::time_point askedAt;
    };
    template <typename Value, typename Ask>
    Value cached(Answer<Value>& answer, bool fresh, Ask ask);
    AudioServerDefaults audioServer(bool fresh);
    int notificationStatus(bool fresh);

    const std::chrono::milliseconds maximumAge_;
    Answer<AudioServerDefaults> audioServer_;
    AudioServerConnection audioServerConnection_;  // used under audioServer_.mutex
    Answer<int> notifications_;
    std::optional<SessionBus> notificationBus_;  // used under notifications_.mutex
};

}  // namespace corvane
