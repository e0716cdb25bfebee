/*
 * Declares the module through which this provider kind is described and its parts are created. It
 * holds no data: the identity answers are constants, and the other methods work from their
 * arguments alone.
 */
#pragma once
#include "summary/SummaryProviderModule.hpp"

namespace corvane {

// The "openai_compatible" kind: any service with an OpenAI-style chat-completions endpoint.
class OpenAICompatibleModule final : public SummaryProviderModule {
  public:
    // The same value is stamped on entries by setOpenAICompatibleConfig and reported by the
    // runner, so the three must change together.
    SummaryProvider id() const override { return SummaryProvider::openAICompatible; }
    // Also used as the title in metadata().
    std::string title() const override { return "OpenAI-compatible"; }
    std::string systemImage() const override { return "network"; }
    bool allowsMultipleConfigurations() const override { return true; }
    SummaryProviderConfiguration defaultConfiguration() const override;
    SummaryProviderConfiguration normalize(SummaryProviderConfiguration configuration) const override;
    std::unique_ptr<SummaryProviderRunner> makeRunner(
        const SummaryProviderRuntimeContext& context) const override;
    std::unique_ptr<SummaryProviderDiagnostics> makeDiagnostics(
        const SummaryProviderDiagnosticsContext& context) const override;
    SummaryProviderMetadata metadata(const SummaryProviderConfiguration& configuration,
                                     const AppSettings& settings) const override;
};

}  // namespace corvane
