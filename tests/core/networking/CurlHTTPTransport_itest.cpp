// The libcurl transport's logins against loopback servers that challenge for Basic or Digest,
// and its reading of a certificate no one vouches for (a real TLS server, openssl s_server).
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>

#include "core/networking/CurlHTTPTransport.hpp"
#include "support/ChildProcess.hpp"
#include "support/LoopbackHTTPServer.hpp"
#include "support/RadicaleServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using Server = test::LoopbackHTTPServer;

// The hex digits are lower case, as Digest hashes need them. Length -1 makes GLib read up to the
// terminating NUL, and the returned string is ours to free.
std::string md5(const std::string& text) {
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), -1);
    std::string hex(sum);
    g_free(sum);
    return hex;
}

// Reads one parameter of a Digest header, quoted or bare, and gives an empty string when it is
// absent. The leading space in the search keeps "nonce" from matching inside "cnonce". For "
// nc=00000004, " the value starts 2 + 2 characters after the match, past the space, the name and
// the equals sign, and ends before the comma.
std::string field(const std::string& header, const std::string& name) {
    const auto at = header.find(" " + name + "=");
    if (at == std::string::npos) return {};
    auto start = at + name.size() + 2;
    const bool quoted = header[start] == '"';
    if (quoted) ++start;
    const auto end = header.find(quoted ? '"' : ',', start);
    return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Takes alice:pw by Digest (MD5, qop=auth) only; a nonce serves `usesPerNonce` requests, then
// it is refused as stale and a new one is offered. With `newNonceOnRefusal`, every refused
// answer is met with a new nonce, as many servers do.
class DigestServer {
  public:
    explicit DigestServer(int usesPerNonce = 1000, bool newNonceOnRefusal = false)
        : usesPerNonce_(usesPerNonce), newNonceOnRefusal_(newNonceOnRefusal) {
        // The handler keeps a pointer to this object, so it must stay in place; the mutex member
        // already rules out copying and moving.
        server.setHandler([this](const Server::Request& request) { return answer(request); });
    }
    Server server;

  private:
    Server::Reply answer(const Server::Request& request) {
        // The nonce number and its use count change together, so one lock covers the whole answer.
        const std::lock_guard lock(mutex_);
        const auto authorization = request.header("Authorization").value_or("");
        bool stale = false;
        // The uri has to equal the full target, query included; otherwise the hash is not even
        // looked at.
        if (authorization.starts_with("Digest ") && field(authorization, "uri") == request.target) {
            // Repeats the client's computation from the known password and the client's own nc and
            // cnonce, so equal hashes prove the password without its being sent.
            const auto ha1 = md5("alice:calendars:pw");
            const auto ha2 = md5(request.method + ":" + request.target);
            const auto nonce = field(authorization, "nonce");
            const auto expected = md5(ha1 + ":" + nonce + ":" + field(authorization, "nc") + ":" +
                                      field(authorization, "cnonce") + ":auth:" + ha2);
            // A correct hash on an earlier nonce is refused too, but without being called stale.
            if (field(authorization, "response") == expected && nonce == currentNonce()) {
                // With two uses per nonce, uses 1 and 2 get 200; the third raises the count to 3,
                // moves to the next nonce and resets the count, so the repeated request counts as
                // use 1.
                if (++uses_ <= usesPerNonce_) return Server::Reply::text(200, "ok");
                ++nonceNumber_;
                uses_ = 0;
                stale = true;
            }
        }
        // A stale refusal has already moved the nonce on, so it is left out here to avoid a double
        // step. A Basic attempt does not change the nonce.
        if (newNonceOnRefusal_ && authorization.starts_with("Digest ") && !stale) ++nonceNumber_;
        auto refusal = Server::Reply::text(401, "Digest only");
        // Built after the counters have changed, so the challenge offers the nonce that the next
        // request will be checked against.
        refusal.headers.emplace_back("WWW-Authenticate",
                                     "Digest realm=\"calendars\", qop=\"auth\", nonce=\"" + currentNonce() +
                                         "\", algorithm=MD5" + (stale ? ", stale=true" : ""));
        return refusal;
    }
    std::string currentNonce() const { return "nonce-" + std::to_string(nonceNumber_); }

    std::mutex mutex_;
    int usesPerNonce_;
    bool newNonceOnRefusal_;
    int uses_ = 0;
    int nonceNumber_ = 0;
};

// Sends one login request as alice and gives the final status; a 401 comes back as a status, not
// as an exception.
int get(CurlHTTPTransport& transport, const Server& server, const std::string& password = "pw") {
    HTTPRequest request;
    request.method = "PROPFIND";
    // The query is there so that a Digest uri without it would be refused.
    request.url = server.url("/dav/calendars/alice/?x=1");
    request.credentials = HTTPCredentials{"alice", password};
    request.timeout = std::chrono::seconds(10);
    return transport.send(request).statusCode;
}

// Reduces each request, in order of arrival, to its scheme word: "Digest username=..." becomes
// "Digest", and a request without the header becomes "(none)".
std::vector<std::string> authorizations(const Server& server) {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
        const auto value = request.header("Authorization").value_or("(none)");
        out.push_back(value.substr(0, value.find(' ')));
    }
    return out;
}

