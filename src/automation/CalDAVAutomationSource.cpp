/*
 * Polls the calendar on its own thread and yields the results to the source's stream. Each round
 * loads the settings, fetches the events around the present and returns the seconds to wait before
 * the next one. An error that asks for throttling starts a pause, in which the rounds go on
 * without fetching until the time is up or the calendar settings change. The fields that describe
 * the pause have no lock, so rounds must not overlap.
 */
#include "automation/CalDAVAutomationSource.hpp"

#include <cmath>
#include <functional>

#include "automation/AutomationActionResolver.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalDAVErrorText.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "core/common/Unicode.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/Job.hpp"

namespace corvane {
namespace {

using namespace std::chrono;

// 900 seconds are the 15 minutes named in the log message below; change both together.
constexpr seconds kConfigurationErrorPause{900};
constexpr std::string_view kLogComponent = "Autopilot";

}  // namespace

// An empty session provider, sleep or clock is replaced by a default: no recording, a real wait,
// the system clock. The other services have no default and must be set.
CalDAVAutomationSource::CalDAVAutomationSource(
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
    std::shared_ptr<SecretStoreProtocol> keychainStore,
    std::shared_ptr<const CalDAVCalendarService> calendarService,
    std::shared_ptr<LoggingService> loggingService,
    AutomationRuntimeContext::CurrentSessionProvider currentSessionProvider,
    AutomationRuntimeContext::Sleep sleep, std::shared_ptr<Clock> clock)
    : appSettingsStore_(std::move(appSettingsStore)),
      keychainStore_(std::move(keychainStore)),
      calendarService_(std::move(calendarService)),
      loggingService_(std::move(loggingService)),
      currentSessionProvider_(currentSessionProvider ? std::move(currentSessionProvider)
                                                     : [] { return std::optional<RecordingSession>(); }),
      sleep_(sleep ? std::move(sleep) : AutomationRuntimeContext::realSleep()),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

// The loop's thread works on `this`, so it has to be stopped before the members are destroyed.
CalDAVAutomationSource::~CalDAVAutomationSource() {
    stop();
}

void CalDAVAutomationSource::start() {
    std::lock_guard lock(loopMutex_);
    // Joinable means that a loop was started and not yet stopped, so a repeated start() does
    // nothing, while a start() after a stop() begins a new loop.
    if (loop_.joinable()) return;
    loop_ = std::jthread([this](std::stop_token stop) { runLoop(stop); });
}

void CalDAVAutomationSource::stop() {
    // Held through the join, so that a start() cannot run a second loop beside the ending one.
    std::lock_guard lock(loopMutex_);
    if (!loop_.joinable()) return;
    loop_.request_stop();
    // A thread cannot join itself (std::system_error), so a stop called from within the loop
    // detaches it, and the loop ends at its next look at the stop token.
    if (loop_.get_id() != std::this_thread::get_id())
        loop_.join();
    else
        loop_.detach();
}

void CalDAVAutomationSource::runLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        const double seconds = tick();
        // The round may have taken long; a stop requested meanwhile ends the loop without another
        // wait.
        if (stop.stop_requested()) break;
        // Converts seconds to whole nanoseconds, 1.5 to 1500000000. Negative values are raised to
        // 0 first, since converting them to an unsigned integer is undefined.
        sleep_(static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e9), stop);
    }
}

