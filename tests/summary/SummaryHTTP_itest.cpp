// Summary posts through the real curl transport against a loopback server: retries, the
// summary feature's log lines, and the mapping of every failure to a SummarizationError.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/networking/CurlHTTPTransport.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummaryHTTP.hpp"
#include "support/FakeTime.hpp"
#include "support/LoopbackHTTPServer.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Level = LoggingService::LogLevel;
using Reply = test::LoopbackHTTPServer::Reply;
using ::testing::ElementsAre;
using ::testing::Pair;

// A back-off wait that is always cut short, as a cancelled job's would be.
class InterruptedSleeper final : public Sleeper {
  public:
    bool sleepFor(std::chrono::nanoseconds, std::stop_token) override { return false; }
};

// Each test gets a fresh server, sleeper and log. Requests travel through real curl, but back-off
// waits go to the fake sleeper, whose recorded requests the tests compare with the expected
// delays.
class SummaryHTTPTest : public ::testing::Test {
  protected:
    test::LoopbackHTTPServer server;
    std::shared_ptr<test::FakeSleeper> sleeper = std::make_shared<test::FakeSleeper>();
    std::vector<std::pair<std::string, Level>> log;
    // Members are initialised in declaration order, so the client must stay below the sleeper it
    // copies and the log its callback writes to.
    HTTPJSONClient client{
        std::make_shared<CurlHTTPTransport>(), sleeper,
        [this](std::string_view message, Level level) { log.emplace_back(message, level); }};

    // Returns the SummarizationError the post threw, using the fixture's client unless another is
    // passed. Other outcomes are recorded with ADD_FAILURE, since the fatal FAIL() needs a
    // function returning void. The value returned at the end only satisfies the signature; the
    // recorded failure still fails the test, even where a caller expects that same error.
    SummarizationError postExpectingError(const std::string& url, std::int64_t attempts, double timeout = 5,
                                          const HTTPJSONClient* through = nullptr) {
        try {
            sendSummary(through ? *through : client, "{}", url, "", timeout, SummaryProvider::localOllama,
                        "m", attempts);
        } catch (const SummarizationError& error) {
            return error;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "not a SummarizationError: " << other.what();
        }
        ADD_FAILURE() << "the post succeeded";
        return SummarizationError::apiUnavailable();
    }
};

