#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/SetAsideFiles.hpp"
#include "core/notifications/InAppNotificationItem.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"

namespace corvane {

class AppSettingsStoreProtocol;
class InAppNotificationStore;
class LoggingService;

// The one way the system tells the user about an event: every notification becomes an
// entry of the in-app list, and also a desktop notification when the settings allow its
// category and the notification permission is granted. Never fails towards its caller: a
// failed desktop delivery is only logged.
//
// Thread-safe. It keeps no changing state; the in-app list does its duplicate check and
// insertion in one step.
class NotificationService {
  public:
    enum class Category {
        recordingStarted,
        recordingStopped,
        preEnd,
        summaryReady,
        autoSkipped,
        recordingInterrupted,
        windowObserver
    };
    static constexpr std::int64_t defaultPreEndLeadSeconds = 120;

    using PermissionFunction = std::function<PermissionService::PermissionStatus()>;
    // Shows one desktop notification; throws on failure.
    using DeliverFunction = std::function<void(const std::string& title, const std::string& body)>;
    using InAppCallback = std::function<void(const InAppNotificationItem&)>;

    // An empty function takes the default: the permission service's check or request of the
    // notification permission, the desktop's notification server, nothing.
    struct Hooks {
        PermissionFunction checkPermissionStatus;
        PermissionFunction requestPermissionStatus;
        DeliverFunction deliver;
        InAppCallback didDeliverInAppNotification;
    };

    NotificationService(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                        std::shared_ptr<InAppNotificationStore> inAppNotificationStore,
                        std::shared_ptr<PermissionService> permissionService,
                        std::shared_ptr<LoggingService> loggingService, Hooks hooks = {});
    virtual ~NotificationService() = default;
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Asks for the permission only while it is not determined.
    virtual PermissionService::PermissionStatus requestAuthorizationIfNeeded();
    virtual void notifyRecordingStarted();
    // The body names the lead time before the automatic stop.
    virtual void notifyPreEndWarning(std::int64_t leadSeconds = defaultPreEndLeadSeconds);
    virtual void notifyRecordingStopped();
    virtual void notifyBriefReady();
    virtual void notifyAutoSkippedBecauseUserAbsent();
    // The in-app entry only, under any category text; never a desktop notification.
    virtual void publishInternal(const std::string& category, const std::string& title,
                                 const std::string& body);
    virtual void notify(Category category, const std::string& title, const std::string& body);
    // A file that could not be read was moved aside: an in-app entry and, with the permission,
    // a desktop notification whatever the categories (the settings behind them are the
    // defaults now), naming the copy and what to do.
    virtual void notifyFileSetAside(const SetAsideFile& file);
    static std::pair<std::string, std::string> setAsideFileTexts(const SetAsideFile& file);
    // The settings file became unreadable (which settings stay in force) or readable again (and
    // which meetings were processed on the defaults meanwhile): told as a set-aside file is,
    // whatever the categories, since the settings that name them may be the defaults now. Each
    // replaces the in-app entry of the state before, so the list holds the state that lasts.
    // True when the entry replaced was still unread.
    virtual bool notifySettingsFileReadState(const std::optional<SettingsFileReadProblem>& problem,
                                             const std::vector<std::string>& meetingsOnDefaults = {});
    // The entry that the file reads again, rewritten in place to name only these meetings (the
    // others have their summary now); told nowhere else.
    virtual void reviseSettingsFileReadableNotice(const std::vector<std::string>& meetingsOnDefaults);
    static constexpr std::string_view settingsUnreadableCategory = "settings_unreadable";
    static constexpr std::string_view settingsReadableCategory = "settings_readable";

    // "Recording will stop in N minutes" (seconds below one minute), in the interface language.
    static std::string preEndWarningBody(std::int64_t leadSeconds);
    // The bodies of the notices that say the same each time, in the interface language.
    enum class FixedNotice { recordingStarted, recordingStopped, briefReady, autoSkipped };
    static std::string fixedText(FixedNotice notice);
    // The default delivery: the desktop's notification server.
    static void deliverSystemNotification(const std::string& title, const std::string& body);

  private:
    // The desktop notification, with the permission alone.
    void deliverWhateverTheCategories(const std::string& category, const std::string& title,
                                      const std::string& body);
    void notifyWhateverTheCategories(const std::string& category, const std::string& title,
                                     const std::string& body);
    void publishInAppNotification(const std::string& category, const std::string& title,
                                  const std::string& body);

    const std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    const std::shared_ptr<InAppNotificationStore> inAppNotificationStore_;
    const std::shared_ptr<LoggingService> loggingService_;
    const PermissionFunction checkPermissionStatus_;
    const PermissionFunction requestPermissionStatus_;
    const DeliverFunction deliver_;
    const InAppCallback didDeliverInAppNotification_;
};

std::string_view rawValue(NotificationService::Category category);
// Exactly one of the seven raw values; any other text gives none.
std::optional<NotificationService::Category> notificationCategoryFromRawValue(std::string_view text);

}  // namespace corvane
