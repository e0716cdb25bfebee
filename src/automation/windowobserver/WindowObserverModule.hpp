#pragma once
#include "automation/AutomationSourceModule.hpp"

namespace corvane {

// The window observer as the registry lists it: its identity, default entry, source and check.
// Its settings form belongs to the dashboard, which finds it by this module's id.
class WindowObserverModule final : public AutomationSourceModule {
  public:
    AutomationSourceID id() const override { return AutomationSourceID::windowObserver; }
    std::string title() const override { return "Window Observer"; }
    std::string systemImage() const override { return "macwindow.badge.record"; }
    bool hasSettingsView() const override { return true; }
    // A fresh "window_observer" entry, on, with an empty payload (which reads as the observer off).
    AutomationSourceConfiguration defaultConfiguration() const override;
    // A source on the X11 window list; the context's keychain store is not used.
    std::shared_ptr<AutomationSource> makeSource(const AutomationRuntimeContext& context) const override;
    std::shared_ptr<AutomationDiagnostics> makeDiagnostics(
        const AutomationDiagnosticsContext& context) const override;
};

}  // namespace corvane
