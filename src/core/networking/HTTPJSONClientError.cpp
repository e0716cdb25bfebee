/*
 * Builds the client's errors, one factory per kind, all through the private constructor. Factories
 * given a URL reduce it to its safe form first and use that one string for both the message and
 * the stored field, so credentials and query reach neither.
 */
#include "core/networking/HTTPJSONClientError.hpp"

#include "core/networking/HTTPJSONClient.hpp"

namespace corvane {

HTTPJSONClientError::HTTPJSONClientError(Kind kind, const std::string& what, std::optional<int> statusCode,
                                         std::string url, std::optional<HTTPTransportError> underlying)
    : CorvaneError(what),
      kind_(kind),
      statusCode_(statusCode),
      url_(std::move(url)),
      underlying_(std::move(underlying)) {}

// Keeps a copy of the transport's error, so that a caller can still read its reason and code after
// the original is gone. There is no status, as no response arrived.
HTTPJSONClientError HTTPJSONClientError::network(const HTTPTransportError& error, std::string_view url) {
    auto safe = HTTPJSONClient::safeURLDescription(url);
    return {Kind::network, "network error for " + safe + ": " + error.what(), std::nullopt, safe, error};
}

HTTPJSONClientError HTTPJSONClientError::server(int statusCode, std::string_view url) {
    auto safe = HTTPJSONClient::safeURLDescription(url);
    return {
        Kind::server, "server error " + std::to_string(statusCode) + " for " + safe, statusCode, safe, {}};
}

HTTPJSONClientError HTTPJSONClientError::http(int statusCode, std::string_view url) {
    auto safe = HTTPJSONClient::safeURLDescription(url);
    return {Kind::http, "HTTP status " + std::to_string(statusCode) + " for " + safe, statusCode, safe, {}};
}

// Takes no URL, so url() is empty and the message names no address.
HTTPJSONClientError HTTPJSONClientError::invalidResponse() {
    return {Kind::invalidResponse, "the response is not an HTTP response", std::nullopt, {}, {}};
}

HTTPJSONClientError HTTPJSONClientError::unavailable() {
    return {Kind::unavailable, "the HTTP service is unavailable", std::nullopt, {}, {}};
}

}  // namespace corvane
