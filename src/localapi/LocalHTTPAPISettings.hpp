#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane {

// The local HTTP API's typed settings, the payload of the "local_http_api" source entry. The
// key in use is the secret stored under `apiKeyKeychainRef`; `apiKey` only carries a key
// inside a settings value on its way into the secret store.
struct LocalHTTPAPISettings {
    bool enabled = false;
    std::string bindHost = "127.0.0.1";  // only the diagnostics read it: the listener is loopback-only
    std::int64_t port = 47823;
    std::string apiKey;
    std::optional<std::string> apiKeyKeychainRef;

    bool operator==(const LocalHTTPAPISettings&) const = default;
};

void to_json(nlohmann::json& j, const LocalHTTPAPISettings& settings);
void from_json(const nlohmann::json& j, LocalHTTPAPISettings& settings);

}  // namespace corvane
