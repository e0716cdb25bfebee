/*
 * Relays requests below a path prefix to another server and returns a reduced form of its answer.
 * The loopback server calls forward() on its connection threads; it needs no lock because it reads
 * only the two strings fixed at construction and uses a transport of its own for each request.
 */
#include "support/PathPrefixProxy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/networking/CurlHTTPTransport.hpp"

namespace corvane::test {
namespace {

// Headers that belong to one hop, which the transport writes again for its own.
bool hopByHop(std::string name) {
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    constexpr std::array<std::string_view, 6> kHop = {"host",   "content-length",    "connection",
                                                      "expect", "transfer-encoding", "x-script-name"};
    // "x-script-name" is in the list so that a client's own value is dropped and only the one set
    // by forward() reaches the upstream.
    return std::find(kHop.begin(), kHop.end(), name) != kHop.end();
}

}  // namespace

PathPrefixProxy::PathPrefixProxy(std::string upstream, std::string prefix)
    : upstream_(std::move(upstream)), prefix_(std::move(prefix)) {
    front_.setHandler([this](const LoopbackHTTPServer::Request& request) { return forward(request); });
}

LoopbackHTTPServer::Reply PathPrefixProxy::forward(const LoopbackHTTPServer::Request& request) const {
    if (request.path == "/.well-known/caldav") return LoopbackHTTPServer::Reply::redirect(301, prefix_ + "/");
    // The slash keeps lookalikes out: with "/radicale", "/radicale/a" matches but "/radicalex"
    // does not.
    const bool below = request.path == prefix_ || request.path.starts_with(prefix_ + "/");
    if (!below) return LoopbackHTTPServer::Reply::text(404, "Not Found");
    HTTPRequest upstream;
    upstream.method = request.method;
    // Cuts the target rather than the path to keep the query: "/radicale/a?b=1" becomes "/a?b=1",
    // and a bare "/radicale" becomes "/".
    upstream.url =
        upstream_ + (request.target.size() == prefix_.size() ? "/" : request.target.substr(prefix_.size()));
    for (const auto& header : request.headers)
        if (!hopByHop(header.first)) upstream.headers.push_back(header);
    upstream.headers.emplace_back("X-Script-Name", prefix_);
    upstream.body = request.body;
    upstream.timeout = std::chrono::seconds(20);
    const auto response = CurlHTTPTransport().send(upstream);
    LoopbackHTTPServer::Reply reply;
    // Zero is no HTTP status, so the client gets 502 instead.
    reply.status = response.statusCode == 0 ? 502 : response.statusCode;
    reply.body = response.body;
    // Passed on unchanged: the upstream is expected to have added the prefix itself, from
    // X-Script-Name.
    if (response.location) reply.headers.emplace_back("Location", *response.location);
    reply.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
    return reply;
}

}  // namespace corvane::test
