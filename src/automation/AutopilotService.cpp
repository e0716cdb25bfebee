/*
 * Wires the automation together in its constructor and afterwards mostly delegates. The engine
 * receives the sources and two callbacks: one lets the resolver turn an event into its decision,
 * the other passes an action to the handler. Starting and stopping go straight to the engine. A
 * manual sync goes round it and asks the calendar service directly, so its events reach only the
 * caller.
 */
#include "automation/AutopilotService.hpp"

#include "automation/AutomationActionHandler.hpp"
#include "automation/AutomationActionResolver.hpp"
#include "automation/AutomationEngine.hpp"
#include "automation/CalDAVAutomationSource.hpp"
#include "automation/CalDAVModule.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingAdapter.hpp"

namespace corvane {
// The initialisers move the pointers out of `dependencies`, so the body must use the members in
// their place. The recording control and the job repository are not moved and can still be read
// from `dependencies`.
AutopilotService::AutopilotService(Dependencies dependencies, const AutomationSourceRegistry& registry)
    : calendarService_(std::move(dependencies.calendarService)),
      appSettingsStore_(std::move(dependencies.appSettingsStore)),
      keychainStore_(std::move(dependencies.keychainStore)),
      loggingService_(std::move(dependencies.loggingService)),
      clock_(dependencies.clock ? std::move(dependencies.clock) : std::make_shared<SystemClock>()) {
    AutomationRuntimeContext context;
    context.appSettingsStore = appSettingsStore_;
    context.keychainStore = keychainStore_;
    context.loggingService = loggingService_;
    // The adapter is asked for once, here, and kept by the lambda; each later call asks that same
    // adapter for the current session.
    context.currentSessionProvider = [adapter = dependencies.recordingControl
                                                    ? dependencies.recordingControl->recordingAdapter()
                                                    : nullptr] { return adapter->currentSession(); };
    // Empty: each source waits in real time, cut short by its stop.
    context.sleep = std::move(dependencies.sleep);
    context.clock = clock_;

    auto sources = makeSources(registry, calendarService_, context);
    // Given the same session provider and clock as the sources, so that both judge by the same
    // recording state and the same time.
    resolver_ = std::make_shared<AutomationActionResolver>(dependencies.jobRepository,
                                                           context.currentSessionProvider, clock_);
    // A missing callback is replaced by one that does nothing, because calling an empty
    // std::function throws std::bad_function_call.
    handler_ = std::make_shared<AutomationActionHandler>(
        dependencies.recordingControl, loggingService_,
        dependencies.notifyWindowMatch ? std::move(dependencies.notifyWindowMatch)
                                       : [](const WindowObserverMatch&) {});
    // The callbacks hold the resolver and the handler by shared pointer instead of capturing
    // `this`, so both live as long as the engine's callbacks do.
    automationEngine_ = std::make_shared<AutomationEngine>(
        std::move(sources),
        [resolver = resolver_](const AutomationEvent& event) { return resolver->resolve(event); },
        [handler = handler_](const AutomationAction& action) { handler->handle(action); });
}

// Covers an owner that never called stop(); after an explicit stop() the engine is therefore
// stopped a second time.
AutopilotService::~AutopilotService() {
    automationEngine_->stop();
}

void AutopilotService::start() {
    automationEngine_->start();
}

void AutopilotService::stop() {
    automationEngine_->stop();
}

bool AutopilotService::isRunning() const {
    return automationEngine_->isRunning();
}

// Loads the settings and the password on each call, so saved changes count at once. Unlike the
// poll loop, it does not look at the enabled switches before it fetches.
std::vector<CalendarEvent> AutopilotService::syncNow() {
    const AppSettings settings = appSettingsStore_->load(*loggingService_);
    const auto calDAV = calDAVSettings(settings.automation);
    std::optional<std::string> password;
    if (calDAV.passwordKeychainRef) password = keychainStore_->load(*calDAV.passwordKeychainRef);
    // Read once, so that both ends of the window are measured from one instant: 12:00 gives 11:00
    // today to 12:00 tomorrow.
    const auto now = clock_->now();
    return calendarService_->fetchEvents(settings, password, now - CalDAVAutomationSource::kFetchLookBehind,
                                         now + CalDAVAutomationSource::kFetchLookAhead);
}

double AutopilotService::nextWakeInterval(std::chrono::system_clock::time_point now,
                                          const std::vector<CalendarEvent>& events,
                                          const AppSettings& settings,
                                          const std::optional<RecordingSession>& currentSession) {
    return AutomationActionResolver::nextWakeInterval(now, events, settings, currentSession);
}

double AutopilotService::basePollInterval(const AppSettings& settings) {
    return AutomationActionResolver::basePollInterval(settings);
}

std::optional<Job> AutopilotService::nonCalendarActiveJob(const std::vector<Job>& jobs) {
    return AutomationActionResolver::nonCalendarActiveJob(jobs);
}

std::vector<std::shared_ptr<AutomationSource>> AutopilotService::makeSources(
    const AutomationSourceRegistry& registry, std::shared_ptr<CalDAVCalendarService> calendarService,
    const AutomationRuntimeContext& context) {
    // Takes the position of the registry's own CalDAV module, which would otherwise fetch through
    // a different service; `registry` itself stays unchanged.
    const auto bound = registry.replacing(std::make_shared<CalDAVModule>(std::move(calendarService)));
    std::vector<std::shared_ptr<AutomationSource>> sources;
    for (const auto& module : bound.modules()) sources.push_back(module->makeSource(context));
    return sources;
}

}  // namespace corvane