double CalDAVAutomationSource::tick() {
    const AppSettings settings = appSettingsStore_->load(*loggingService_);
    const auto calDAV = calDAVSettings(settings.automation);
    // Both switches must be on. With either off the pause is forgotten too, so switching back on
    // leads to a fetch in the next round.
    if (!calDAV.enabled || !calendarAutopilotSettings(settings.automation).enabled) {
        clearCalendarSyncBackoff();
        return withoutFreshEvents(settings);
    }

    std::optional<std::string> password;
    if (calDAV.passwordKeychainRef) password = keychainStore_->load(*calDAV.passwordKeychainRef);
    // Needed before the pause is checked, because a pause holds only for the settings that failed.
    const std::string signature = calendarSyncSettingsSignature(settings, password);

    // A failure at 10:00 pauses until 10:15. At 10:05 the same signature skips the fetch, while a
    // changed password clears the pause and fetches in this very round. From 10:15 on the fetch is
    // tried again.
    if (calendarSyncBackoffUntil_ && *calendarSyncBackoffUntil_ > clock_->now()) {
        if (lastBackoffSettingsSignature_ == signature) return withoutFreshEvents(settings);
        clearCalendarSyncBackoff();
    }

    const auto now = clock_->now();
    try {
        auto fetched =
            calendarService_->fetchEvents(settings, password, now - kFetchLookBehind, now + kFetchLookAhead);
        // Success also forgets the last logged error, so the same error is logged again if it
        // returns later.
        clearCalendarSyncBackoff();
        // `fetched` is copied into the event, because the wake interval is still worked out from
        // it below.
        events_->yield(AutomationEvent(AutomationSourceID::calDAV,
                                       {AutomationEventKind::CalendarEventsRefreshed{fetched, settings}},
                                       clock_->now()));
        const auto session = currentSessionProvider_();
        return AutomationActionResolver::nextWakeInterval(clock_->now(), fetched, settings, session);
    } catch (const SuppressedCalendarFetchError&) {
        // The cache repeats a failure already reported: stay silent until it expires.
    } catch (const std::exception& error) {
        // A throttled error has been dealt with by the handler; any other is yielded as a failure
        // and starts no pause.
        if (!handleCalendarSyncError(error, signature))
            events_->yield(AutomationEvent(
                AutomationSourceID::calDAV,
                {AutomationEventKind::SourceFailed{calDAVErrorLogDescription(std::current_exception())}},
                clock_->now()));
    } catch (...) {
        // Something thrown that is not a std::exception offers no description, hence the fixed
        // text.
        events_->yield(AutomationEvent(AutomationSourceID::calDAV,
                                       {AutomationEventKind::SourceFailed{"Unknown error."}}, clock_->now()));
    }
    return withoutFreshEvents(settings);
}

double CalDAVAutomationSource::withoutFreshEvents(const AppSettings& settings) {
    const auto session = currentSessionProvider_();
    // Without a recording, or with one that did not come from the calendar, there is nothing to
    // stop and no event is yielded.
    if (session && session->source == JobSource::calendar)
        events_->yield(AutomationEvent(AutomationSourceID::calDAV, {AutomationEventKind::CalendarStopCheck{}},
                                       clock_->now()));
    // With no events this is the base interval, or less when a calendar recording's scheduled
    // stop falls due sooner.
    return AutomationActionResolver::nextWakeInterval(clock_->now(), {}, settings, session);
}

// Returns true when the error was handled here by a pause, so that the caller does not report it
// as well.
bool CalDAVAutomationSource::handleCalendarSyncError(const std::exception& error,
                                                     const std::string& settingsSignature) {
    const auto* syncError = dynamic_cast<const CalendarSyncError*>(&error);
    if (!syncError || !syncError->shouldThrottleAutomaticRetries()) return false;
    const std::string description = calDAVErrorLogDescription(std::make_exception_ptr(*syncError));
    calendarSyncBackoffUntil_ = clock_->now() + kConfigurationErrorPause;
    lastBackoffSettingsSignature_ = settingsSignature;
    // The pause was already renewed above, so a repeated error prolongs it without a second log
    // line. An expired pause keeps this description, which is why the comparison still works after
    // 15 minutes.
    if (lastBackoffErrorDescription_ == description) return true;
    lastBackoffErrorDescription_ = description;
    loggingService_->log(
        "Autopilot calendar sync failed: " +
            followedBySentence(description, "Pausing automatic calendar checks for 15 minutes."),
        LoggingService::LogLevel::warn, kLogComponent);
    return true;
}

void CalDAVAutomationSource::clearCalendarSyncBackoff() {
    calendarSyncBackoffUntil_.reset();
    lastBackoffErrorDescription_.reset();
    lastBackoffSettingsSignature_.reset();
}

// Joins the values whose change should end a pause. Text is trimmed, so a blank added after the
// URL does not count as a change. The password enters only as a hash, with "0" for none; std::hash
// is consistent only within one run, so a signature must not be saved.
std::string CalDAVAutomationSource::calendarSyncSettingsSignature(
    const AppSettings& settings, const std::optional<std::string>& password) {
    const auto calDAV = calDAVSettings(settings.automation);
    const auto trimmed = [](const std::string& text) { return std::string(Unicode::trimWhitespace(text)); };
    const std::string passwordHash = password ? std::to_string(std::hash<std::string>{}(*password)) : "0";
    return trimmed(calDAV.config.url) + "\n" + trimmed(calDAV.config.username) + "\n" + trimmed(calDAV.name) +
           "\n" + calDAV.passwordKeychainRef.value_or("") + "\n" + passwordHash;
}

}  // namespace corvane
