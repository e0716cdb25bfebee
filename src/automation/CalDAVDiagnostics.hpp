#pragma once
#include <memory>

#include "automation/AutomationDiagnostics.hpp"

namespace corvane {

struct AppSettings;
struct AutomationSourceConfiguration;
class SecretStoreProtocol;

// The CalDAV source's configuration check: are the stored settings complete enough to ask the
// server? Local only: it sends nothing and changes nothing.
class CalDAVDiagnostics final : public AutomationDiagnostics {
  public:
    explicit CalDAVDiagnostics(std::shared_ptr<SecretStoreProtocol> keychainStore);

    // Reads the CalDAV settings from `settings`; `configuration` is not consulted. Never throws.
    AutomationDiagnosticResult diagnose(const AutomationSourceConfiguration& configuration,
                                        const AppSettings& settings) const override;

  private:
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
};

}  // namespace corvane
