/*
 * Turns events of the program into entries of the in-app list and, where permitted, desktop
 * notifications. Ordinary notices go through notify(), which publishes in the app first and then
 * consults the settings, their category list and the permission before it calls deliver_. Notices
 * about files go through deliverWhateverTheCategories(), which needs the permission alone.
 * publishInternal() stops at the in-app list. Delivery failures derived from std::exception are
 * logged and do not reach the caller.
 */
#include "core/notifications/NotificationService.hpp"

#include <algorithm>
#include <utility>

#include "core/common/EnumText.hpp"
#include "core/localization/Localized.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/notifications/DesktopNotificationSender.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/settings/SettingsFileReadTexts.hpp"

namespace corvane {
namespace {

using Category = NotificationService::Category;
using Status = PermissionService::PermissionStatus;

// The texts serve twice: as the category of in-app entries and as the names that notify() looks
// for in the settings' notificationCategories. A changed text would no longer match the names
// already in a user's settings.
constexpr enum_text::Table<Category, 7> kCategoryNames{{
    {Category::recordingStarted, "recording_started"},
    {Category::recordingStopped, "recording_stopped"},
    {Category::preEnd, "pre_end"},
    {Category::summaryReady, "summary_ready"},
    {Category::autoSkipped, "auto_skipped"},
    {Category::recordingInterrupted, "recording_interrupted"},
    {Category::windowObserver, "window_observer"},
}};

// The product name, the same in every language.
constexpr const char* kTitle = "Corvane";
constexpr std::string_view kComponent = "Notifications";

}  // namespace

std::string_view rawValue(Category category) {
    return enum_text::toText(kCategoryNames, category);
}

std::optional<Category> notificationCategoryFromRawValue(std::string_view text) {
    return enum_text::fromText(kCategoryNames, text);
}

// Fills the four function members from the hook when one is given and otherwise from a default, so
// the methods can call them without testing for empty. The two permission defaults capture
// permissionService by value and so share its ownership; with both hooks given it is not used.
NotificationService::NotificationService(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                                         std::shared_ptr<InAppNotificationStore> inAppNotificationStore,
                                         std::shared_ptr<PermissionService> permissionService,
                                         std::shared_ptr<LoggingService> loggingService, Hooks hooks)
    : appSettingsStore_(std::move(appSettingsStore)),
      inAppNotificationStore_(std::move(inAppNotificationStore)),
      loggingService_(std::move(loggingService)),
      checkPermissionStatus_(hooks.checkPermissionStatus
                                 ? std::move(hooks.checkPermissionStatus)
                                 : PermissionFunction([permissionService] {
                                       return permissionService->check(
                                           PermissionService::PermissionKind::notifications);
                                   })),
      requestPermissionStatus_(hooks.requestPermissionStatus
                                   ? std::move(hooks.requestPermissionStatus)
                                   : PermissionFunction([permissionService] {
                                         return permissionService->request(
                                             PermissionService::PermissionKind::notifications);
                                     })),
      deliver_(hooks.deliver ? std::move(hooks.deliver) : DeliverFunction(&deliverSystemNotification)),
      didDeliverInAppNotification_(hooks.didDeliverInAppNotification
                                       ? std::move(hooks.didDeliverInAppNotification)
                                       : InAppCallback([](const InAppNotificationItem&) {})) {}

// Makes a request only from notDetermined. A decision already made is returned as it is, so a user
// who refused is not asked again.
Status NotificationService::requestAuthorizationIfNeeded() {
    const Status status = checkPermissionStatus_();
    if (status == Status::notDetermined) return requestPermissionStatus_();
    return status;
}

std::string NotificationService::fixedText(FixedNotice notice) {
    switch (notice) {
        case FixedNotice::recordingStarted:
            return localized("Recording started");
        case FixedNotice::recordingStopped:
            return localized("Recording stopped");
        case FixedNotice::briefReady:
            return localized("Your brief is ready");
        case FixedNotice::autoSkipped:
            return localized("Auto-recording didn't start: you were not at the computer");
    }
    return {};
}

void NotificationService::notifyRecordingStarted() {
    notify(Category::recordingStarted, kTitle, fixedText(FixedNotice::recordingStarted));
}

void NotificationService::notifyPreEndWarning(std::int64_t leadSeconds) {
    notify(Category::preEnd, kTitle, preEndWarningBody(leadSeconds));
}

void NotificationService::notifyRecordingStopped() {
    notify(Category::recordingStopped, kTitle, fixedText(FixedNotice::recordingStopped));
}

void NotificationService::notifyBriefReady() {
    notify(Category::summaryReady, kTitle, fixedText(FixedNotice::briefReady));
}

void NotificationService::notifyAutoSkippedBecauseUserAbsent() {
    notify(Category::autoSkipped, kTitle, fixedText(FixedNotice::autoSkipped));
}

// Uses seconds below a minute and otherwise the nearest minute, halves upward: 59 gives 59
// seconds, 89 gives (89 + 30) / 60 = 1 minute and 90 gives 120 / 60 = 2 minutes. A negative lead
// counts as 0 seconds.
std::string NotificationService::preEndWarningBody(std::int64_t leadSeconds) {
    const std::int64_t lead = std::max<std::int64_t>(leadSeconds, 0);
    if (lead < 60)
        return localizedCount("Recording will stop in %d second", "Recording will stop in %d seconds", lead);
    return localizedCount("Recording will stop in %d minute", "Recording will stop in %d minutes",
                          (lead + 30) / 60);
}

// For entries that stay inside the app: neither settings nor permission are consulted, and nothing
// goes to the desktop. An unread duplicate is still dropped.
void NotificationService::publishInternal(const std::string& category, const std::string& title,
                                          const std::string& body) {
    publishInAppNotification(category, title, body);
}

void NotificationService::notify(Category category, const std::string& title, const std::string& body) {
    const std::string_view name = rawValue(category);
    // Comes before the checks, so the list holds the notice even when desktop notifications are
    // off or refused. A duplicate skipped in the list can still go to the desktop, since the
    // outcome is not passed back.
    publishInAppNotification(std::string(name), title, body);

    const ApplicationSettings settings = appSettingsStore_->load(*loggingService_).application;
    if (!settings.showNotifications) return;
    if (std::find(settings.notificationCategories.begin(), settings.notificationCategories.end(), name) ==
        settings.notificationCategories.end())
        return;
    // A status of notDetermined counts like a refusal here; the request belongs to
    // requestAuthorizationIfNeeded().
    if (checkPermissionStatus_() != Status::granted) return;

    // A failed desktop notification becomes a warning in the log, so that the work that raised the
    // notice, such as a recording, goes on.
    try {
        deliver_(title, body);
    } catch (const std::exception& error) {
        loggingService_->log("Failed to deliver notification " + std::string(name) + ": " + error.what(),
                             LoggingService::LogLevel::warn, kComponent);
    }
}

// Gives title and body for the kind of file. The path of the copy is part of the body, so a second
// file set aside under another path is no duplicate for the in-app list.
std::pair<std::string, std::string> NotificationService::setAsideFileTexts(const SetAsideFile& file) {
    const auto path = file.copy.string();
    switch (file.kind) {
        case SetAsideFileKind::settings:
            return {
                localized("Settings file set aside"),
                localized("settings.json could not be read (a comment or a trailing comma is enough) and was "
                          "moved to %@. Corvane runs with default settings and the local API is off. Correct "
                          "the copy and put it back as settings.json while Corvane is not running, or set "
                          "Corvane up again in Settings.",
                          path)};
        case SetAsideFileKind::legacySettings:
            return {localized("Settings file set aside"),
                    localized("settings.json was in an older form that Corvane no longer reads and was moved "
                              "to %@. Corvane runs with default settings and the local API is off. Set "
                              "Corvane up again in Settings; the copy keeps the old values.",
                              path)};
        case SetAsideFileKind::jobs:
            return {localized("Jobs file set aside"),
                    localized(
                        "jobs.json could not be read (a comment or a trailing comma is enough) and was "
                        "moved to %@. The job list starts empty; the meeting folders are untouched. Correct "
                        "the copy and put it back as jobs.json while Corvane is not running.",
                        path)};
    }
    return {};
}

void NotificationService::notifyFileSetAside(const SetAsideFile& file) {
    const auto [title, body] = setAsideFileTexts(file);
    // "file_set_aside" is not in kCategoryNames, so no Category value stands for it; the notice
    // takes the route that does not look at the user's category list.
    notifyWhateverTheCategories("file_set_aside", title, body);
}

// A problem selects the unreadable notice, none the readable one. Suppose the unreadable notice is
// still unread when the file can be read again: the readable one takes its place and the result is
// true. With neither notice in the list, or with those there already read, it is false.
bool NotificationService::notifySettingsFileReadState(const std::optional<SettingsFileReadProblem>& problem,
                                                      const std::vector<std::string>& meetingsOnDefaults) {
    const std::string category(problem ? settingsUnreadableCategory : settingsReadableCategory);
    const std::string title = problem ? settingsFileUnreadableTitle() : settingsFileReadableAgainTitle();
    const std::string body =
        problem ? settingsFileUnreadableText(*problem) : settingsFileReadableAgainText(meetingsOnDefaults);
    // Never a duplicate: the entry of the state that ended goes, whether it was read or not.
    bool replacedUnread = false;
    // Goes to the store directly, since publishInAppNotification() would drop a notice equal to an
    // unread one, while replace() puts in a fresh entry that the callback then receives.
    didDeliverInAppNotification_(inAppNotificationStore_->replace(
        {std::string(settingsUnreadableCategory), std::string(settingsReadableCategory)}, category, title,
        body, &replacedUnread));
    deliverWhateverTheCategories(category, title, body);
    return replacedUnread;
}

// Changes an entry already in the list and raises nothing: no desktop notification and no in-app
// callback. If the notice is gone from the list, nothing happens.
void NotificationService::reviseSettingsFileReadableNotice(
    const std::vector<std::string>& meetingsOnDefaults) {
    inAppNotificationStore_->revise(std::string(settingsReadableCategory),
                                    settingsFileReadableAgainText(meetingsOnDefaults));
}

void NotificationService::notifyWhateverTheCategories(const std::string& category, const std::string& title,
                                                      const std::string& body) {
    publishInAppNotification(category, title, body);
    deliverWhateverTheCategories(category, title, body);
}

void NotificationService::deliverWhateverTheCategories(const std::string& category, const std::string& title,
                                                       const std::string& body) {
    // Skips showNotifications as well as the category list; the permission remains the one
    // condition.
    if (checkPermissionStatus_() != Status::granted) return;
    try {
        deliver_(title, body);
    } catch (const std::exception& error) {
        loggingService_->log("Failed to deliver notification " + category + ": " + error.what(),
                             LoggingService::LogLevel::warn, kComponent);
    }
}

void NotificationService::publishInAppNotification(const std::string& category, const std::string& title,
                                                   const std::string& body) {
    const auto added = inAppNotificationStore_->addIfUnreadDuplicateIsMissing(category, title, body);
    if (!added) {
        loggingService_->log("Skipped duplicate in-app notification " + category + ".",
                             LoggingService::LogLevel::debug, kComponent);
        return;
    }
    // Comes after the store's own change handler and with the store's lock released, so the
    // receiver may use the store.
    didDeliverInAppNotification_(*added);
}

void NotificationService::deliverSystemNotification(const std::string& title, const std::string& body) {
    // The id from the server is dropped, so a notification once shown is not updated or closed
    // from here.
    DesktopNotificationSender::show(title, body);
}

}  // namespace corvane
