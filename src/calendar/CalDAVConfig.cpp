/*
 * Writes the connection settings as a JSON object with three keys and reads the same keys back
 * into an existing value, after an object check.
 */
#include "calendar/CalDAVConfig.hpp"

#include "core/common/JsonRead.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const CalDAVConfig& config) {
    j = nlohmann::json{{"url", config.url}, {"username", config.username}, {"password", config.password}};
}

void from_json(const nlohmann::json& j, CalDAVConfig& config) {
    requireObject(j);
    readField(j, "url", config.url);
    readField(j, "username", config.username);
    readField(j, "password", config.password);
}

}  // namespace corvane
