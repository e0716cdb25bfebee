#pragma once
#include "automation/AutomationSourceModule.hpp"

namespace corvane {

// Describes the local HTTP API to the automation framework. Its source emits nothing; the
// dashboard shows the API's own fields, so there is no settings view here.
class LocalHTTPAPIModule final : public AutomationSourceModule {
  public:
    AutomationSourceID id() const override { return AutomationSourceID::localHTTPAPI; }
    std::string title() const override { return "Local HTTP API"; }
    std::string systemImage() const override { return "network"; }
    // Enabled, with an empty payload (which reads as the API's default settings).
    AutomationSourceConfiguration defaultConfiguration() const override;
    std::shared_ptr<AutomationSource> makeSource(const AutomationRuntimeContext& context) const override;
    std::shared_ptr<AutomationDiagnostics> makeDiagnostics(
        const AutomationDiagnosticsContext& context) const override;
};

}  // namespace corvane
