#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

// The connection block of the CalDAV settings. `password` only carries a password inside a
// settings value on its way into the secret store; the source uses the keychain item.
struct CalDAVConfig {
    std::string url;
    std::string username;
    std::string password;

    bool operator==(const CalDAVConfig&) const = default;
};

void to_json(nlohmann::json& j, const CalDAVConfig& config);
void from_json(const nlohmann::json& j, CalDAVConfig& config);

}  // namespace corvane
