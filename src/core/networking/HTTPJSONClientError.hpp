#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Error.hpp"
#include "core/networking/HTTPTransport.hpp"

namespace corvane {

// The failure of one attempt of HTTPJSONClient::send. It carries data, not a text for people;
// what() is technical and names the URL only in its safe form (no query, fragment or credentials).
class HTTPJSONClientError : public CorvaneError {
  public:
    enum class Kind { network, server, http, invalidResponse, unavailable };

    static HTTPJSONClientError network(const HTTPTransportError& error, std::string_view url);
    // Status 500 to 599.
    static HTTPJSONClientError server(int statusCode, std::string_view url);
    // Any other status outside 200 to 299.
    static HTTPJSONClientError http(int statusCode, std::string_view url);
    static HTTPJSONClientError invalidResponse();
    // Never thrown by send; kept for the callers' own mapping.
    static HTTPJSONClientError unavailable();

    Kind kind() const { return kind_; }
    std::optional<int> statusCode() const { return statusCode_; }
    // The request URL in its safe form (HTTPJSONClient::safeURLDescription).
    const std::string& url() const { return url_; }
    // The transport's failure, for `network`.
    const std::optional<HTTPTransportError>& underlyingError() const { return underlying_; }

  private:
    HTTPJSONClientError(Kind kind, const std::string& what, std::optional<int> statusCode, std::string url,
                        std::optional<HTTPTransportError> underlying);

    Kind kind_;
    std::optional<int> statusCode_;
    std::string url_;
    std::optional<HTTPTransportError> underlying_;
};

}  // namespace corvane
