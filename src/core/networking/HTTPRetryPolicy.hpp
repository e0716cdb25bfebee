#pragma once
#include <cstdint>
#include <exception>

namespace corvane {

// How often HTTPJSONClient tries a request and how long it waits in between: exponential
// back-off capped at 30 s, retrying only failures that a later attempt may not meet again.
struct HTTPRetryPolicy {
    // Kept as the caller gives it; attempts() applies the floor.
    std::int64_t maxAttempts = 1;

    explicit HTTPRetryPolicy(std::int64_t maxAttempts) : maxAttempts(maxAttempts) {}

    // max(1, maxAttempts).
    std::int64_t attempts() const;
    // min(2^(n-1), 30) seconds in nanoseconds after the failed attempt n (from 1).
    static std::uint64_t delayNanoseconds(std::int64_t afterFailedAttempt);
    // Network failures, 5xx, and 408, 425 and 429; nothing else.
    static bool isRetryable(const std::exception& error);
};

}  // namespace corvane
