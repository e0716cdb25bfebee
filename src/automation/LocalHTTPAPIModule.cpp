/*
 * Supplies the local HTTP API's default entry, its source and its diagnostics. The source takes
 * nothing from the runtime context; the diagnostics need the secret store alone.
 */
#include "automation/LocalHTTPAPIModule.hpp"

#include "automation/LocalHTTPAPIDiagnostics.hpp"
#include "automation/LocalHTTPAPISource.hpp"

namespace corvane {

AutomationSourceConfiguration LocalHTTPAPIModule::defaultConfiguration() const {
    AutomationSourceConfiguration configuration;
    configuration.source = AutomationSourceID::localHTTPAPI;
    // This is the entry's own flag; `enabled` in `LocalHTTPAPISettings` is a separate field that
    // starts out false.
    configuration.enabled = true;
    return configuration;
}

std::shared_ptr<AutomationSource> LocalHTTPAPIModule::makeSource(const AutomationRuntimeContext&) const {
    return std::make_shared<LocalHTTPAPISource>();
}

std::shared_ptr<AutomationDiagnostics> LocalHTTPAPIModule::makeDiagnostics(
    const AutomationDiagnosticsContext& context) const {
    return std::make_shared<LocalHTTPAPIDiagnostics>(context.keychainStore);
}

}  // namespace corvane
