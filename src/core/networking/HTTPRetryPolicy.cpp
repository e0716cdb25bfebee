/*
 * Decides how many attempts a send gets, how long it waits after each failure and which failures
 * are worth another try. The functions hold no state; the caller counts the attempts and passes
 * the number in.
 */
#include "core/networking/HTTPRetryPolicy.hpp"

#include <algorithm>

#include "core/networking/HTTPJSONClientError.hpp"

namespace corvane {
namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kMaximumDelaySeconds = 30;

}  // namespace

std::int64_t HTTPRetryPolicy::attempts() const {
    return std::max<std::int64_t>(1, maxAttempts);
}

std::uint64_t HTTPRetryPolicy::delayNanoseconds(std::int64_t afterFailedAttempt) {
    // 2^5 = 32 already passes the cap, so larger exponents never need computing.
    const std::int64_t exponent = std::clamp<std::int64_t>(afterFailedAttempt - 1, 0, 5);
    // Attempts 1 to 5 give 1, 2, 4, 8 and 16 s; attempt 6 gives 32, cut to 30, as does any later
    // one.
    const std::uint64_t seconds = std::min<std::uint64_t>(std::uint64_t{1} << exponent, kMaximumDelaySeconds);
    return seconds * kNanosecondsPerSecond;
}

bool HTTPRetryPolicy::isRetryable(const std::exception& error) {
    // An exception of another type, a cancellation for example, yields null and is not retried.
    const auto* clientError = dynamic_cast<const HTTPJSONClientError*>(&error);
    if (!clientError) return false;
    switch (clientError->kind()) {
        case HTTPJSONClientError::Kind::network:
        case HTTPJSONClientError::Kind::server:
            return true;
        case HTTPJSONClientError::Kind::http: {
            const int status = clientError->statusCode().value_or(0);
            return status == 408 || status == 425 || status == 429;
        }
        case HTTPJSONClientError::Kind::invalidResponse:
        case HTTPJSONClientError::Kind::unavailable:
            return false;
    }
    return false;
}

}  // namespace corvane
