/*
 * Runs one provider's health check and logs its start and its outcome. The registry picks the
 * module for the entry's kind, the module makes a checker from the shared context, and the checker
 * is dropped when the call ends.
 */
#include "summary/SummaryProviderDiagnosticsService.hpp"

namespace corvane {

using Level = LoggingService::LogLevel;
using Status = SummaryProviderDiagnosticResult::Status;

SummaryProviderDiagnosticsService::SummaryProviderDiagnosticsService(
    SummaryProviderRegistry registry, std::shared_ptr<HTTPTransport> session, Logger logger,
    std::shared_ptr<SecretStoreProtocol> keychainStore)
    : registry_(std::move(registry)),
      context_{.session = std::move(session), .keychainStore = std::move(keychainStore)},
      logger_(std::move(logger)) {}

void SummaryProviderDiagnosticsService::log(const std::string& message, Level level) const {
    // An empty logger is allowed and turns logging off; calling it would throw
    // std::bad_function_call.
    if (logger_) logger_(message, level);
}

SummaryProviderDiagnosticResult SummaryProviderDiagnosticsService::diagnose(
    const SummaryProviderConfiguration& configuration, const AppSettings& settings,
    const std::string& openAIAPIKey) const {
    const std::string kind(toString(configuration.provider));
    log("Summary provider diagnostic started: provider=" + kind, Level::info);
    try {
        // The lookup is inside the try block, so a kind without a module becomes a failure result
        // too.
        auto diagnostics = registry_.module(configuration.provider).makeDiagnostics(context_);
        auto result = diagnostics->diagnose(configuration, settings, openAIAPIKey);
        // Only a failure is logged at warn; a result with status warning stays at info.
        log("Summary provider diagnostic completed: provider=" + kind +
                ", status=" + std::string(toString(result.status)) + ", message=" + result.message,
            result.status == Status::failure ? Level::warn : Level::info);
        return result;
    } catch (const std::exception& error) {
        log("Summary provider diagnostic failed: provider=" + kind + ", error=" + error.what(), Level::warn);
        // The exception's text becomes the message the user sees.
        return {Status::failure, error.what()};
    }
}

}  // namespace corvane
