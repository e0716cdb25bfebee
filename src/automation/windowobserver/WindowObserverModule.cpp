/*
 * Wires the window observer's parts together for the registry: a default entry, a polling source
 * and a setup check.
 */
#include "automation/windowobserver/WindowObserverModule.hpp"

#include "automation/windowobserver/WindowObserverDiagnostics.hpp"
#include "automation/windowobserver/WindowObserverSource.hpp"
#include "automation/windowobserver/X11WindowSnapshotProvider.hpp"

namespace corvane {

AutomationSourceConfiguration WindowObserverModule::defaultConfiguration() const {
    AutomationSourceConfiguration entry;
    entry.source = AutomationSourceID::windowObserver;
    return entry;
}

std::shared_ptr<AutomationSource> WindowObserverModule::makeSource(
    const AutomationRuntimeContext& context) const {
    // Each source gets its own X11 provider, while the store, log, session lookup, sleep and clock
    // are the context's.
    return std::make_shared<WindowObserverSource>(
        context.appSettingsStore, context.loggingService, std::make_shared<X11WindowSnapshotProvider>(),
        context.currentSessionProvider, context.sleep, context.clock);
}

std::shared_ptr<AutomationDiagnostics> WindowObserverModule::makeDiagnostics(
    const AutomationDiagnosticsContext&) const {
    // Without an argument the check asks the X server itself.
    return std::make_shared<WindowObserverDiagnostics>();
}

}  // namespace corvane
