#include "core/networking/HTTPJSONClient.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>

#include "core/common/CancellationError.hpp"
#include "support/FakeHTTPTransport.hpp"
#include "support/FakeTime.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Level = LoggingService::LogLevel;
using ::testing::ElementsAre;
using ::testing::Pair;

const std::string kURL = "https://user:secret@api.example.com:8443/v1/chat?key=abc#frag";
const std::string kSafeURL = "https://api.example.com:8443/v1/chat";

struct LogLine {
    std::string text;
    Level level;
};

// A client over a scripted transport whose waits return at once and whose lines are kept.
struct ClientFixture {
    std::shared_ptr<test::FakeHTTPTransport> transport = std::make_shared<test::FakeHTTPTransport>();
    std::shared_ptr<test::FakeSleeper> sleeper = std::make_shared<test::FakeSleeper>();
    std::vector<LogLine> lines;
    HTTPJSONClient client{transport, sleeper, [this](std::string_view text, Level level) {
                              lines.push_back({std::string(text), level});
                          }};

    static HTTPJSONClientLogContext context() {
        return {
            .requestMessage =
                [](std::string_view url, std::int64_t k, std::int64_t n, std::size_t bytes, double timeout) {
                    return "request " + std::string(url) + " " + std::to_string(k) + "/" + std::to_string(n) +
                           " " + std::to_string(bytes) + "B " + std::to_string(static_cast<int>(timeout)) +
                           "s";
                },
            .responseMessage =
                [](std::string_view url, int status, std::size_t bytes) {
                    return "response " + std::string(url) + " " + std::to_string(status) + " " +
                           std::to_string(bytes) + "B";
                },
            .attemptFailureMessage =
                [](std::int64_t k, std::int64_t n, const std::exception& error) {
                    return "failed " + std::to_string(k) + "/" + std::to_string(n) + ": " + error.what();
                },
        };
    }

    std::vector<std::chrono::nanoseconds> waits() const { return sleeper->requests(); }
};

HTTPJSONClientError captureError(const std::function<void()>& action) {
    try {
        action();
    } catch (const HTTPJSONClientError& error) {
        return error;
    }
    ADD_FAILURE() << "no HTTPJSONClientError";
    return HTTPJSONClientError::unavailable();
}

TEST(HTTPJSONClient, PostsJSONWithBearerKeyAndReturnsTheBodyUnchanged) {
    ClientFixture f;
    f.transport->enqueue(200, "not even json");
    EXPECT_EQ(f.client.send(R"({"a":1})", "https://api.example.com/v1", "  sk-1 ", 42.5, HTTPRetryPolicy(3)),
              "not even json");

    const auto requests = f.transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "https://api.example.com/v1");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    EXPECT_DOUBLE_EQ(requests[0].timeout.count(), 42.5);
    EXPECT_THAT(requests[0].headers, ElementsAre(Pair("Content-Type", "application/json"),
                                                 Pair("Authorization", "Bearer   sk-1 ")));
    EXPECT_TRUE(f.waits().empty());
    EXPECT_TRUE(f.lines.empty()) << "no log context, no lines";
}

TEST(HTTPJSONClient, EmptyKeySendsNoAuthorizationAndEmptyBodyIsAResult) {
    ClientFixture f;
    f.transport->enqueue(204, "");
    EXPECT_EQ(f.client.send("{}", "http://127.0.0.1:11434/api/chat", "", 5, HTTPRetryPolicy(1)), "");
    EXPECT_THAT(f.transport->requests()[0].headers, ElementsAre(Pair("Content-Type", "application/json")));
}

TEST(HTTPJSONClient, ServerErrorsAreRetriedWithBackOffAndLoggedInOrder) {
    ClientFixture f;
    for (int i = 0; i < 3; ++i) f.transport->enqueue(503, "busy");
    const auto error = captureError(
        [&] { f.client.send("{}", kURL, "k", 120, HTTPRetryPolicy(3), ClientFixture::context()); });

    EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::server);
    EXPECT_EQ(error.statusCode(), 503);
    EXPECT_EQ(error.url(), kSafeURL);
    EXPECT_EQ(f.transport->requests().size(), 3u);
    EXPECT_THAT(f.waits(), ElementsAre(1s, 2s));
    ASSERT_EQ(f.lines.size(), 9u);
    for (int k = 0; k < 3; ++k) {
        const auto n = std::to_string(k + 1) + "/3";
        EXPECT_EQ(f.lines[3 * k].text, "request " + kSafeURL + " " + n + " 2B 120s");
        EXPECT_EQ(f.lines[3 * k].level, Level::info);
        EXPECT_EQ(f.lines[3 * k + 1].text, "response " + kSafeURL + " 503 4B");
        EXPECT_EQ(f.lines[3 * k + 1].level, Level::warn);
        EXPECT_THAT(f.lines[3 * k + 2].text, ::testing::StartsWith("failed " + n + ": "));
        EXPECT_EQ(f.lines[3 * k + 2].level, Level::warn);
    }
}

TEST(HTTPJSONClient, NothingSecretReachesTheLog) {
    ClientFixture f;
    f.transport->enqueue(HTTPTransportError(HTTPTransportError::Reason::timedOut, "timed out"));
    f.transport->enqueue(401, "denied");
    captureError([&] {
        f.client.send("{}", kURL, "sk-very-secret", 1, HTTPRetryPolicy(2), ClientFixture::context());
    });
    ASSERT_EQ(f.lines.size(), 5u);
    for (const auto& line : f.lines) {
        EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("key=abc"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("frag"), std::string::npos) << line.text;
    }
}

