#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "automation/AutomationRuntimeContext.hpp"
#include "automation/AutomationSourceRegistry.hpp"
#include "automation/windowobserver/WindowObserverMatch.hpp"
#include "calendar/CalendarEvent.hpp"
#include "core/storage/Job.hpp"

namespace corvane {

class AutomationActionHandler;
class AutomationActionResolver;
class AutomationEngine;
class CalDAVCalendarService;
class JobRepositoryProtocol;
class RecordingControl;
struct AppSettings;

// The one object through which the application runs its automation: it wires one source per
// registry module (the CalDAV one on its own calendar service), the resolver, the handler and
// the engine, and offers a one-off calendar fetch. Nothing runs until start().
//
// Thread-safe: its fields never change after construction.
class AutopilotService {
  public:
    using NotifyWindowMatch = std::function<void(const WindowObserverMatch&)>;

    struct Dependencies {
        std::shared_ptr<CalDAVCalendarService> calendarService;
        std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore;
        std::shared_ptr<SecretStoreProtocol> keychainStore;
        std::shared_ptr<JobRepositoryProtocol> jobRepository;
        // Starts and stops the recordings, and tells the rules what records.
        std::shared_ptr<RecordingControl> recordingControl;
        std::shared_ptr<LoggingService> loggingService;
        // None: nobody is told.
        NotifyWindowMatch notifyWindowMatch{};
        // None: a real wait that ends early when its stop is requested.
        AutomationRuntimeContext::Sleep sleep{};
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    };

    explicit AutopilotService(Dependencies dependencies, const AutomationSourceRegistry& registry =
                                                             AutomationSourceRegistry::defaultRegistry());
    ~AutopilotService();
    AutopilotService(const AutopilotService&) = delete;
    AutopilotService& operator=(const AutopilotService&) = delete;

    void start();
    void stop();
    bool isRunning() const;

    // The calendar's events from an hour ago to a day ahead, fetched now with the stored
    // settings and password. Throws the calendar service's error.
    std::vector<CalendarEvent> syncNow();

    // What the resolver's functions of the same name give.
    static double nextWakeInterval(std::chrono::system_clock::time_point now,
                                   const std::vector<CalendarEvent>& events, const AppSettings& settings,
                                   const std::optional<RecordingSession>& currentSession);
    static double basePollInterval(const AppSettings& settings);
    static std::optional<Job> nonCalendarActiveJob(const std::vector<Job>& jobs);

    // One source per module of `registry`, in its order, the CalDAV one on `calendarService`.
    static std::vector<std::shared_ptr<AutomationSource>> makeSources(
        const AutomationSourceRegistry& registry, std::shared_ptr<CalDAVCalendarService> calendarService,
        const AutomationRuntimeContext& context);

  private:
    std::shared_ptr<CalDAVCalendarService> calendarService_;
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore_;
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
    std::shared_ptr<LoggingService> loggingService_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<AutomationActionResolver> resolver_;
    std::shared_ptr<AutomationActionHandler> handler_;
    std::shared_ptr<AutomationEngine> automationEngine_;
};

}  // namespace corvane
