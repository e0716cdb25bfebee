#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/networking/HTTPDigestAuth.hpp"
#include "core/networking/HTTPTransport.hpp"

namespace corvane {

// HTTPTransport on libcurl: only http and https, TLS peer and host verification always on,
// the request's timeout as both connect limit and no-progress limit, redirects followed
// only for GET (a POST is never re-sent elsewhere), and proxies from the environment.
//
// A login goes out with the first request: Basic to a server not yet met (only over https or
// to this computer), and to a server that challenged for Digest before, the answer to its
// remembered challenge. Each server's scheme is kept for the life of the transport, so that a
// poll costs one request rather than a refusal and a second try.
class CurlHTTPTransport final : public HTTPTransport {
  public:
    CurlHTTPTransport();
    ~CurlHTTPTransport() override;
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;

    // The process-wide transport that clients use unless given another.
    static std::shared_ptr<HTTPTransport> shared();

  private:
    // How the login goes with one transfer: not at all, Basic, Digest through libcurl (which
    // waits for the challenge), or our own Authorization header answering a kept challenge.
    enum class Login { none, basic, libraryDigest, header };
    struct Attempt;
    struct ServerLogin {
        std::optional<DigestChallenge> digest;
        std::uint32_t nonceCount = 0;
        // The server's Digest variant is one only libcurl answers.
        bool libraryDigest = false;
        // The login (a hash of name and password) whose answer the server last refused: a
        // fresh nonce is then no reason to ask again, as a server that offers one with every
        // refusal would otherwise count two failed logins a poll.
        std::optional<std::size_t> refusedLogin;
    };

    void perform(const HTTPRequest& request, Login login, const std::string& authorization,
                 std::stop_token stop, Attempt& attempt) const;
    HTTPResponse finish(const HTTPRequest& request, Attempt& attempt) const;

    mutable std::mutex loginsMutex_;
    // By "scheme://host:port".
    std::map<std::string, ServerLogin> logins_;
};

}  // namespace corvane
