#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/common/Clock.hpp"
#include "core/permissions/PermissionPlatform.hpp"

namespace corvane {

// The current status of the microphone, screen-recording (system audio) and notification
// permissions in one small vocabulary, and when each was last looked at. Thread-safe; the
// system is asked without the lock held, so slow answers do not hold up other callers.
class PermissionService {
  public:
    enum class PermissionKind { microphone, screenRecording, notifications, calendar };
    static constexpr std::array allKinds{PermissionKind::microphone, PermissionKind::screenRecording,
                                         PermissionKind::notifications, PermissionKind::calendar};

    enum class PermissionStatus { granted, denied, notDetermined };

    explicit PermissionService(std::shared_ptr<PermissionPlatform> platform = makeDefaultPlatform(),
                               std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    virtual ~PermissionService() = default;
    PermissionService(const PermissionService&) = delete;
    PermissionService& operator=(const PermissionService&) = delete;

    // Never asks the user.
    virtual PermissionStatus check(PermissionKind kind);
    // Looks again: the desktop has no prompt for these permissions.
    virtual PermissionStatus request(PermissionKind kind);
    // The checks after this ask the system afresh, not an answer it gave a moment ago.
    void forgetAnswers() {
        if (platform_) platform_->forgetAnswers();
    }
    std::optional<std::chrono::system_clock::time_point> lastCheckedAt(PermissionKind kind) const;
    // Called, on the checking thread and without the lock, when a look at the microphone or
    // screen recording finds another status than the look before it (the first is no change):
    // what the application shows follows the devices as they come and go.
    void setRequiredPermissionChangeHandler(std::function<void()> handler);

    // The mapping tables from the platform's values.
    static PermissionStatus statusForCaptureAuthorization(int platformValue);
    static PermissionStatus statusForNotificationAuthorization(int platformValue);

    static std::shared_ptr<PermissionPlatform> makeDefaultPlatform();

  private:
    PermissionStatus recordCheck(PermissionKind kind, PermissionStatus status);

    const std::shared_ptr<PermissionPlatform> platform_;
    const std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    std::map<PermissionKind, std::chrono::system_clock::time_point> lastCheckedAtByKind_;
    std::map<PermissionKind, PermissionStatus> lastStatusByKind_;
    std::function<void()> requiredPermissionChanged_;
};

std::string_view rawValue(PermissionService::PermissionStatus status);
// Exactly "granted", "denied" or "notDetermined"; any other text gives none.
std::optional<PermissionService::PermissionStatus> permissionStatusFromRawValue(std::string_view text);

}  // namespace corvane
