#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "summary/SummaryMessage.hpp"

namespace corvane {

// The chat-completions request of the OpenAI-compatible provider and its health check.
struct SummaryRequest {
    std::string model;
    std::vector<SummaryMessage> messages;

    bool operator==(const SummaryRequest&) const = default;
};

// The chat-completions reply; only the messages of the choices are read.
struct SummaryResponse {
    struct Choice {
        SummaryMessage message;
        bool operator==(const Choice&) const = default;
    };
    std::vector<Choice> choices;

    bool operator==(const SummaryResponse&) const = default;
};

void to_json(nlohmann::json& j, const SummaryRequest& request);
// Every key is required ("choices", each choice's "message", its "role" and "content");
// other keys are ignored. Throws JsonDecodeError.
void from_json(const nlohmann::json& j, SummaryResponse& response);
void from_json(const nlohmann::json& j, SummaryResponse::Choice& choice);

}  // namespace corvane
