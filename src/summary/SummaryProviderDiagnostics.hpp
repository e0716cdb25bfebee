#pragma once
#include <memory>
#include <string>

#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "core/settings/AppSettings.hpp"
#include "core/settings/SummaryProviderConfiguration.hpp"
#include "summary/SummaryProviderDiagnosticResult.hpp"

namespace corvane {

// What a health check may use.
struct SummaryProviderDiagnosticsContext {
    // The transport of the check's requests; null means the process-wide curl transport.
    std::shared_ptr<HTTPTransport> session;
    // Where saved API keys are read when the form holds none; may be null.
    std::shared_ptr<SecretStoreProtocol> keychainStore;
};

// The health check of one provider kind; made for one check and dropped afterwards.
class SummaryProviderDiagnostics {
  public:
    virtual ~SummaryProviderDiagnostics() = default;
    // `openAIAPIKey` is the key to test with (possibly empty); every kind gets it under this name.
    virtual SummaryProviderDiagnosticResult diagnose(const SummaryProviderConfiguration& configuration,
                                                     const AppSettings& settings,
                                                     const std::string& openAIAPIKey) = 0;
};

}  // namespace corvane
