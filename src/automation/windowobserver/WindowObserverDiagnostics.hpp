#pragma once
#include <functional>

#include "automation/AutomationDiagnostics.hpp"

namespace corvane {

// Is the window observer set up to do anything: switched on, with a rule that can match, and
// an X server to read the windows from (it sees X11 and XWayland windows only).
class WindowObserverDiagnostics final : public AutomationDiagnostics {
  public:
    using WindowListAvailable = std::function<bool()>;

    // Left empty: asks the X server of $DISPLAY.
    explicit WindowObserverDiagnostics(WindowListAvailable windowListAvailable = {});

    // Reads the observer's settings from `settings`; `configuration` is not consulted.
    AutomationDiagnosticResult diagnose(const AutomationSourceConfiguration& configuration,
                                        const AppSettings& settings) const override;

  private:
    WindowListAvailable windowListAvailable_;
};

}  // namespace corvane
