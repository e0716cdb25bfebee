// The client and the curl transport against a real HTTP server on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/common/CancellationError.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "core/networking/HTTPJSONClient.hpp"
#include "support/FakeTime.hpp"
#include "support/LoopbackHTTPServer.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Reply = test::LoopbackHTTPServer::Reply;
using ::testing::ElementsAre;

class HTTPJSONClientLoopback : public ::testing::Test {
  protected:
    test::LoopbackHTTPServer server;
    std::shared_ptr<test::FakeSleeper> sleeper = std::make_shared<test::FakeSleeper>();
    HTTPJSONClient client{std::make_shared<CurlHTTPTransport>(), sleeper};

    HTTPJSONClientError sendExpectingError(std::string_view url, std::int64_t attempts, double timeout = 5) {
        try {
            client.send("{}", url, "", timeout, HTTPRetryPolicy(attempts));
        } catch (const HTTPJSONClientError& error) {
            return error;
        }
        ADD_FAILURE() << "the send succeeded";
        return HTTPJSONClientError::unavailable();
    }
};

TEST_F(HTTPJSONClientLoopback, ServerReceivesExactlyWhatWasPosted) {
    server.enqueue(Reply::json(200, R"({"ok":true})"));
    const std::string body(4096, 'x');  // large enough that curl would otherwise ask "Expect: 100-continue"
    EXPECT_EQ(
        client.send(body, server.url("/v1/chat/completions?api-version=1"), "sk-test", 5, HTTPRetryPolicy(1)),
        R"({"ok":true})");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].query, "api-version=1");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
    EXPECT_FALSE(requests[0].header("Expect").has_value());
}

TEST_F(HTTPJSONClientLoopback, RetriesServerErrorsRateLimitsAndDroppedConnectionsUntilSuccess) {
    server.enqueue(Reply::json(503, R"({"error":"busy"})"));
    server.enqueue(Reply::tooManyRequests(7));
    server.enqueue(Reply::drop());
    server.enqueue(Reply::json(200, "done"));
    EXPECT_EQ(client.send("{}", server.url("/api/chat"), "", 5, HTTPRetryPolicy(4)), "done");
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_THAT(sleeper->requests(), ElementsAre(1s, 2s, 4s)) << "Retry-After does not change the back-off";
}

TEST_F(HTTPJSONClientLoopback, ClientErrorIsFinalAndRedirectOfAPostIsNotFollowed) {
    server.enqueue(Reply::json(401, "{}"));
    auto error = sendExpectingError(server.url("/v1"), 3);
    EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::http);
    EXPECT_EQ(error.statusCode(), 401);

    server.enqueue(Reply::redirect(307, server.url("/elsewhere")));
    error = sendExpectingError(server.url("/v1"), 3);
    EXPECT_EQ(error.statusCode(), 307);
    EXPECT_EQ(server.requestCount(), 2u) << "nothing was re-posted to /elsewhere";
}

TEST_F(HTTPJSONClientLoopback, StalledBodyTimesOutAsANetworkError) {
    server.enqueue(Reply::slowBody(200, "late", 5s));
    const auto started = std::chrono::steady_clock::now();
    const auto error = sendExpectingError(server.url("/slow"), 1, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::network);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->reason(), HTTPTransportError::Reason::timedOut);
}

// Bytes that keep coming do not stretch the limit: a post never waits past its time limit.
TEST_F(HTTPJSONClientLoopback, AnAnswerTricklingPastTheTimeoutTimesOut) {
    server.enqueue(Reply::trickle(200, "0123456789", 400ms));
    const auto error = sendExpectingError(server.url("/trickle"), 1, 1);
    EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::network);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->reason(), HTTPTransportError::Reason::timedOut);
}

TEST_F(HTTPJSONClientLoopback, SlowButSteadyAnswerWithinTheTimeoutArrives) {
    server.enqueue(Reply::slowBody(200, "eventually", 300ms));
    EXPECT_EQ(client.send("{}", server.url("/slow"), "", 2, HTTPRetryPolicy(1)), "eventually");
}

TEST_F(HTTPJSONClientLoopback, RefusedConnectionAndForeignProtocolFailWithoutAResponse) {
    const std::string closed = server.url("/");
    server.stop();
    auto error = sendExpectingError(closed, 2);
    EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::network);
    EXPECT_EQ(error.underlyingError()->reason(), HTTPTransportError::Reason::cannotConnect);
    EXPECT_THAT(sleeper->requests(), ElementsAre(1s));

    error = sendExpectingError("file:///etc/passwd", 1);
    EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::network);
    EXPECT_EQ(error.underlyingError()->reason(), HTTPTransportError::Reason::unsupportedURL);
}

TEST_F(HTTPJSONClientLoopback, RealBackOffWaitsBetweenAttempts) {
    HTTPJSONClient realClient(std::make_shared<CurlHTTPTransport>(), std::make_shared<RealSleeper>());
    server.enqueue(Reply::tooManyRequests(1));
    server.enqueue(Reply::json(200, "ok"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(realClient.send("{}", server.url("/"), "", 5, HTTPRetryPolicy(2)), "ok");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(HTTPJSONClientLoopback, StopEndsATransferInFlightAndTheWaitAfterIt) {
    HTTPJSONClient realClient(std::make_shared<CurlHTTPTransport>(), std::make_shared<RealSleeper>());
    server.enqueue(Reply::slowBody(200, "late", 10s));
    std::stop_source stop;
    std::jthread canceller([&] {
        server.waitForRequests(1, 5s);
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(
        realClient.send("{}", server.url("/"), "", 30, HTTPRetryPolicy(3), std::nullopt, stop.get_token()),
        CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(CurlHTTPTransportLimits, ABodyBeyondTheLimitEndsTheTransfer) {
    test::LoopbackHTTPServer server;
    server.enqueue(test::LoopbackHTTPServer::Reply::text(200, std::string(10, 'x')));
    server.enqueue(test::LoopbackHTTPServer::Reply::text(200, std::string(11, 'x')));
    HTTPRequest request;
    request.method = "REPORT";
    request.url = server.url("/");
    request.maxResponseBytes = 10;
    CurlHTTPTransport transport;
    EXPECT_EQ(transport.send(request).body, std::string(10, 'x'));
    try {
        transport.send(request);
        ADD_FAILURE() << "an oversized body arrived";
    } catch (const HTTPTransportError& error) {
        EXPECT_EQ(error.reason(), HTTPTransportError::Reason::responseTooLarge);
    }
}

}  // namespace
}  // namespace corvane