TEST(HTTPJSONClient, OnlyTransientFailuresAreRetried) {
    const struct {
        int firstStatus;
        std::size_t requests;
    } cases[] = {{429, 2}, {408, 2}, {425, 2}, {500, 2}, {400, 1}, {401, 1}, {403, 1}, {404, 1}, {302, 1}};
    for (const auto& c : cases) {
        ClientFixture f;
        f.transport->enqueue(c.firstStatus, "first");
        f.transport->enqueue(200, "second");
        if (c.requests == 2) {
            EXPECT_EQ(f.client.send("{}", kURL, "", 10, HTTPRetryPolicy(3)), "second") << c.firstStatus;
            EXPECT_THAT(f.waits(), ElementsAre(1s)) << c.firstStatus;
        } else {
            const auto error = captureError([&] { f.client.send("{}", kURL, "", 10, HTTPRetryPolicy(3)); });
            EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::http) << c.firstStatus;
            EXPECT_EQ(error.statusCode(), c.firstStatus);
            EXPECT_TRUE(f.waits().empty());
        }
        EXPECT_EQ(f.transport->requests().size(), c.requests) << c.firstStatus;
    }
}

TEST(HTTPJSONClient, TransportFailuresWaitUpToThirtySecondsAndKeepTheUnderlyingError) {
    ClientFixture f;
    for (int i = 0; i < 8; ++i)
        f.transport->enqueue(HTTPTransportError(HTTPTransportError::Reason::cannotConnect, "refused"));
    const auto error = captureError(
        [&] { f.client.send("{}", kURL, "", 10, HTTPRetryPolicy(8), ClientFixture::context()); });
    EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::network);
    ASSERT_TRUE(error.underlyingError().has_value());
    EXPECT_EQ(error.underlyingError()->reason(), HTTPTransportError::Reason::cannotConnect);
    EXPECT_THAT(f.waits(), ElementsAre(1s, 2s, 4s, 8s, 16s, 30s, 30s));
    EXPECT_EQ(f.lines.size(), 16u) << "a transport failure writes the request and the failure line only";
}

TEST(HTTPJSONClient, OneAttemptForNonPositiveMaxAttempts) {
    for (const std::int64_t maxAttempts : {0, 1, -5}) {
        ClientFixture f;
        f.transport->enqueue(503, "");
        EXPECT_EQ(
            captureError([&] { f.client.send("{}", kURL, "", 10, HTTPRetryPolicy(maxAttempts)); }).kind(),
            HTTPJSONClientError::Kind::server);
        EXPECT_EQ(f.transport->requests().size(), 1u);
        EXPECT_TRUE(f.waits().empty());
    }
}

TEST(HTTPJSONClient, ResponseWithoutHTTPStatusIsInvalidAndNotRetried) {
    ClientFixture f;
    f.transport->enqueue(0, "garbage");
    const auto error = captureError(
        [&] { f.client.send("{}", kURL, "", 10, HTTPRetryPolicy(3), ClientFixture::context()); });
    EXPECT_EQ(error.kind(), HTTPJSONClientError::Kind::invalidResponse);
    ASSERT_EQ(f.lines.size(), 2u) << "no response line for a response that is not HTTP";
    EXPECT_THAT(f.lines[1].text, ::testing::StartsWith("failed 1/3"));
}

TEST(HTTPJSONClient, StopDuringTheFirstWaitEndsWithCancellationAndNoFurtherRequest) {
    ClientFixture f;
    std::stop_source stop;
    f.transport->enqueue(503, "");
    f.transport->enqueue(200, "never asked for");
    f.transport->onSend([&](const HTTPRequest&) { stop.request_stop(); });
    EXPECT_THROW(f.client.send("{}", kURL, "", 10, HTTPRetryPolicy(3), std::nullopt, stop.get_token()),
                 CancellationError);
    EXPECT_EQ(f.transport->requests().size(), 1u);
}

TEST(HTTPJSONClient, SafeURLDescriptionDropsQueryFragmentAndCredentialsOnly) {
    const struct {
        const char* url;
        const char* safe;
    } cases[] = {
        {"https://api.example.com/v1/chat/completions", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com", "https://api.example.com"},
        {"HTTP://Host.Example:8080/A%20b/", "HTTP://Host.Example:8080/A%20b/"},
        {"https://api.example.com/v1?key=abc&x=1", "https://api.example.com/v1"},
        {"https://api.example.com/v1?key=abc#part", "https://api.example.com/v1"},
        {"https://api.example.com/v1#part", "https://api.example.com/v1"},
        {"https://user:pw@api.example.com:443/v1", "https://api.example.com:443/v1"},
        {"https://user@api.example.com/", "https://api.example.com/"},
        {"http://[::1]:11434/api/chat?x", "http://[::1]:11434/api/chat"},
        // Not a valid URL, yet its credentials and query still stay out of the log.
        {"https://us er:p w@host/a b?token=1", "https://host/a b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPJSONClient::safeURLDescription(c.url), c.safe) << c.url;
}

}  // namespace
}  // namespace corvane
