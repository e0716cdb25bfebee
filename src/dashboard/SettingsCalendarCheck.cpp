/*
 * Runs the two server requests of the calendar settings, a connection test and a calendar listing,
 * and keeps their outcome in one state. Each request copies the typed values on the GUI thread,
 * finds the password and asks the calendar service on a worker, then writes the outcome to
 * `state_` back on the GUI thread. Each has its own busy flag, so starting the same one twice does
 * nothing, while a test and a listing may overlap and share one status line. Of the two, only the
 * listing changes which connection counts as verified.
 */
#include "dashboard/SettingsCalendarCheck.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalDAVErrorText.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/localization/Localized.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/WorkerLog.hpp"

namespace corvane {

namespace {

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

// Only the first "%d" is replaced, and a text without one comes back unchanged. The number goes in
// after translation, so a translation may put it anywhere: "Found calendars: %d." with 3 gives
// "Found calendars: 3.".
std::string replacingCount(std::string text, std::int64_t count) {
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

// The typed password, or the stored one when the field is empty or shows the mask.
std::optional<std::string> currentCalDAVPassword(const DashboardDependencies& dependencies,
                                                 const std::string& typedPassword) {
    const std::string typed = trimmed(typedPassword);
    if (!typed.empty() && !SettingsWorkingCopy::isMaskedPassword(typed)) return typed;
    // The reference to the stored password comes from the saved settings, not from the working
    // copy. Without one the result is nullopt, and the service is called with no password.
    const AppSettings settings = dependencies.appSettingsStore->load(*dependencies.loggingService);
    const auto reference = calDAVSettings(settings.automation).passwordKeychainRef;
    if (!reference) return std::nullopt;
    return dependencies.keychainStore->load(*reference);
}

}  // namespace

SettingsCalendarCheck::SettingsCalendarCheck(std::shared_ptr<const DashboardDependencies> dependencies,
                                             SettingsWorkingCopy& copy, QObject* context,
                                             std::function<void()> announce)
    : dependencies_(std::move(dependencies)),
      copy_(copy),
      context_(context),
      announce_(std::move(announce)) {}

void SettingsCalendarCheck::test() {
    if (state_.isTesting) return;
    state_.status = {};
    // The worker holds its own share of the dependencies, so they stay alive for the request even
    // if this object goes first.
    const auto dependencies = dependencies_;
    dashboard::runBusy(
        context_, state_.isTesting, [this] { announce_(); },
        dashboard::runAttempt<std::size_t>(
            [dependencies, url = copy_.caldavURL, username = copy_.caldavUsername,
             typedPassword = copy_.caldavPassword, calendarID = trimmed(copy_.calDAVCalendarID)] {
                // Settings and keychain are read here, on the worker, so that a slow keychain does
                // not hold up the window.
                const auto password = currentCalDAVPassword(*dependencies, typedPassword);
                return dependencies->calendarService->testConnection(url, username, password, calendarID);
            }),
        [this](const dashboard::Attempt<std::size_t>& result) {
            // Tests whether there is a value, not how large it is: a calendar with 0 events in the
            // period is still a success.
            if (result.value) {
                const auto count = static_cast<std::int64_t>(*result.value);
                log("CalDAV settings check succeeded. Events in the next 24 hours: " + std::to_string(count) +
                        ".",
                    LoggingService::LogLevel::info);
                state_.status = StatusLine::info(replacingCount(
                    localized("Calendar settings are valid. Events in the next 24 hours: %d."), count));
            } else {
                const std::string description = calDAVErrorLogDescription(result.error);
                log("CalDAV settings check failed: " + description, LoggingService::LogLevel::warn);
                state_.status = StatusLine::error(localizedCalDAVErrorDescription(result.error));
            }
        });
}

void SettingsCalendarCheck::loadCalendars() {
    if (state_.isLoading) return;
    // This path returns before runBusy, so it has to call `announce_` itself for the message to
    // show.
    if (!copy_.calendarConnectionFieldsReady()) {
        state_.status = StatusLine::error(localized("Enter CalDAV URL, username, and password first."));
        announce_();
        return;
    }
    state_.status = {};
    const auto dependencies = dependencies_;
    dashboard::runBusy(
        context_, state_.isLoading, [this] { announce_(); },
        dashboard::runAttempt<std::vector<CalendarInfo>>([dependencies, url = copy_.caldavURL,
                                                          username = copy_.caldavUsername,
                                                          typedPassword = copy_.caldavPassword] {
            const auto password = currentCalDAVPassword(*dependencies, typedPassword);
            return dependencies->calendarService->discoverCalendars(url, username, password);
        }),
        [this](const dashboard::Attempt<std::vector<CalendarInfo>>& result) {
            if (!result.value) {
                const std::string description = calDAVErrorLogDescription(result.error);
                log("Failed to load CalDAV calendars: " + description, LoggingService::LogLevel::warn);
                // A failed listing also takes back the verified connection, so calendars from an
                // earlier listing are not offered next to an error. A failed test leaves both
                // alone.
                state_.calendars.clear();
                state_.verifiedSignature.reset();
                state_.status = StatusLine::error(localizedCalDAVErrorDescription(result.error));
                return;
            }
            const auto& calendars = *result.value;
            const auto count = static_cast<std::int64_t>(calendars.size());
            log("Loaded " + std::to_string(count) + " CalDAV calendars from settings.",
                LoggingService::LogLevel::info);
            state_.calendars = calendars;
            state_.verifiedSignature = copy_.calendarConnectionSignature();
            // The ID is compared exactly as the working copy holds it. With "a" and "b" found, a
            // chosen "b" stays, a chosen "c" is cleared, and a blank one is left as it is.
            const bool listed =
                std::ranges::find(calendars, copy_.calDAVCalendarID, &CalendarInfo::id) != calendars.end();
            if (!trimmed(copy_.calDAVCalendarID).empty() && !listed) copy_.calDAVCalendarID.clear();
            state_.status =
                StatusLine::info(replacingCount(localized("Found calendars: %d. Select one below."), count));
        });
}

// Announces last, when `calendar` is no longer needed: it may be an element of the list in
// `state_`, which a listener could cause to change.
void SettingsCalendarCheck::select(const CalendarInfo& calendar) {
    copy_.calDAVCalendarID = calendar.id;
    state_.status = StatusLine::info(localized("Calendar ID selected: %@", calendar.id));
    announce_();
}

void SettingsCalendarCheck::trustStoredConnection() {
    // A stored connection with URL, user name, password and a chosen calendar counts as checked.
    state_.verifiedSignature = copy_.calendarConnectionFieldsReady() && copy_.calendarSelectionReady()
                                   ? std::optional<std::string>(copy_.calendarConnectionSignature())
                                   : std::nullopt;
}

void SettingsCalendarCheck::log(std::string message, LoggingService::LogLevel level) const {
    dashboard::logOnWorker(dependencies_->loggingService, std::move(message), level, "Settings");
}

// The verified signature stays as it was, and nothing is announced here, so telling the view is up
// to the caller.
void SettingsCalendarCheck::forgetFound() {
    state_.calendars.clear();
    state_.status = {};
}

}  // namespace corvane
