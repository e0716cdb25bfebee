/*
 * Maps the platform's raw answers about each permission to one of three statuses and remembers,
 * per kind, the latest status and when it was recorded. Checks and requests both put their
 * question to the platform first and then pass the result through recordCheck, which stores it and
 * reports a change of a required permission to the registered handler. The mutex guards the stored
 * results and the handler; it is held neither while the platform is asked nor while the handler
 * runs.
 */
#include "core/permissions/PermissionService.hpp"

#include "core/common/Error.hpp"
#include "core/permissions/LinuxPermissionPlatform.hpp"

namespace corvane {
namespace {

using Status = PermissionService::PermissionStatus;

// Read in both directions, so each status needs one row and each name must be unique.
constexpr std::pair<Status, std::string_view> kStatusNames[] = {
    {Status::granted, "granted"}, {Status::denied, "denied"}, {Status::notDetermined, "notDetermined"}};

}  // namespace

std::string_view rawValue(Status status) {
    for (const auto& [value, name] : kStatusNames)
        if (value == status) return name;
    return {};
}

// The match is exact and case-sensitive: "granted" is found, "Granted" gives none.
std::optional<Status> permissionStatusFromRawValue(std::string_view text) {
    for (const auto& [value, name] : kStatusNames)
        if (name == text) return value;
    return std::nullopt;
}

PermissionService::PermissionService(std::shared_ptr<PermissionPlatform> platform,
                                     std::shared_ptr<const Clock> clock)
    : platform_(std::move(platform)), clock_(std::move(clock)) {}

std::shared_ptr<PermissionPlatform> PermissionService::makeDefaultPlatform() {
    return std::make_shared<LinuxPermissionPlatform>();
}

// Restricted and denied both read as denied, so an audio server that does not answer (restricted
// on Linux) looks the same as a missing microphone. A value outside the enumeration, such as 7,
// reads as not determined.
Status PermissionService::statusForCaptureAuthorization(int platformValue) {
    switch (platformValue) {
        case PermissionPlatform::captureNotDetermined:
            return Status::notDetermined;
        case PermissionPlatform::captureRestricted:
            return Status::denied;
        case PermissionPlatform::captureDenied:
            return Status::denied;
        case PermissionPlatform::captureAuthorized:
            return Status::granted;
        default:
            return Status::notDetermined;
    }
}

// The numbers differ from the capture ones: 2 is authorized here but denied there, so the two
// mappings cannot stand in for each other.
Status PermissionService::statusForNotificationAuthorization(int platformValue) {
    switch (platformValue) {
        case PermissionPlatform::notificationsNotDetermined:
            return Status::notDetermined;
        case PermissionPlatform::notificationsDenied:
            return Status::denied;
        case PermissionPlatform::notificationsAuthorized:
        case PermissionPlatform::notificationsProvisional:
        case PermissionPlatform::notificationsEphemeral:
            return Status::granted;
        default:
            return Status::notDetermined;
    }
}

Status PermissionService::recordCheck(PermissionKind kind, Status status) {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        lastCheckedAtByKind_[kind] = clock_->now();
        // Inserts only when the kind has no entry yet, so the first result is never a change. For
        // the microphone, granted, granted, denied calls the handler once, at the third result.
        const auto [previous, first] = lastStatusByKind_.try_emplace(kind, status);
        const bool required = kind == PermissionKind::microphone || kind == PermissionKind::screenRecording;
        if (!first && previous->second != status && required) changed = requiredPermissionChanged_;
        previous->second = status;
    }
    // Called on a copy after the lock is released, so the handler may call back into this service
    // without deadlock. A handler replaced meanwhile can still run this once.
    if (changed) changed();
    return status;
}

void PermissionService::setRequiredPermissionChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    requiredPermissionChanged_ = std::move(handler);
}

Status PermissionService::check(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::microphone:
            return recordCheck(kind,
                               statusForCaptureAuthorization(platform_->captureDeviceAuthorizationStatus()));
        case PermissionKind::screenRecording:
            return recordCheck(kind,
                               platform_->preflightScreenCaptureAccess() ? Status::granted : Status::denied);
        case PermissionKind::notifications:
            return recordCheck(
                kind, statusForNotificationAuthorization(platform_->notificationAuthorizationStatus()));
        case PermissionKind::calendar:
            break;
    }
    return recordCheck(kind, Status::notDetermined);
}

Status PermissionService::request(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::microphone:
            return recordCheck(kind,
                               platform_->requestCaptureDeviceAccess() ? Status::granted : Status::denied);
        case PermissionKind::screenRecording: {
            // The request is made only when the preflight says no; a yes there may come from the
            // platform's recent answer.
            const bool allowed =
                platform_->preflightScreenCaptureAccess() || platform_->requestScreenCaptureAccess();
            return recordCheck(kind, allowed ? Status::granted : Status::denied);
        }
        case PermissionKind::notifications: {
            bool allowed = false;
            try {
                allowed = platform_->requestNotificationAuthorization();
            } catch (const std::exception&) {
                // A failed request reads as a refusal; nothing is logged.
            }
            return recordCheck(kind, allowed ? Status::granted : Status::denied);
        }
        case PermissionKind::calendar:
            break;
    }
    return recordCheck(kind, Status::notDetermined);
}

// None until the kind was first checked or requested; an unchanged status still renews the time.
std::optional<std::chrono::system_clock::time_point> PermissionService::lastCheckedAt(
    PermissionKind kind) const {
    std::lock_guard lock(mutex_);
    if (const auto it = lastCheckedAtByKind_.find(kind); it != lastCheckedAtByKind_.end()) return it->second;
    return std::nullopt;
}

}  // namespace corvane
