#pragma once
#include <memory>

#include "summary/SummaryProviderDiagnostics.hpp"

namespace corvane {

// The health check of an OpenAI-compatible entry: checks the address, model and key, then asks
// the model for a tiny answer.
class OpenAICompatibleDiagnostics final : public SummaryProviderDiagnostics {
  public:
    // A null session is the process-wide curl transport. The store, when given, supplies the
    // saved key of an entry whose form holds none.
    explicit OpenAICompatibleDiagnostics(std::shared_ptr<HTTPTransport> session = nullptr,
                                         std::shared_ptr<SecretStoreProtocol> keychainStore = nullptr);

    SummaryProviderDiagnosticResult diagnose(const SummaryProviderConfiguration& configuration,
                                             const AppSettings& settings,
                                             const std::string& openAIAPIKey) override;

  private:
    std::shared_ptr<HTTPTransport> session_;
    std::shared_ptr<SecretStoreProtocol> keychainStore_;
};

}  // namespace corvane
