#pragma once
#include <memory>
#include <string>

#include "summary/SummaryProviderRegistry.hpp"

namespace corvane {

// Runs the health check of one provider entry and always answers with a result: every error
// becomes a failure whose message is the error's text. Keeps no mutable state.
class SummaryProviderDiagnosticsService {
  public:
    using Logger = HTTPJSONClient::Logger;

    // Null arguments take the defaults: the process-wide curl transport, no secret store.
    explicit SummaryProviderDiagnosticsService(
        SummaryProviderRegistry registry = SummaryProviderRegistry::defaultRegistry(),
        std::shared_ptr<HTTPTransport> session = nullptr, Logger logger = {},
        std::shared_ptr<SecretStoreProtocol> keychainStore = nullptr);

    SummaryProviderDiagnosticResult diagnose(const SummaryProviderConfiguration& configuration,
                                             const AppSettings& settings,
                                             const std::string& openAIAPIKey) const;

  private:
    void log(const std::string& message, LoggingService::LogLevel level) const;

    SummaryProviderRegistry registry_;
    SummaryProviderDiagnosticsContext context_;
    Logger logger_;
};

}  // namespace corvane
