#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "support/LoopbackHTTPServer.hpp"

namespace corvane::test {

// A front on 127.0.0.1 that serves another loopback server under a path prefix, as a site's
// reverse proxy does for Radicale: a request below `prefix` goes to `upstream` without the prefix
// and with "X-Script-Name: <prefix>", so the server writes its links below the prefix;
// /.well-known/caldav redirects to "<prefix>/" (RFC 6764); every other path answers 404.
class PathPrefixProxy {
  public:
    // `upstream`: "http://127.0.0.1:<port>"; `prefix`: "/radicale".
    PathPrefixProxy(std::string upstream, std::string prefix);

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const { return front_.url(path); }
    std::vector<LoopbackHTTPServer::Request> requests() const { return front_.requests(); }

  private:
    LoopbackHTTPServer::Reply forward(const LoopbackHTTPServer::Request& request) const;

    std::string upstream_;
    std::string prefix_;
    LoopbackHTTPServer front_;
};

}  // namespace corvane::test
