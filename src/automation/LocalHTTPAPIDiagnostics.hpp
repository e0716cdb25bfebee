#pragma once
#include <memory>

#include "automation/AutomationDiagnostics.hpp"

namespace corvane {

class SecretStoreProtocol;

// The local HTTP API's configuration check: enabled, meant for loopback, a usable port and a
// stored key. Local only: it opens no connection and changes nothing.
class LocalHTTPAPIDiagnostics final : public AutomationDiagnostics {
  public:
    explicit LocalHTTPAPIDiagnostics(std::shared_ptr<SecretStoreProtocol> keychainStore);

    // Reads the local HTTP API settings from `settings`; `configuration` is not consulted.
    AutomationDiagnosticResult diagnose(const AutomationSourceConfiguration& configuration,
                                        const AppSettings& settings) const override;

  private:
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
};

}  // namespace corvane
