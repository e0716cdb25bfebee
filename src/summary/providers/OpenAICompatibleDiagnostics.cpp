/*
 * Checks a configured entry by sending one small chat request with the same message types the
 * runner uses. Address, model and key first pass through the shared support functions, and the
 * values those return are what is sent. The reply must hold a first choice with non-blank text to
 * count as success. Failures leave as exceptions, so a returned result is a success.
 */
#include "summary/providers/OpenAICompatibleDiagnostics.hpp"

#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"
#include "core/networking/HTTPJSONClient.hpp"
#include "summary/SummaryProviderDiagnosticError.hpp"
#include "summary/SummaryProviderDiagnosticSupport.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "summary/providers/SummaryRequest.hpp"

namespace corvane {
namespace {

constexpr double kCheckTimeoutSeconds = 20;

}  // namespace

OpenAICompatibleDiagnostics::OpenAICompatibleDiagnostics(std::shared_ptr<HTTPTransport> session,
                                                         std::shared_ptr<SecretStoreProtocol> keychainStore)
    : session_(std::move(session)), keychainStore_(std::move(keychainStore)) {}

// Within this function openAIAPIKey is the key typed in the form; the parameter hides the free
// function of that name.
SummaryProviderDiagnosticResult OpenAICompatibleDiagnostics::diagnose(
    const SummaryProviderConfiguration& configuration, const AppSettings& /*settings*/,
    const std::string& openAIAPIKey) {
    using Support = SummaryProviderDiagnosticSupport;
    const auto url = Support::validateURL(openAIEffectiveAPIURLString(configuration), localized("API URL"));
    const auto model = Support::validateToken(openAIEffectiveModel(configuration), localized("Model"), true);
    // A saved entry is checked with its saved key when the form holds no new one.
    std::string key = openAIAPIKey;
    // A typed key wins over the saved one. Without a store, a reference or a stored value the key
    // stays empty and goes on to validateSecret like that.
    if (key.empty() && keychainStore_) {
        if (const auto reference = openAIAPIKeyKeychainRef(configuration)) {
            const auto trimmed = Unicode::trimWhitespace(*reference);
            if (!trimmed.empty()) key = keychainStore_->load(std::string(trimmed)).value_or("");
        }
    }
    key = Support::validateSecret(key, localized("API key"));

    const SummaryRequest request{
        .model = model,
        .messages = {{"system", "You are a health-check endpoint."}, {"user", "Reply with OK."}}};
    std::string body;
    try {
        // Tried through the session given at construction, with the limit of 20 seconds rather
        // than the summary timeout from the settings.
        body = Support::postJSON(nlohmann::json(request).dump(), url, key, kCheckTimeoutSeconds, session_);
    } catch (const SummaryProviderDiagnosticError& error) {
        // Mostly a base address ("…/v1") where the whole endpoint belongs; the server's own
        // "not found" body says nothing more to the user.
        if (error.statusCode() != 404) throw;
        // The same Kind::http and status are kept, so callers that look at the code still see 404;
        // only the text changes.
        throw SummaryProviderDiagnosticError(
            SummaryProviderDiagnosticError::Kind::http,
            localized("%@ answered 404 (not found). The API URL is the whole chat completions address, "
                      "usually ending in /v1/chat/completions.",
                      HTTPJSONClient::safeURLDescription(url)),
            404);
    }
    const auto response = nlohmann::json::parse(body).get<SummaryResponse>();
    // The test for no choices must come first, since front() on an empty vector is undefined. An
    // answer of "OK" passes, and so does other non-blank text: the wording is not compared.
    if (response.choices.empty() || Unicode::trimWhitespace(response.choices.front().message.content).empty())
        throw SummaryProviderDiagnosticError(SummaryProviderDiagnosticError::Kind::invalidResponse,
                                             localized("Provider returned an empty message."));
    return {SummaryProviderDiagnosticResult::Status::success,
            localized("Connection OK. Model answered successfully.")};
}

}  // namespace corvane
