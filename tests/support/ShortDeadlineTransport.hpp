#pragma once
#include <chrono>
#include <optional>
#include <vector>

#include "core/networking/CurlHTTPTransport.hpp"

namespace corvane::test {

// The libcurl transport with every total deadline cut to a thirtieth (60 s becomes 2 s), so a
// test sees a deadline hold in seconds; it keeps the deadlines it was asked for.
class ShortDeadlineTransport : public HTTPTransport {
  public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        asked.push_back(request.totalTimeLimit);
        HTTPRequest shortened = request;
        if (shortened.totalTimeLimit) *shortened.totalTimeLimit /= 30;
        return CurlHTTPTransport::shared()->send(shortened, stop);
    }
    std::vector<std::optional<std::chrono::duration<double>>> asked;
};

}  // namespace corvane::test
