#pragma once
#include <chrono>
#include <string>

#include "core/networking/HTTPTransport.hpp"

namespace corvane {

// One login's requests to a CalDAV server. Credentials go out only over https, or over http to
// this computer; a request never follows a redirect, and no request header is ever logged.
class CalDAVConnection {
  public:
    // How long a request may wait: without progress, and for the whole of it.
    struct Patience {
        std::chrono::duration<double> idle;
        std::chrono::duration<double> whole;
    };
    // However steadily a server drips bytes, no calendar request holds its caller longer than
    // `whole`; twice the idle limit leaves room for the largest reply we read over a slow link.
    static constexpr Patience kUsualPatience{std::chrono::seconds(30), std::chrono::seconds(60)};

    CalDAVConnection(HTTPTransport& transport, std::string username, std::string password);

    const std::string& username() const { return username_; }

    // Throws HTTPTransportError, or CalendarSyncError::invalidResponse for a reply too large.
    HTTPResponse send(const std::string& method, const std::string& url, std::string body,
                      const char* depth = "1", Patience patience = kUsualPatience) const;

  private:
    HTTPTransport& transport_;
    std::string username_;
    std::string password_;
};

}  // namespace corvane
