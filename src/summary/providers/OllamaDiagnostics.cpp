/*
 * Checks that the configured Ollama model can answer by sending it one tiny chat request. The
 * address and the model name are validated before anything is sent, then the JSON reply is decoded
 * and its text must hold something other than whitespace. A failed step leaves by exception, so a
 * returned result is a success.
 */
#include "summary/providers/OllamaDiagnostics.hpp"

#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"
#include "summary/SummaryProviderDiagnosticError.hpp"
#include "summary/SummaryProviderDiagnosticSupport.hpp"
#include "summary/providers/OllamaChat.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OllamaSummaryProvider.hpp"

namespace corvane {

OllamaDiagnostics::OllamaDiagnostics(std::shared_ptr<HTTPTransport> session, std::string baseURL)
    : session_(std::move(session)), baseURL_(std::move(baseURL)) {}

SummaryProviderDiagnosticResult OllamaDiagnostics::diagnose(const SummaryProviderConfiguration& configuration,
                                                            const AppSettings& /*settings*/,
                                                            const std::string& /*openAIAPIKey*/) {
    using Support = SummaryProviderDiagnosticSupport;
    const auto url = Support::validateURL(baseURL_ + "/api/chat", localized("Local Endpoint"));
    const auto model = Support::validateToken(ollamaEffectiveModel(configuration), localized("Model"), true);
    // The context length gets the same clamping as in OllamaSummaryProvider::send, so the check
    // asks for the context size that a real summary would use. With stream false the answer is
    // read as one JSON document.
    const OllamaChatRequest request{
        .model = model,
        .messages = {{"system", "You are a health-check endpoint."}, {"user", "Reply with OK."}},
        .stream = false,
        .options = {
            OllamaSummaryProvider::normalizedContextLength(ollamaEffectiveContextLength(configuration))}};
    const auto body = Support::postJSON(nlohmann::json(request).dump(), url, "", 20, session_);
    const auto response = nlohmann::json::parse(body).get<OllamaChatResponse>();
    // The wording is not compared with "OK": a model that replies "Sure!" passes too.
    if (Unicode::trimWhitespace(response.message.content).empty())
        throw SummaryProviderDiagnosticError(SummaryProviderDiagnosticError::Kind::invalidResponse,
                                             localized("Ollama returned an empty message."));
    return {SummaryProviderDiagnosticResult::Status::success,
            localized("Ollama OK. Model answered successfully.")};
}

}  // namespace corvane
