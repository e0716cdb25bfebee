/*
 * Works out today's calendar events for the autopilot pane and decides when the calendar may be
 * asked again. A load runs in two background steps, first settings and password, then the events.
 * After each step a continuation checks that the section still exists before touching its fields.
 * The result goes out through the returned future, and the shown events and error change when it
 * is handed to assign. Spacing counts from the last attempt, while the pause is a deadline tied to
 * a settings signature.
 */
#include "dashboard/DashboardScheduleSection.hpp"

#include <QDateTime>
#include <QPromise>
#include <QTimeZone>
#include <functional>

#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalDAVErrorText.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "core/common/Error.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/localization/Localized.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto kScheduleSpacing = 60s;
// The log text in handleCalendarScheduleLoadError spells this out as 15 minutes, so the two have
// to change together.
constexpr auto kScheduleBackoff = 900s;

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

// What today's schedule needs from the stored settings and the keychain.
struct ScheduleInputs {
    AppSettings settings;
    bool enabled = false;
    std::optional<std::string> password;
    std::string signature;
};

}  // namespace

// Forgetting the description as well means the same error is logged again if it returns after the
// pause was lifted.
void DashboardScheduleSection::clearCalendarScheduleBackoff() {
    calendarScheduleBackoffUntil_.reset();
    lastCalendarScheduleBackoffErrorDescription_.reset();
    lastCalendarScheduleBackoffSettingsSignature_.reset();
}

void DashboardScheduleSection::reloadOnNextRefresh() {
    lastCalendarScheduleRefreshAt_.reset();
    clearCalendarScheduleBackoff();
}

// Two loads with equal signatures count as using the same connection. Values are trimmed, so a
// stray space at the end of the URL does not end a pause, while a new password does. The hash is
// comparable within one run of the program, which suffices for a value held in memory.
std::string DashboardScheduleSection::calendarScheduleSettingsSignature(
    const AppSettings& settings, const std::optional<std::string>& password) {
    const CalDAVAutomationSettings calDAV = calDAVSettings(settings.automation);
    const std::string passwordHash = password ? std::to_string(std::hash<std::string>{}(*password)) : "0";
    return trimmed(calDAV.config.url) + '\n' + trimmed(calDAV.config.username) + '\n' + trimmed(calDAV.name) +
           '\n' + calDAV.passwordKeychainRef.value_or("") + '\n' + passwordHash;
}

// The error must not be null, since rethrowing a null exception_ptr is undefined. Errors of other
// types than CalendarSyncError never start a pause.
bool DashboardScheduleSection::shouldThrottleCalendarScheduleRefresh(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CalendarSyncError& syncError) {
        return syncError.shouldThrottleAutomaticRetries();
    } catch (...) {
        return false;
    }
}

