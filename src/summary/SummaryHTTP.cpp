/*
 * Sends a summary request through the HTTP JSON client and translates what goes wrong into the
 * summary feature's own error type. The client gets the payload, a retry policy and three log
 * callbacks; the log text is composed here, while sending and retrying are left to the client.
 * summaryError() serves both the per-attempt log line and the final rethrow, so the two describe a
 * failure in the same terms.
 */
#include "summary/SummaryHTTP.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "summary/SummarizationError.hpp"

namespace corvane {
namespace {

// Any failure of a post as the summary feature reports it.
SummarizationError summaryError(const std::exception& error) {
    // An error already in summary form passes through as a copy, so translating twice changes
    // nothing.
    if (const auto* summary = dynamic_cast<const SummarizationError*>(&error)) return *summary;
    const auto* client = dynamic_cast<const HTTPJSONClientError*>(&error);
    if (!client) return SummarizationError::apiUnavailable();
    switch (client->kind()) {
        case HTTPJSONClientError::Kind::network:
            // Without an underlying cause there is no detail to pass on, so the network failure is
            // reported as the API being unavailable.
            if (client->underlyingError())
                return SummarizationError::network(*client->underlyingError(), client->url());
            return SummarizationError::apiUnavailable();
        case HTTPJSONClientError::Kind::server:
            // A missing status code is reported as 0.
            return SummarizationError::server(client->statusCode().value_or(0), client->url());
        case HTTPJSONClientError::Kind::http:
            return SummarizationError::http(client->statusCode().value_or(0), client->url());
        case HTTPJSONClientError::Kind::invalidResponse:
            return SummarizationError::invalidResponse();
        case HTTPJSONClientError::Kind::unavailable:
            break;
    }
    return SummarizationError::apiUnavailable();
}

// The time limit as the log shows it: at least 1, whole seconds.
long long loggedTimeout(double timeout) {
    // NaN, zero and negative limits become 1, and 12.7 becomes 12. The cap keeps the conversion
    // defined: 9.0e18 still fits a 64-bit signed integer, while an infinite limit would not.
    const double raised = std::isnan(timeout) ? 1.0 : std::max(1.0, timeout);
    return static_cast<long long>(std::min(std::trunc(raised), 9.0e18));
}

}  // namespace

std::string sendSummary(const HTTPJSONClient& client, std::string_view requestBody, std::string_view apiURL,
                        std::string_view apiKey, double timeout, SummaryProvider provider,
                        std::string_view model, std::int64_t maxAttempts, std::stop_token stop) {
    // Owned copies that the callbacks capture by value, so they do not depend on the caller's view
    // of the model name.
    const std::string kind(toString(provider));
    const std::string modelText(model);
    HTTPJSONClientLogContext logContext{
        .requestMessage =
            [kind, modelText](std::string_view url, std::int64_t attempt, std::int64_t attempts,
                              std::size_t requestBytes, double timeoutSeconds) {
                return "Summary API POST: provider=" + kind + ", url=" + std::string(url) +
                       ", model=" + modelText + ", attempt=" + std::to_string(attempt) + "/" +
                       std::to_string(attempts) + ", request_bytes=" + std::to_string(requestBytes) +
                       ", timeout_sec=" + std::to_string(loggedTimeout(timeoutSeconds));
            },
        .responseMessage =
            [](std::string_view url, int statusCode, std::size_t responseBytes) {
                return "Summary API response: url=" + std::string(url) +
                       ", status=" + std::to_string(statusCode) +
                       ", response_bytes=" + std::to_string(responseBytes);
            },
        .attemptFailureMessage =
            [kind](std::int64_t attempt, std::int64_t attempts, const std::exception& error) {
                return "Summary API attempt failed: provider=" + kind +
                       ", attempt=" + std::to_string(attempt) + "/" + std::to_string(attempts) +
                       ", error=" + summaryError(error).message();
            },
    };
    try {
        return client.send(requestBody, apiURL, apiKey, timeout, HTTPRetryPolicy(maxAttempts), logContext,
                           stop);
    } catch (const std::exception& error) {
        // Thrown by value as a SummarizationError, so callers can catch that type directly.
        throw summaryError(error);
    }
}

}  // namespace corvane
