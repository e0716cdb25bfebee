#pragma once
#include "automation/AutomationDiagnosticResult.hpp"

namespace corvane {

struct AppSettings;
struct AutomationSourceConfiguration;

// The configuration check of one source: local, it changes nothing and never throws; trouble
// is a `failure` result.
class AutomationDiagnostics {
  public:
    virtual ~AutomationDiagnostics() = default;
    virtual AutomationDiagnosticResult diagnose(const AutomationSourceConfiguration& configuration,
                                                const AppSettings& settings) const = 0;
};

}  // namespace corvane
