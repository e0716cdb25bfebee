/*
 * Posts a JSON body through the transport and repeats the post after failures that the retry
 * policy counts as transient. Each round logs the request, runs one attempt, and either returns
 * the body or logs the failure and decides between rethrowing and waiting. An attempt turns
 * transport failures and statuses outside 2xx into HTTPJSONClientError, the one type the retry
 * loop catches. The methods are const and keep the state of a send in local variables.
 */
#include "core/networking/HTTPJSONClient.hpp"

#include <chrono>

#include "core/common/CancellationError.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "core/networking/URLComponents.hpp"

namespace corvane {
namespace {

using Level = LoggingService::LogLevel;

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}
bool isServerError(int status) {
    return status >= 500 && status <= 599;
}
// Rejects the 0 that a transport reports when no HTTP response came back. A status from 600 to 999
// passes and ends as a plain http error.
bool isHTTPStatus(int status) {
    return status >= 100 && status <= 999;
}

}  // namespace

// A null transport or sleeper is replaced by its default here, so the other methods use both
// without a check.
HTTPJSONClient::HTTPJSONClient(std::shared_ptr<HTTPTransport> session, std::shared_ptr<Sleeper> sleep,
                               Logger logger)
    : session_(session ? std::move(session) : CurlHTTPTransport::shared()),
      sleep_(sleep ? std::move(sleep) : std::make_shared<RealSleeper>()),
      logger_(std::move(logger)) {}

std::string HTTPJSONClient::safeURLDescription(std::string_view url) {
    // The lenient split never fails, so even a malformed address loses its credentials.
    auto parts = URLComponents::split(url);
    parts.userInfo.reset();
    parts.query.reset();
    parts.fragment.reset();
    return parts.string();
}

// The line is built only when there is both a context and a logger, which is why the callbacks
// passed in may dereference the context unchecked. A callback that returns nothing writes nothing.
void HTTPJSONClient::write(const std::optional<HTTPJSONClientLogContext>& context,
                           const std::function<std::optional<std::string>()>& line, Level level) const {
    if (!context || !logger_) return;
    if (auto text = line()) logger_(*text, level);
}

std::string HTTPJSONClient::attempt(const HTTPRequest& request, const std::string& safeURL,
                                    const std::optional<HTTPJSONClientLogContext>& logContext,
                                    std::stop_token stop) const {
    HTTPResponse response;
    try {
        response = session_->send(request, stop);
    } catch (const HTTPTransportError& error) {
        // The full URL is handed over because the error strips it itself before storing it or
        // putting it in its text.
        throw HTTPJSONClientError::network(error, request.url);
    }
    if (!isHTTPStatus(response.statusCode)) throw HTTPJSONClientError::invalidResponse();
    // Logged before the status is judged, so refused requests leave a response line too, at warn
    // level.
    write(
        logContext,
        [&]() -> std::optional<std::string> {
            if (!logContext->responseMessage) return std::nullopt;
            return logContext->responseMessage(safeURL, response.statusCode, response.body.size());
        },
        isSuccess(response.statusCode) ? Level::info : Level::warn);
    // The move is needed to avoid a copy, as a member of a local is not moved on return by itself.
    if (isSuccess(response.statusCode)) return std::move(response.body);
    if (isServerError(response.statusCode))
        throw HTTPJSONClientError::server(response.statusCode, request.url);
    throw HTTPJSONClientError::http(response.statusCode, request.url);
}

std::string HTTPJSONClient::send(std::string_view requestBody, std::string_view apiURL,
                                 std::string_view apiKey, double timeout, const HTTPRetryPolicy& retryPolicy,
                                 const std::optional<HTTPJSONClientLogContext>& logContext,
                                 std::stop_token stop) const {
    const std::int64_t attempts = retryPolicy.attempts();
    const std::string safeURL = safeURLDescription(apiURL);
    // The loop has no end condition of its own: it is left by a returned body, a rethrown error or
    // a cancelled wait. With three attempts and a 503 each time, it waits 1 s, then 2 s, and
    // throws the third error.
    for (std::int64_t k = 1;; ++k) {
        write(
            logContext,
            [&]() -> std::optional<std::string> {
                if (!logContext->requestMessage) return std::nullopt;
                return logContext->requestMessage(safeURL, k, attempts, requestBody.size(), timeout);
            },
            Level::info);

        HTTPRequest request{.method = "POST",
                            .url = std::string(apiURL),
                            .headers = {{"Content-Type", "application/json"}},
                            .body = std::string(requestBody),
                            .timeout = std::chrono::duration<double>(timeout),
                            // A server that keeps sending a byte now and then must not hold
                            // the post past its limit.
                            .totalTimeLimit = std::chrono::duration<double>(timeout)};
        if (!apiKey.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(apiKey));

        try {
            return attempt(request, safeURL, logContext, stop);
        } catch (const HTTPJSONClientError& error) {
            write(
                logContext,
                [&]() -> std::optional<std::string> {
                    if (!logContext->attemptFailureMessage) return std::nullopt;
                    return logContext->attemptFailureMessage(k, attempts, error);
                },
                Level::warn);
            // Checked after the failure is logged, so the last failure gets its line as well. A
            // stop during the transfer arrives as a network error, and with no attempts left it is
            // thrown as that rather than as CancellationError.
            if (k >= attempts || !HTTPRetryPolicy::isRetryable(error)) throw;
        }
        const auto delay = std::chrono::nanoseconds(
            static_cast<std::chrono::nanoseconds::rep>(HTTPRetryPolicy::delayNanoseconds(k)));
        // False from the sleeper means the stop request cut the wait short, so no further attempt
        // is made.
        if (!sleep_->sleepFor(delay, stop)) throw CancellationError();
    }
}

}  // namespace corvane