QFuture<AutopilotSchedule> DashboardScheduleSection::loadTodayAutopilotEventsIfNeeded() {
    const AutopilotSchedule published{todayAutopilotEvents_, calendarScheduleError_};
    const auto now = dependencies_->monotonicNow();
    // With a load at 100 s, a call at 159 s gets the shown schedule back and one at 160 s loads
    // again.
    if (lastCalendarScheduleRefreshAt_ && now - *lastCalendarScheduleRefreshAt_ < kScheduleSpacing)
        return QtFuture::makeReadyFuture(published);
    // Set before the work starts, so a call during a running load does not start a second one, and
    // a failed attempt counts towards the spacing too.
    lastCalendarScheduleRefreshAt_ = now;

    // QPromise can be moved but not copied; sharing it lets both continuations hold a copy of
    // finish.
    auto promise = std::make_shared<QPromise<AutopilotSchedule>>();
    promise->start();
    QFuture<AutopilotSchedule> answer = promise->future();
    const auto finish = [promise](AutopilotSchedule schedule) {
        promise->addResult(std::move(schedule));
        promise->finish();
    };
    const auto dependencies = dependencies_;
    dashboard::runAttempt<ScheduleInputs>([dependencies] {
        ScheduleInputs inputs;
        inputs.settings = dependencies->appSettingsStore->load(*dependencies->loggingService);
        const CalDAVAutomationSettings calDAV = calDAVSettings(inputs.settings.automation);
        inputs.enabled = calDAV.enabled;
        // Leaves password and signature unset; the keychain is not read for a calendar that is
        // switched off.
        if (!inputs.enabled) return inputs;
        if (calDAV.passwordKeychainRef)
            inputs.password = dependencies->keychainStore->load(*calDAV.passwordKeychainRef);
        inputs.signature = calendarScheduleSettingsSignature(inputs.settings, inputs.password);
        return inputs;
    })
        .then(dashboard::settlingPoint(), [this, alive = QPointer(this), finish, now,
                                           dependencies](const dashboard::Attempt<ScheduleInputs>& loaded) {
            // Returning without finish drops the last hold on the promise, whose destructor then
            // cancels the future.
            if (!alive) return;
            const AutopilotSchedule current{todayAutopilotEvents_, calendarScheduleError_};
            // Settings or a password that could not be read leave the shown schedule as it is and
            // start no pause.
            if (!loaded.value) return finish(current);
            const ScheduleInputs& inputs = *loaded.value;
            if (!inputs.enabled) {
                clearCalendarScheduleBackoff();
                return finish({});
            }
            // Here now is the time the load was asked for. A pause until 1000 s holds a load asked
            // for at 999 s but not one at 1000 s. Changed settings end it early, because the error
            // belonged to the old ones.
            if (calendarScheduleBackoffUntil_ && *calendarScheduleBackoffUntil_ > now) {
                if (lastCalendarScheduleBackoffSettingsSignature_ == inputs.signature) return finish(current);
                clearCalendarScheduleBackoff();
            }
            // Secrets never travel with an exported file: after an import the password is the
            // piece most likely missing, and the user needs to know where it goes.
            if (!inputs.password || inputs.password->empty())
                return finish(
                    {{}, localized("The CalDAV password is missing. Enter it in Settings › Calendar.")});

            // Today in the user's time zone, from the wall clock.
            const auto wallNow = dependencies->clock->now();
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(wallNow.time_since_epoch()).count());
            const QDateTime dayStart = local.date().startOfDay();
            // Taken from the next date rather than by adding 24 hours, since a day with a clock
            // change lasts 23 or 25 hours.
            const QDateTime dayEnd = local.date().addDays(1).startOfDay();
            const auto start = std::chrono::system_clock::time_point(
                std::chrono::milliseconds(dayStart.toMSecsSinceEpoch()));
            const auto end = dayEnd.isValid() ? std::chrono::system_clock::time_point(
                                                    std::chrono::milliseconds(dayEnd.toMSecsSinceEpoch()))
                                              : wallNow + 86400s;
            // The inputs are copied into the work because the reference to them ends with this
            // continuation.
            dashboard::runAttempt<std::vector<CalendarEvent>>([dependencies, inputs, start, end] {
                return dependencies->calendarService->fetchEvents(inputs.settings, inputs.password, start,
                                                                  end);
            })
                .then(dashboard::settlingPoint(),
                      [this, alive = QPointer(this), finish, signature = inputs.signature](
                          const dashboard::Attempt<std::vector<CalendarEvent>>& fetched) {
                          if (!alive) return;
                          if (fetched.value) {
                              clearCalendarScheduleBackoff();
                              std::vector<AutopilotScheduleEvent> rows;
                              for (const auto& event : *fetched.value) {
                                  rows.push_back({event.uid, event.title, event.startAt, event.endAt,
                                                  static_cast<int>(event.participantCount),
                                                  event.hasMeetingURL});
                              }
                              return finish({std::move(rows), std::nullopt});
                          }
                          // Told in the interface language; the log says it in English.
                          const std::string description = localizedCalDAVErrorDescription(fetched.error);
                          // A suppressed fetch still shows its description, but is neither logged
                          // nor allowed to start or extend a pause.
                          bool suppressed = false;
                          try {
                              std::rethrow_exception(fetched.error);
                          } catch (const SuppressedCalendarFetchError&) {
                              suppressed = true;
                          } catch (...) {
                          }
                          if (!suppressed) handleCalendarScheduleLoadError(fetched.error, signature);
                          // The events already shown stay beside the error, so a failed fetch does
                          // not empty the pane.
                          finish({todayAutopilotEvents_, description});
                      });
        });
    return answer;
}

void DashboardScheduleSection::handleCalendarScheduleLoadError(std::exception_ptr error,
                                                               const std::string& settingsSignature) {
    const std::string description = calDAVErrorLogDescription(error);
    // Such an error is logged each time and sets no deadline, so the next attempt waits for the
    // spacing alone.
    if (!shouldThrottleCalendarScheduleRefresh(error)) {
        log("Failed to load today's calendar schedule: " + description, LoggingService::LogLevel::warn,
            "Autopilot");
        return;
    }
    // Counted from the failure, not from the start of the load, so a slow fetch does not shorten
    // the pause.
    calendarScheduleBackoffUntil_ = dependencies_->monotonicNow() + kScheduleBackoff;
    lastCalendarScheduleBackoffSettingsSignature_ = settingsSignature;
    // An expired pause keeps its description until something clears it. The same error after 900 s
    // therefore renews the pause without a second log line.
    if (lastCalendarScheduleBackoffErrorDescription_ == description) return;
    lastCalendarScheduleBackoffErrorDescription_ = description;
    log("Failed to load today's calendar schedule: " +
            followedBySentence(description, "Pausing dashboard calendar refresh for 15 minutes."),
        LoggingService::LogLevel::warn, "Autopilot");
}

// Both fields are replaced together, so a schedule without an error also removes the old message.
void DashboardScheduleSection::assign(AutopilotSchedule schedule) {
    todayAutopilotEvents_ = std::move(schedule.events);
    calendarScheduleError_ = std::move(schedule.error);
}

}  // namespace corvane
