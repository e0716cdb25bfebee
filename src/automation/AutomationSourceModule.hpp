#pragma once
#include <memory>
#include <string>

#include "automation/AutomationDiagnostics.hpp"
#include "automation/AutomationDiagnosticsContext.hpp"
#include "automation/AutomationRuntimeContext.hpp"
#include "automation/AutomationSource.hpp"
#include "core/settings/AutomationSourceConfiguration.hpp"
#include "core/settings/AutomationSourceID.hpp"

namespace corvane {

// The plug-in descriptor of one source: its identity, its default entry, and factories for the
// source and its configuration check. Stateless; held as shared_ptr<const ...>. Settings views
// belong to the dashboard, which finds them by `id` when `hasSettingsView` is true.
class AutomationSourceModule {
  public:
    virtual ~AutomationSourceModule() = default;
    virtual AutomationSourceID id() const = 0;
    virtual std::string title() const = 0;
    virtual std::string systemImage() const = 0;
    virtual bool hasSettingsView() const { return false; }
    virtual AutomationSourceConfiguration defaultConfiguration() const = 0;
    virtual AutomationSourceConfiguration normalize(
        const AutomationSourceConfiguration& configuration) const {
        return configuration;
    }
    // Never fail.
    virtual std::shared_ptr<AutomationSource> makeSource(const AutomationRuntimeContext& context) const = 0;
    virtual std::shared_ptr<AutomationDiagnostics> makeDiagnostics(
        const AutomationDiagnosticsContext& context) const = 0;
};

}  // namespace corvane
