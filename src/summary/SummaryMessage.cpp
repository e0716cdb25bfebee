/*
 * Converts a chat message to and from JSON; nlohmann::json finds both functions by
 * argument-dependent lookup, so they must share SummaryMessage's namespace.
 */
#include "summary/SummaryMessage.hpp"

#include "core/common/JsonRequiredField.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const SummaryMessage& message) {
    j = nlohmann::json{{"role", message.role}, {"content", message.content}};
}

void from_json(const nlohmann::json& j, SummaryMessage& message) {
    readRequiredField(j, "role", message.role);
    readRequiredField(j, "content", message.content);
}

}  // namespace corvane
