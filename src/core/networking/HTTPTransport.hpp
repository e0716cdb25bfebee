#pragma once
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/common/Error.hpp"

namespace corvane {

// A login the transport answers the server's challenge with: Basic (sent at once) or Digest.
// Basic goes only over https or to this computer; elsewhere only a Digest challenge is answered.
struct HTTPCredentials {
    std::string username;
    std::string password;
};

struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // How long the transfer may go without progress, the connection included.
    std::chrono::duration<double> timeout = std::chrono::seconds(60);
    // How long the whole transfer may take, however steadily bytes come; none: no bound.
    std::optional<std::chrono::duration<double>> totalTimeLimit;
    // A response body longer than this ends the transfer with Reason::responseTooLarge; 0: no limit.
    std::size_t maxResponseBytes = 0;
    std::optional<HTTPCredentials> credentials;
};

struct HTTPResponse {
    // 0 when what came back was no HTTP response.
    int statusCode = 0;
    std::string body;
    // The Location header of a redirect that was not followed.
    std::optional<std::string> location;
};

// A transfer that ended without a response: no connection, a time-out, a stop, a refused
// protocol. The text is the HTTP stack's own and names no credentials.
class HTTPTransportError : public CorvaneError {
  public:
    // untrustedCertificate: the server's TLS certificate could not be verified (self-signed,
    // a private authority, expired, another host's name).
    enum class Reason {
        cannotConnect,
        timedOut,
        cancelled,
        unsupportedURL,
        responseTooLarge,
        untrustedCertificate,
        other
    };
    HTTPTransportError(Reason reason, const std::string& message, std::optional<int> code = std::nullopt)
        : CorvaneError(message), reason_(reason), code_(code) {}
    Reason reason() const { return reason_; }
    // The HTTP stack's own error number (libcurl's CURLcode), when the failure came from it.
    std::optional<int> code() const { return code_; }

  private:
    Reason reason_;
    std::optional<int> code_;
};

// Carries one request to a server and waits for the whole response; one implementation talks
// to the network, fakes stand in for it in unit tests. Thread-safe.
class HTTPTransport {
  public:
    virtual ~HTTPTransport() = default;
    // Any status is a response; only a transfer that fails throws HTTPTransportError. A stop
    // request ends the transfer with Reason::cancelled.
    virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) = 0;
};

}  // namespace corvane
