/*
 * Produces a summary with one chat-completions exchange. The address and the key are checked
 * first, so a bad configuration throws before anything is sent. The request then joins the system
 * prompt with the transcript, sendSummary delivers it under the timeout, retry count and stop
 * signal, and parseSummary takes the text from the reply.
 */
#include "summary/providers/OpenAICompatibleRunner.hpp"

#include <algorithm>

#include "core/common/Unicode.hpp"
#include "core/networking/URLComponents.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummaryHTTP.hpp"
#include "summary/SummaryPromptBuilder.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "summary/providers/SummaryRequest.hpp"

namespace corvane {
namespace {

// These names go into missingConfiguration to tell which setting is at fault.
constexpr std::string_view kAPIURLSetting = "summary.providers[].apiURL";
constexpr std::string_view kAPIKeyReferenceSetting = "summary.providers[].apiKeyKeychainRef";
constexpr std::string_view kAPIKeySetting = "summary API key";

std::string lowercasedASCII(std::string text) {
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hasControlCharacter(std::string_view text) {
    std::size_t offset = 0;
    // Steps by decoded code point, not by byte, so continuation bytes of a longer character are
    // not tested by themselves.
    while (auto decoded = Unicode::decodeAt(text, offset)) {
        if (Unicode::isControl(decoded->codePoint)) return true;
        offset = decoded->next;
    }
    return false;
}

// The endpoint exactly as configured (trimmed); only http and https with a host, so the key
// never goes to a file, a mail address or any other kind of place.
URLComponents summaryAPIURL(const SummaryProviderConfiguration& configuration, std::string& text) {
    // The trimmed text goes back through the out parameter because it is what gets sent; the
    // parsed parts serve only for checks.
    text = std::string(Unicode::trimWhitespace(openAIEffectiveAPIURLString(configuration)));
    auto parts = URLComponents::parse(text);
    // The scheme must be known to exist before the next step dereferences it.
    if (text.empty() || !parts || !parts->scheme)
        throw SummarizationError::missingConfiguration(kAPIURLSetting);
    const auto scheme = lowercasedASCII(*parts->scheme);
    if ((scheme != "http" && scheme != "https") || parts->host().empty())
        throw SummarizationError::missingConfiguration(kAPIURLSetting);
    return *parts;
}

std::string summaryAPIKey(const SummaryProviderConfiguration& configuration, SecretStoreProtocol* store) {
    const auto reference = openAIAPIKeyKeychainRef(configuration);
    const std::string trimmed = reference ? std::string(Unicode::trimWhitespace(*reference)) : std::string();
    if (trimmed.empty()) throw SummarizationError::missingConfiguration(kAPIKeyReferenceSetting);
    // A null store ends in the same error as a key that is not stored.
    auto key = store ? store->load(trimmed) : std::nullopt;
    if (!key || key->empty()) throw SummarizationError::missingConfiguration(kAPIKeySetting);
    // A line break or NUL in a header value would let the key write headers of its own.
    if (hasControlCharacter(*key))
        throw SummarizationError::missingConfiguration(
            std::string(kAPIKeySetting) + " without control characters (the stored key holds one)");
    return *key;
}

}  // namespace

OpenAICompatibleRunner::OpenAICompatibleRunner(std::shared_ptr<SecretStoreProtocol> keychainStore,
                                               HTTPJSONClient httpClient, HTTPJSONClient::Logger logger)
    : keychainStore_(std::move(keychainStore)),
      httpClient_(std::move(httpClient)),
      logger_(std::move(logger)) {}

std::string OpenAICompatibleRunner::parseSummary(std::string_view body) {
    const auto response = nlohmann::json::parse(body).get<SummaryResponse>();
    // Guards the front() call below, which needs at least one choice.
    if (response.choices.empty()) throw SummarizationError::emptySummary();
    const auto& content = response.choices.front().message.content;
    if (Unicode::trimWhitespace(content).empty()) throw SummarizationError::emptySummary();
    // Trimming served only for the blank test; surrounding whitespace in the answer is kept.
    return content;
}

std::string OpenAICompatibleRunner::summarize(const SummaryProviderInput& input) {
    const auto& configuration = input.configuration;
    const auto& summary = input.settings.summary;
    std::string apiURL;
    const auto endpoint = summaryAPIURL(configuration, apiURL);
    const std::string apiKey = summaryAPIKey(configuration, keychainStore_.get());
    // Only a warning: the request still goes out. The scheme can be dereferenced because
    // summaryAPIURL throws when there is none.
    if (lowercasedASCII(*endpoint.scheme) == "http" && !isLoopbackHost(endpoint.host()) && logger_)
        logger_("Summary API key is sent unencrypted over http to " +
                    HTTPJSONClient::safeURLDescription(apiURL) +
                    "; use an https address for services on other hosts.",
                LoggingService::LogLevel::warn);

    const SummaryRequest request{
        .model = openAIEffectiveModel(configuration),
        .messages = {{"system", SummaryPromptBuilder::systemPrompt(input.settings,
                                                                   openAIEffectivePrompt(configuration))},
                     {"user", input.transcript}}};
    const std::string body = nlohmann::json(request).dump();
    // Raised to at least one second: a stored 0 gives 1.0, and 45 gives 45.0.
    const auto timeout = static_cast<double>(std::max<std::int64_t>(1, summary.timeoutSec));
    // The model is passed again beside the body, which is already serialized text here.
    const std::string reply = sendSummary(httpClient_, body, apiURL, apiKey, timeout, provider(),
                                          request.model, summary.retryCount, input.stop);
    return parseSummary(reply);
}

}  // namespace corvane
