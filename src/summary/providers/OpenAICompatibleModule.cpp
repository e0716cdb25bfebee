/*
 * Connects the provider kind to its configuration, runner and health check. The entry functions
 * forward to the typed payload code, and each factory call builds a new object from the members of
 * the context it is given.
 */
#include "summary/providers/OpenAICompatibleModule.hpp"

#include <algorithm>

#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "summary/providers/OpenAICompatibleDiagnostics.hpp"
#include "summary/providers/OpenAICompatibleRunner.hpp"

namespace corvane {

SummaryProviderConfiguration OpenAICompatibleModule::defaultConfiguration() const {
    return openAIProviderConfiguration();
}

SummaryProviderConfiguration OpenAICompatibleModule::normalize(
    SummaryProviderConfiguration configuration) const {
    return normalizeOpenAICompatibleConfiguration(std::move(configuration));
}

std::unique_ptr<SummaryProviderRunner> OpenAICompatibleModule::makeRunner(
    const SummaryProviderRuntimeContext& context) const {
    return std::make_unique<OpenAICompatibleRunner>(context.keychainStore, context.httpClient,
                                                    context.logger);
}

std::unique_ptr<SummaryProviderDiagnostics> OpenAICompatibleModule::makeDiagnostics(
    const SummaryProviderDiagnosticsContext& context) const {
    // Passes the store along so a saved entry can be checked without typing its key again.
    return std::make_unique<OpenAICompatibleDiagnostics>(context.session, context.keychainStore);
}

SummaryProviderMetadata OpenAICompatibleModule::metadata(const SummaryProviderConfiguration& configuration,
                                                         const AppSettings& settings) const {
    // Address and model are the effective values, so absent ones show as empty strings. Timeout
    // and retry count are raised to at least 1: a stored 0 or -5 is reported as 1, while 30 stays
    // 30.
    return {.type = configuration.provider,
            .title = title(),
            .model = openAIEffectiveModel(configuration),
            .apiURL = openAIEffectiveAPIURLString(configuration),
            .timeoutSec = std::max<std::int64_t>(1, settings.summary.timeoutSec),
            .retryCount = std::max<std::int64_t>(1, settings.summary.retryCount)};
}

}  // namespace corvane
