/*
 * Converts chat requests to JSON and replies from JSON, throwing when a required reply member is
 * missing.
 */
#include "summary/providers/SummaryRequest.hpp"

#include "core/common/JsonRequiredField.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const SummaryRequest& request) {
    j = nlohmann::json{{"model", request.model}, {"messages", request.messages}};
}

void from_json(const nlohmann::json& j, SummaryResponse::Choice& choice) {
    // Runs first so that a non-object is not reported as a missing member.
    requireObject(j);
    const auto it = j.find("message");
    if (it == j.end() || it->is_null()) throw JsonDecodeError("message: required member is missing");
    choice.message = it->get<SummaryMessage>();
}

void from_json(const nlohmann::json& j, SummaryResponse& response) {
    requireObject(j);
    const auto it = j.find("choices");
    if (it == j.end() || it->is_null()) throw JsonDecodeError("choices: required member is missing");
    // Without this check the loop below would also walk an object's values or a lone scalar.
    if (!it->is_array()) throw JsonDecodeError("choices: JSON value of the wrong type: expected an array");
    response.choices.clear();
    for (const auto& choice : *it) response.choices.push_back(choice.get<SummaryResponse::Choice>());
}

}  // namespace corvane
