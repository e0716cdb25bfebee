#pragma once
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/networking/HTTPJSONClient.hpp"
#include "core/settings/SummaryProvider.hpp"

namespace corvane {

// Posts one encoded summary request through `client` with the summary feature's retry policy
// (`maxAttempts`, at least one) and log lines, and returns the body of the first 2xx reply.
// Every failure comes out as a SummarizationError. `provider` and `model` only go into logs.
std::string sendSummary(const HTTPJSONClient& client, std::string_view requestBody, std::string_view apiURL,
                        std::string_view apiKey, double timeout, SummaryProvider provider,
                        std::string_view model, std::int64_t maxAttempts, std::stop_token stop = {});

}  // namespace corvane