TEST(CurlHTTPTransportLogin, ABasicServerGetsTheLoginWithEveryRequestAndNothingElse) {
    Server server;
    server.setHandler([](const Server::Request& request) {
        if (request.header("Authorization") == "Basic YWxpY2U6cHc=") return Server::Reply::text(200, "ok");
        auto refusal = Server::Reply::text(401, "no");
        refusal.headers.emplace_back("WWW-Authenticate", "Basic realm=\"calendars\"");
        return refusal;
    });
    CurlHTTPTransport transport;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(transport, server), 200);
    // Three sends make three requests, so the login goes out at once and not after a first 401.
    EXPECT_EQ(authorizations(server), (std::vector<std::string>{"Basic", "Basic", "Basic"}));
    // A wrong password is refused once, not asked again.
    EXPECT_EQ(get(transport, server, "wrong"), 401);
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST(CurlHTTPTransportLogin, ADigestServerIsAnsweredAtOnceAfterItsFirstChallenge) {
    DigestServer digest;
    CurlHTTPTransport transport;
    EXPECT_EQ(get(transport, digest.server), 200);
    // The server is on loopback, so Basic is tried first; its refusal carries the Digest
    // challenge, which is answered within the same send.
    EXPECT_EQ(authorizations(digest.server), (std::vector<std::string>{"Basic", "Digest"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(transport, digest.server), 200);
    const auto requests = digest.server.requests();
    // The first send took two requests and the next three took one each. Four of the five are
    // Digest, so the last one, at index 4, carries count 4 as eight hex digits.
    ASSERT_EQ(requests.size(), 5u);
    // One request each, counting up on the same nonce.
    EXPECT_EQ(field(requests[4].header("Authorization").value_or(""), "nc"), "00000004");
    // A refused password on a known nonce is one request and the server's 401.
    EXPECT_EQ(get(transport, digest.server, "wrong"), 401);
    EXPECT_EQ(digest.server.requestCount(), 6u);
}

TEST(CurlHTTPTransportLogin, AWrongPasswordIsOneRefusedAnswerAPollEvenWithANewNonceEachTime) {
    DigestServer digest(/*usesPerNonce=*/1000, /*newNonceOnRefusal=*/true);
    CurlHTTPTransport transport;
    EXPECT_EQ(get(transport, digest.server, "wrong"), 401);
    // The Digest refusal offers a new nonce but is not marked stale, so the transport stops there
    // instead of trying the same password again.
    EXPECT_EQ(authorizations(digest.server), (std::vector<std::string>{"Basic", "Digest"}));
    for (int poll = 0; poll < 2; ++poll) EXPECT_EQ(get(transport, digest.server, "wrong"), 401);
    // Two requests from the first send and one from each poll make 4. The three Digest refusals
    // have moved the server from nonce-0 to nonce-3.
    EXPECT_EQ(digest.server.requestCount(), 4u);
    // The corrected password is answered at once on the nonce the last refusal offered.
    EXPECT_EQ(get(transport, digest.server), 200);
    EXPECT_EQ(digest.server.requestCount(), 5u);
}

TEST(CurlHTTPTransportLogin, BasicGoesOnlyOverHttpsOrToThisComputer) {
    // Another computer over plain http, reached through a proxy on loopback: it is never sent
    // the password in the clear, not even when it asks for Basic, but a Digest answer is fine.
    Server proxy;
    // Atomic because the test switches it while the server's handler may read it.
    std::atomic<bool> basicOnly = true;
    proxy.setHandler([&](const Server::Request& request) {
        if (!basicOnly && request.header("Authorization").value_or("").starts_with("Digest "))
            return Server::Reply::text(200, "ok");
        auto refusal = Server::Reply::text(401, "no");
        refusal.headers.emplace_back("WWW-Authenticate",
                                     basicOnly ? std::string("Basic realm=\"calendars\"")
                                               : std::string("Digest realm=\"calendars\", qop=\"auth\", "
                                                             "nonce=\"n1\", algorithm=MD5"));
        return refusal;
    });
    // The two empty variables override any inherited exemption that could take the request past
    // the proxy. The proxy is on loopback but the URL's host is not, so the choice of login has to
    // go by the URL.
    test::ScopedEnvironment environment({{"http_proxy", proxy.url("/")}, {"no_proxy", ""}, {"NO_PROXY", ""}});
    const auto send = [](CurlHTTPTransport& transport) {
        HTTPRequest request;
        request.method = "PROPFIND";
        request.url = "http://calendar.example/dav/";
        request.credentials = HTTPCredentials{"alice", "pw"};
        request.timeout = std::chrono::seconds(10);
        return transport.send(request).statusCode;
    };
    CurlHTTPTransport transport;
    EXPECT_EQ(send(transport), 401);
    // A single request: the challenge for Basic is not answered, and the 401 goes back to the
    // caller.
    ASSERT_EQ(proxy.requestCount(), 1u);
    // A full URL as the target shows that the request really went through the proxy.
    EXPECT_EQ(proxy.requests()[0].target, "http://calendar.example/dav/");
    EXPECT_EQ(authorizations(proxy), (std::vector<std::string>{"(none)"}));
    basicOnly = false;
    // A fresh transport carries over nothing from the first challenge, so it too begins without a
    // login and answers only once Digest is offered.
    CurlHTTPTransport another;
    EXPECT_EQ(send(another), 200);
    EXPECT_EQ(authorizations(proxy), (std::vector<std::string>{"(none)", "(none)", "Digest"}));
}

TEST(CurlHTTPTransportLogin, AStaleNonceIsRenewedWithinTheSameSend) {
    // A renewed request is itself the first use of the new nonce, so the second nonce serves sends
    // 3 and 4, and send 5 finds it stale.
    DigestServer digest(/*usesPerNonce=*/2);
    CurlHTTPTransport transport;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(get(transport, digest.server), 200) << i;
    // Basic, Digest; Digest; Digest (stale), Digest; Digest; Digest (stale), Digest.
    EXPECT_EQ(digest.server.requestCount(), 8u);
}

TEST(CurlHTTPTransportLogin, AServerWithAnUntrustedCertificateIsRefusedAsSuch) {
    test::TempDir folder("corvane-tls");
    const auto key = (folder / "key.pem").string();
    const auto certificate = (folder / "certificate.pem").string();
    // The certificate signs itself, so no authority vouches for it. The -nodes option leaves the
    // key unencrypted, and the server can start without asking for a passphrase.
    ASSERT_EQ(test::runCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", certificate,
                                "-days", "2", "-subj", "/CN=127.0.0.1"})
                  .exitStatus,
              0);
    const auto port = test::freeLoopbackPort();
    test::ChildProcess server(
        {"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
         certificate, "-key", key},
        {.environment = {}, .standardOutputFile = (folder / "log").string(), .standardInput = {}});
    // The server starts in the background; a request sent before it listens would fail to connect
    // and never reach the certificate.
    ASSERT_TRUE(test::waitUntil([&] { return test::acceptsOnLoopback(port); }));
    HTTPRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(port) + "/";
    request.credentials = HTTPCredentials{"alice", "pw"};
    try {
        CurlHTTPTransport().send(request);
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const HTTPTransportError& error) {
        // The reason is checked because the exception type alone does not say that the certificate
        // was the cause.
        EXPECT_EQ(error.reason(), HTTPTransportError::Reason::untrustedCertificate) << error.what();
    }
}

}  // namespace
}  // namespace corvane
