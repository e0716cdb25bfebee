#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "automation/AutomationRuntimeContext.hpp"
#include "automation/AutomationSource.hpp"

namespace corvane {

class CalDAVCalendarService;
struct AppSettings;

// The calendar autopilot's source: while the CalDAV source and the autopilot are both on, it
// polls the calendar for the window from an hour ago to a day ahead, hands the events to the
// engine and sleeps until the next moment a decision can change. Configuration errors pause
// the automatic fetches for 15 minutes (a changed setting or password ends the pause early).
//
// A calendar recording must end on time even when the calendar cannot be read: every poll
// that brings no fresh events sends a stop check while a calendar recording runs, and sleeps
// no longer than until that recording's scheduled stop.
class CalDAVAutomationSource final : public AutomationSource {
  public:
    // Every fetch, polled or asked for, covers the last hour and the next day.
    static constexpr std::chrono::seconds kFetchLookBehind{3600};
    static constexpr std::chrono::seconds kFetchLookAhead{86400};

    CalDAVAutomationSource(std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore,
                           std::shared_ptr<SecretStoreProtocol> keychainStore,
                           std::shared_ptr<const CalDAVCalendarService> calendarService,
                           std::shared_ptr<LoggingService> loggingService,
                           AutomationRuntimeContext::CurrentSessionProvider currentSessionProvider = {},
                           AutomationRuntimeContext::Sleep sleep = {},
                           std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());
    ~CalDAVAutomationSource() override;
    CalDAVAutomationSource(const CalDAVAutomationSource&) = delete;
    CalDAVAutomationSource& operator=(const CalDAVAutomationSource&) = delete;

    AutomationSourceID id() const override { return AutomationSourceID::calDAV; }
    std::shared_ptr<AutomationEventStream> events() const override { return events_; }
    // Starts the polling thread unless one runs.
    void start() override;
    // Ends the polling thread and waits for it; a poll under way runs to its end first. The
    // pause after configuration errors survives.
    void stop() override;

    // One poll; returns the seconds to sleep before the next. Called only by the loop (and tests).
    double tick();

    // URL, user name, calendar, keychain reference and an in-process hash of the password, one
    // per line. Compared only within this run; never stored, logged or shown.
    static std::string calendarSyncSettingsSignature(const AppSettings& settings,
                                                     const std::optional<std::string>& password);

  private:
    void runLoop(std::stop_token stop);
    // True when the error paused the automatic fetches instead of being reported.
    bool handleCalendarSyncError(const std::exception& error, const std::string& settingsSignature);
    void clearCalendarSyncBackoff();
    // The end of every poll that brought no fresh events.
    double withoutFreshEvents(const AppSettings& settings);

    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
    std::shared_ptr<const CalDAVCalendarService> calendarService_;
    std::shared_ptr<LoggingService> loggingService_;
    AutomationRuntimeContext::CurrentSessionProvider currentSessionProvider_;
    AutomationRuntimeContext::Sleep sleep_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<AutomationEventStream> events_ = std::make_shared<AutomationEventStream>();

    std::mutex loopMutex_;
    std::jthread loop_;

    // Touched only by the polling thread, one poll at a time.
    std::optional<std::chrono::system_clock::time_point> calendarSyncBackoffUntil_;
    std::optional<std::string> lastBackoffErrorDescription_;
    std::optional<std::string> lastBackoffSettingsSignature_;
};

}  // namespace corvane
