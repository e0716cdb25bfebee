/*
 * Connects the Ollama provider to the common module interface: it supplies the default and
 * normalized configuration and builds the runner and the health check. Both of these and the
 * metadata get the same baseURL_, so they refer to one server. Nothing is contacted here.
 */
#include "summary/providers/OllamaModule.hpp"

#include <algorithm>

#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OllamaDiagnostics.hpp"
#include "summary/providers/OllamaSummaryProvider.hpp"

namespace corvane {

OllamaModule::OllamaModule(std::string baseURL) : baseURL_(std::move(baseURL)) {}

SummaryProviderConfiguration OllamaModule::defaultConfiguration() const {
    return ollamaProviderConfiguration();
}

SummaryProviderConfiguration OllamaModule::normalize(SummaryProviderConfiguration configuration) const {
    return normalizeOllamaConfiguration(std::move(configuration));
}

std::unique_ptr<SummaryProviderRunner> OllamaModule::makeRunner(
    const SummaryProviderRuntimeContext& context) const {
    return std::make_unique<OllamaSummaryProvider>(context.keychainStore, context.httpClient, baseURL_);
}

std::unique_ptr<SummaryProviderDiagnostics> OllamaModule::makeDiagnostics(
    const SummaryProviderDiagnosticsContext& context) const {
    return std::make_unique<OllamaDiagnostics>(context.session, baseURL_);
}

SummaryProviderMetadata OllamaModule::metadata(const SummaryProviderConfiguration& configuration,
                                               const AppSettings& settings) const {
    using Provider = OllamaSummaryProvider;
    // The numbers pass through the limits that the summary provider applies, so they show what
    // takes effect and not what is stored: a context length of 2000 appears as 4096, and a timeout
    // of 0 as 1. The type is copied from the entry, not taken from id().
    return {
        .type = configuration.provider,
        .title = title(),
        .model = ollamaEffectiveModel(configuration),
        .apiURL = baseURL_ + "/api/chat",
        .timeoutSec = std::max<std::int64_t>(1, settings.summary.timeoutSec),
        .retryCount = std::max<std::int64_t>(1, settings.summary.retryCount),
        .ollamaContextLength = Provider::normalizedContextLength(ollamaEffectiveContextLength(configuration)),
        .ollamaChunkThreshold =
            Provider::normalizedContextThreshold(ollamaEffectiveChunkThreshold(configuration)),
        .ollamaChunkSize = Provider::normalizedChunkSize(ollamaEffectiveChunkSize(configuration))};
}

}  // namespace corvane
