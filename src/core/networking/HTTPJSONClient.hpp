#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/Sleeper.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/networking/HTTPJSONClientError.hpp"
#include "core/networking/HTTPRetryPolicy.hpp"
#include "core/networking/HTTPTransport.hpp"

namespace corvane {

// The caller's log lines for one send; the client decides when each is written and at which
// level. The URL handed to them is always the safe description, never the full address.
struct HTTPJSONClientLogContext {
    std::function<std::string(std::string_view url, std::int64_t attempt, std::int64_t attempts,
                              std::size_t requestBytes, double timeoutSeconds)>
        requestMessage;
    std::function<std::string(std::string_view url, int statusCode, std::size_t responseBytes)>
        responseMessage;
    std::function<std::string(std::int64_t attempt, std::int64_t attempts, const std::exception& error)>
        attemptFailureMessage;
};

// Posts one JSON body to one URL and returns the body of the first 2xx response, retrying
// transient failures with back-off. It knows nothing of the JSON inside and writes no log text
// of its own. A value: copies share the transport, the sleeper and the logger, and any number
// of sends may run at once.
class HTTPJSONClient {
  public:
    using Logger = std::function<void(std::string_view message, LoggingService::LogLevel level)>;

    // Defaults: the process-wide curl transport, a real sleeper, no logger.
    explicit HTTPJSONClient(std::shared_ptr<HTTPTransport> session = nullptr,
                            std::shared_ptr<Sleeper> sleep = nullptr, Logger logger = {});

    // Throws the last attempt's HTTPJSONClientError, or CancellationError when `stop` ends a
    // wait between attempts. An empty apiKey sends no Authorization header. Each attempt ends
    // after `timeout` seconds at the latest, however steadily the server answers.
    std::string send(std::string_view requestBody, std::string_view apiURL, std::string_view apiKey,
                     double timeout, const HTTPRetryPolicy& retryPolicy,
                     const std::optional<HTTPJSONClientLogContext>& logContext = std::nullopt,
                     std::stop_token stop = {}) const;

    // The URL without query, fragment, user name and password, for logs.
    static std::string safeURLDescription(std::string_view url);

  private:
    void write(const std::optional<HTTPJSONClientLogContext>& context,
               const std::function<std::optional<std::string>()>& line, LoggingService::LogLevel level) const;
    std::string attempt(const HTTPRequest& request, const std::string& safeURL,
                        const std::optional<HTTPJSONClientLogContext>& logContext,
                        std::stop_token stop) const;

    std::shared_ptr<HTTPTransport> session_;
    std::shared_ptr<Sleeper> sleep_;
    Logger logger_;
};

}  // namespace corvane
