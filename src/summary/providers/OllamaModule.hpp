#pragma once
#include <string>

#include "summary/SummaryProviderModule.hpp"
#include "summary/providers/OllamaConfig.hpp"

namespace corvane {

// The "local_ollama" kind: a model served by Ollama on this computer.
class OllamaModule final : public SummaryProviderModule {
  public:
    // Users always get the local server; tests give the address of their own.
    explicit OllamaModule(std::string baseURL = std::string(OllamaDefaults::baseURLString));

    SummaryProvider id() const override { return SummaryProvider::localOllama; }
    std::string title() const override { return "Local Ollama"; }
    std::string systemImage() const override { return "desktopcomputer"; }
    bool allowsMultipleConfigurations() const override { return true; }
    SummaryProviderConfiguration defaultConfiguration() const override;
    SummaryProviderConfiguration normalize(SummaryProviderConfiguration configuration) const override;
    std::unique_ptr<SummaryProviderRunner> makeRunner(
        const SummaryProviderRuntimeContext& context) const override;
    std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext& context) const override;
    SummaryProviderMetadata metadata(const SummaryProviderConfiguration& configuration,
                                     const AppSettings& settings) const override;

  private:
    std::string baseURL_;
};

}  // namespace corvane
