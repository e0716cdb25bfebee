#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "summary/SummaryMessage.hpp"

namespace corvane {

struct OllamaChatOptions {
    std::int64_t numCtx = 0;  // "num_ctx"
    bool operator==(const OllamaChatOptions&) const = default;
};

// One "/api/chat" request: the whole answer in one reply ("stream" false).
struct OllamaChatRequest {
    std::string model;
    std::vector<SummaryMessage> messages;
    bool stream = false;
    OllamaChatOptions options;
    bool operator==(const OllamaChatRequest&) const = default;
};

// The reply; only "message" is read, and inside it "role" and "content" are required.
struct OllamaChatResponse {
    SummaryMessage message;
    bool operator==(const OllamaChatResponse&) const = default;
};

void to_json(nlohmann::json& j, const OllamaChatOptions& options);
void to_json(nlohmann::json& j, const OllamaChatRequest& request);
// Throws JsonDecodeError.
void from_json(const nlohmann::json& j, OllamaChatResponse& response);

}  // namespace corvane