TEST_F(SummaryHTTPTest, ServerErrorsAreRetriedWithBackOffAndEveryAttemptIsLogged) {
    // One reply for each of the three attempts allowed below.
    for (int i = 0; i < 3; ++i) server.enqueue(Reply::json(503, R"({"error":"overloaded"})"));
    // The query and the fragment must appear neither in the error nor in the log; "safe" is the
    // same address without them.
    const std::string url = server.url("/v1/chat/completions?api-key=secret#frag");
    const std::string safe = server.url("/v1/chat/completions");
    try {
        sendSummary(client, R"({"model":"m"})", url, "", 0.4, SummaryProvider::openAICompatible, "gpt-4o", 3);
        FAIL() << "expected an error";
    } catch (const SummarizationError& error) {
        EXPECT_EQ(error.kind(), SummarizationError::Kind::server);
        EXPECT_EQ(error.statusCode(), 503);
        EXPECT_EQ(error.message(), "Summary API server error for " + safe + ": HTTP 503.");
    }
    // Three attempts have two gaps, so there are two waits, the second twice the first, and none
    // after the last attempt.
    EXPECT_THAT(sleeper->requests(), ElementsAre(1s, 2s));
    // Each attempt logs three lines: the post, the response and the failure. The size check is
    // fatal because the loop indexes the log.
    ASSERT_EQ(log.size(), 9u);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::string n = std::to_string(attempt);
        // Index of the attempt's first line: attempt 1 starts at 0, attempt 2 at 3, attempt 3 at
        // 6.
        const auto at = static_cast<std::size_t>(attempt - 1) * 3;
        // The body {"model":"m"} is 13 bytes long, and the 0.4 second timeout is logged as 1, not
        // as 0.
        EXPECT_THAT(log[at], Pair("Summary API POST: provider=openai_compatible, url=" + safe +
                                      ", model=gpt-4o, attempt=" + n + "/3, request_bytes=13, timeout_sec=1",
                                  Level::info));
        EXPECT_THAT(log[at + 1], Pair("Summary API response: url=" + safe + ", status=503, response_bytes=22",
                                      Level::warn));
        EXPECT_THAT(log[at + 2], Pair("Summary API attempt failed: provider=openai_compatible, attempt=" + n +
                                          "/3, error=Summary API server error for " + safe + ": HTTP 503.",
                                      Level::warn));
    }
    for (const auto& [line, level] : log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// Zero and negative counts are raised to one: each value uses up its single queued reply, giving
// two requests in total and no back-off wait.
TEST_F(SummaryHTTPTest, AttemptsBelowOneMakeOneAttempt) {
    for (const std::int64_t attempts : {0, -5}) {
        server.enqueue(Reply::json(503, "{}"));
        EXPECT_EQ(postExpectingError(server.url("/api/chat"), attempts).kind(),
                  SummarizationError::Kind::server);
    }
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(sleeper->requests().empty());
}

// A 401 ends the call at once although three attempts were allowed, while a 429 leads to another
// try.
TEST_F(SummaryHTTPTest, ClientErrorsAreFinalButRateLimitsAreRetried) {
    server.enqueue(Reply::json(401, R"({"error":"bad key"})"));
    const auto error = postExpectingError(server.url("/v1"), 3);
    EXPECT_EQ(error.kind(), SummarizationError::Kind::http);
    EXPECT_EQ(error.message(), "Summary API request failed for " + server.url("/v1") + ": HTTP 401.");
    EXPECT_EQ(server.requestCount(), 1u);

    server.enqueue(Reply::tooManyRequests(1));
    // The body comes back as received, without being parsed, so text that is not JSON is still a
    // success at this level.
    server.enqueue(Reply::json(200, "not even JSON"));
    // Drops the lines of the 401 call, so that log.front() below is the first line of the second
    // call.
    log.clear();
    EXPECT_EQ(
        sendSummary(client, "{}", server.url("/v1"), "sk-1", 120.9, SummaryProvider::localOllama, "llama", 3),
        "not even JSON");
    // The server counts across the whole test: one request for the 401, then two for the 429 and
    // the 200.
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_THAT(log.back(),
                Pair("Summary API response: url=" + server.url("/v1") + ", status=200, response_bytes=13",
                     Level::info));
    EXPECT_NE(log.front().first.find(", timeout_sec=120"), std::string::npos) << log.front().first;
    // The check above would also match "120.9"; this one rules out a fractional part, proving that
    // 120.9 is cut to 120.
    EXPECT_EQ(log.front().first.find(", timeout_sec=120."), std::string::npos);
}

TEST_F(SummaryHTTPTest, KeyGoesInTheAuthorizationHeaderOnlyWhenGiven) {
    server.enqueue(Reply::json(200, "a"));
    server.enqueue(Reply::json(200, "b"));
    sendSummary(client, R"({"x":1})", server.url("/v1"), "", 5, SummaryProvider::openAICompatible, "m", 1);
    sendSummary(client, R"({"x":1})", server.url("/v1"), "sk-test", 5, SummaryProvider::openAICompatible, "m",
                1);
    const auto requests = server.requests();
    // Fatal, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, R"({"x":1})");
}

TEST_F(SummaryHTTPTest, TransportFailuresBecomeNetworkErrorsWithCurlsCode) {
    std::string closedURL;
    {
        // The server lives only inside this block. Once it is destroyed nothing listens on its
        // port, so the address copied out is well formed but refuses connections, which curl
        // reports as error 7.
        test::LoopbackHTTPServer gone;
        closedURL = gone.url("/api/chat?token=t");
    }
    const auto error = postExpectingError(closedURL, 2);
    EXPECT_EQ(error.kind(), SummarizationError::Kind::network);
    // The message must carry the address only up to the '?', so the token in the query stays out
    // of it.
    EXPECT_TRUE(error.message().starts_with("Summary API network error for " +
                                            closedURL.substr(0, closedURL.find('?')) + ": "))
        << error.message();
    EXPECT_TRUE(error.message().ends_with(" (curl error 7)")) << error.message();
    // Two attempts leave one gap, hence a single wait of one second.
    EXPECT_THAT(sleeper->requests(), ElementsAre(1s)) << "network failures are retried";
}

// A 502 would normally be retried, but the sleeper reports its wait as cut short. The call then
// gives up after one request, and the caller sees apiUnavailable instead of the server error that
// led to the wait.
TEST_F(SummaryHTTPTest, AnInterruptedBackOffEndsAsUnavailable) {
    const HTTPJSONClient interrupted(std::make_shared<CurlHTTPTransport>(),
                                     std::make_shared<InterruptedSleeper>());
    server.enqueue(Reply::json(502, "{}"));
    const auto error = postExpectingError(server.url("/api/chat"), 3, 5, &interrupted);
    EXPECT_EQ(error, SummarizationError::apiUnavailable());
    EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace corvane
