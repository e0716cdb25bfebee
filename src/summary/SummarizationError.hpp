#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Error.hpp"
#include "core/networking/HTTPTransport.hpp"

namespace corvane {

// Every way a summary can fail to come back, from the registry, the HTTP runtime, the
// providers and the service. what() is the finished English message that logs, job errors and
// the dashboard show; addresses in it are always in their safe form (no query, fragment or
// credentials).
class SummarizationError : public CorvaneError {
  public:
    enum class Kind {
        missingConfiguration,
        network,
        server,
        http,
        lowQualitySummary,
        cliFailed,
        cliTimeout,
        cliOutputTooLarge,
        apiUnavailable,
        invalidResponse,
        emptySummary,
    };

    static SummarizationError missingConfiguration(std::string_view text);
    static SummarizationError network(const HTTPTransportError& error, std::string_view apiURL);
    static SummarizationError server(int statusCode, std::string_view apiURL);
    static SummarizationError http(int statusCode, std::string_view apiURL);
    static SummarizationError lowQualitySummary(std::string_view reason);
    static SummarizationError cliFailed(std::int32_t exitCode, std::string_view stdoutText,
                                        std::string_view stderrText, std::string_view transcriptPath,
                                        std::string_view command);
    static SummarizationError cliTimeout(double timeoutSeconds, std::string_view transcriptPath,
                                         std::string_view command);
    // The assistant wrote more than we keep and was stopped; the text names the limit.
    static SummarizationError cliOutputTooLarge(std::size_t limitBytes, std::string_view transcriptPath,
                                                std::string_view command);
    static SummarizationError apiUnavailable();
    static SummarizationError invalidResponse();
    static SummarizationError emptySummary();

    Kind kind() const { return kind_; }
    // The message; the same text as what().
    std::string message() const { return what(); }
    // `server` and `http`.
    std::optional<int> statusCode() const { return statusCode_; }
    // `network`, `server` and `http`: the endpoint in its safe form.
    const std::optional<std::string>& apiURL() const { return apiURL_; }
    // `cliFailed`.
    std::optional<std::int32_t> exitCode() const { return exitCode_; }
    // `cliFailed`: the child's two streams, trimmed.
    const std::string& cliStandardOutput() const { return cliStandardOutput_; }
    const std::string& cliStandardError() const { return cliStandardError_; }
    // `cliTimeout`: the limit in whole seconds.
    std::optional<long long> timeoutSeconds() const { return timeoutSeconds_; }

    // A child's output made fit for one log line: trimmed, one " | " between non-blank lines,
    // the last 4000 characters behind "... " when longer, "<empty>" when nothing is left.
    static std::string outputExcerpt(std::string_view output);
    // The text of a transport failure: its own description, with libcurl's code when known.
    static std::string networkDescription(const HTTPTransportError& error);

    friend bool operator==(const SummarizationError& a, const SummarizationError& b) {
        return a.kind_ == b.kind_ && std::string_view(a.what()) == b.what();
    }

  private:
    SummarizationError(Kind kind, const std::string& message) : CorvaneError(message), kind_(kind) {}
    // "<lead> <safe URL>: HTTP <status>." with the status and the address kept.
    static SummarizationError withStatus(Kind kind, std::string_view lead, int statusCode,
                                         std::string_view apiURL);

    Kind kind_;
    std::optional<int> statusCode_;
    std::optional<std::string> apiURL_;
    std::optional<std::int32_t> exitCode_;
    std::string cliStandardOutput_;
    std::string cliStandardError_;
    std::optional<long long> timeoutSeconds_;
};

}  // namespace corvane
