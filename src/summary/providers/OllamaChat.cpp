/*
 * Maps the Ollama chat request and reply to and from JSON through the hooks that nlohmann::json
 * finds by argument type.
 */
#include "summary/providers/OllamaChat.hpp"

#include "core/common/JsonRequiredField.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const OllamaChatOptions& options) {
    j = nlohmann::json{{"num_ctx", options.numCtx}};
}

void to_json(nlohmann::json& j, const OllamaChatRequest& request) {
    j = nlohmann::json{{"model", request.model},
                       {"messages", request.messages},
                       {"stream", request.stream},
                       {"options", request.options}};
}

void from_json(const nlohmann::json& j, OllamaChatResponse& response) {
    requireObject(j);
    const auto it = j.find("message");
    // An explicit null counts as absent, so {"message": null} gives this same error instead of
    // reaching the conversion below.
    if (it == j.end() || it->is_null()) throw JsonDecodeError("message: required member is missing");
    response.message = it->get<SummaryMessage>();
}

}  // namespace corvane
