#include "core/networking/HTTPRetryPolicy.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "core/common/CancellationError.hpp"
#include "core/networking/HTTPJSONClientError.hpp"

namespace corvane {
namespace {

TEST(HTTPRetryPolicy, AttemptsNeverFallBelowOne) {
    const struct {
        std::int64_t maxAttempts;
        std::int64_t attempts;
    } cases[] = {{0, 1}, {1, 1}, {-5, 1}, {3, 3}, {8, 8}};
    for (const auto& c : cases) {
        const HTTPRetryPolicy policy(c.maxAttempts);
        EXPECT_EQ(policy.maxAttempts, c.maxAttempts);
        EXPECT_EQ(policy.attempts(), c.attempts) << c.maxAttempts;
    }
}

TEST(HTTPRetryPolicy, DelayDoublesFromOneSecondAndStaysAtThirty) {
    const struct {
        std::int64_t failedAttempt;
        std::uint64_t nanoseconds;
    } cases[] = {{1, 1'000'000'000},
                 {2, 2'000'000'000},
                 {3, 4'000'000'000},
                 {4, 8'000'000'000},
                 {5, 16'000'000'000},
                 {6, 30'000'000'000},
                 {7, 30'000'000'000},
                 {100, 30'000'000'000},
                 {std::numeric_limits<std::int64_t>::max(), 30'000'000'000}};
    for (const auto& c : cases)
        EXPECT_EQ(HTTPRetryPolicy::delayNanoseconds(c.failedAttempt), c.nanoseconds) << c.failedAttempt;
}

TEST(HTTPRetryPolicy, RetriesOnlyTransientFailures) {
    const std::string url = "https://api.example.com/v1/chat";
    const HTTPTransportError timeout(HTTPTransportError::Reason::timedOut, "timed out");
    const struct {
        const char* name;
        HTTPJSONClientError error;
        bool retryable;
    } cases[] = {
        {"network", HTTPJSONClientError::network(timeout, url), true},
        {"500", HTTPJSONClientError::server(500, url), true},
        {"503", HTTPJSONClientError::server(503, url), true},
        {"599", HTTPJSONClientError::server(599, url), true},
        {"408", HTTPJSONClientError::http(408, url), true},
        {"425", HTTPJSONClientError::http(425, url), true},
        {"429", HTTPJSONClientError::http(429, url), true},
        {"400", HTTPJSONClientError::http(400, url), false},
        {"401", HTTPJSONClientError::http(401, url), false},
        {"403", HTTPJSONClientError::http(403, url), false},
        {"404", HTTPJSONClientError::http(404, url), false},
        {"302", HTTPJSONClientError::http(302, url), false},
        {"invalidResponse", HTTPJSONClientError::invalidResponse(), false},
        {"unavailable", HTTPJSONClientError::unavailable(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPRetryPolicy::isRetryable(c.error), c.retryable) << c.name;

    EXPECT_FALSE(HTTPRetryPolicy::isRetryable(std::runtime_error("other")));
    EXPECT_FALSE(HTTPRetryPolicy::isRetryable(CancellationError()));
    EXPECT_FALSE(HTTPRetryPolicy::isRetryable(timeout)) << "a bare transport error is not the client's error";
}

}  // namespace
}  // namespace corvane
