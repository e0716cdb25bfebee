/*
 * Builds the CalDAV source and its diagnostics from the context the caller passes in. The sources
 * share one calendar service, fixed at construction, while the diagnostics get only the secret
 * store.
 */
#include "automation/CalDAVModule.hpp"

#include "automation/CalDAVAutomationSource.hpp"
#include "automation/CalDAVDiagnostics.hpp"
#include "calendar/CalDAVCalendarService.hpp"

namespace corvane {

// A null service is replaced by a default-made one. The argument is tested before it is moved
// from, so the test still sees the caller's pointer.
CalDAVModule::CalDAVModule(std::shared_ptr<CalDAVCalendarService> calendarService)
    : calendarService_(calendarService ? std::move(calendarService)
                                       : std::make_shared<CalDAVCalendarService>()) {}

AutomationSourceConfiguration CalDAVModule::defaultConfiguration() const {
    AutomationSourceConfiguration entry;
    entry.source = AutomationSourceID::calDAV;
    return entry;
}

std::shared_ptr<AutomationSource> CalDAVModule::makeSource(const AutomationRuntimeContext& context) const {
    return std::make_shared<CalDAVAutomationSource>(
        context.appSettingsStore, context.keychainStore, calendarService_, context.loggingService,
        context.currentSessionProvider, context.sleep, context.clock);
}

std::shared_ptr<AutomationDiagnostics> CalDAVModule::makeDiagnostics(
    const AutomationDiagnosticsContext& context) const {
    return std::make_shared<CalDAVDiagnostics>(context.keychainStore);
}

}  // namespace corvane
