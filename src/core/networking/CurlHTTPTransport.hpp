#pragma once
#include <memory>

#include "core/networking/HTTPTransport.hpp"

namespace corvane {

// HTTPTransport on libcurl: only http and https, TLS peer and host verification always on,
// the request's timeout as both connect limit and no-progress limit, redirects followed
// only for GET (a POST is never re-sent elsewhere), and proxies from the environment.
class CurlHTTPTransport final : public HTTPTransport {
  public:
    CurlHTTPTransport();
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;

    // The process-wide transport that clients use unless given another.
    static std::shared_ptr<HTTPTransport> shared();
};

}  // namespace corvane
