#pragma once
#include <memory>
#include <string>

#include "summary/SummaryProviderDiagnostics.hpp"
#include "summary/providers/OllamaConfig.hpp"

namespace corvane {

// The health check of a "local_ollama" entry: the configured model must give any answer.
class OllamaDiagnostics final : public SummaryProviderDiagnostics {
  public:
    explicit OllamaDiagnostics(std::shared_ptr<HTTPTransport> session = nullptr,
                               std::string baseURL = std::string(OllamaDefaults::baseURLString));

    SummaryProviderDiagnosticResult diagnose(const SummaryProviderConfiguration& configuration,
                                             const AppSettings& settings,
                                             const std::string& openAIAPIKey) override;

  private:
    std::shared_ptr<HTTPTransport> session_;
    std::string baseURL_;
};

}  // namespace corvane
