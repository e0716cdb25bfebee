#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/TypedAutomationEntry.hpp"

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

// The names of the loopback address a `bindHost` may hold, exactly as written; the listener binds
// to 127.0.0.1 whatever is stored.
bool isLoopbackBindHost(std::string_view host);
inline constexpr std::string_view kLoopbackBindHostRequired = "Local HTTP API must bind to localhost.";

void to_json(nlohmann::json& j, const LocalHTTPAPISettings& settings);
void from_json(const nlohmann::json& j, LocalHTTPAPISettings& settings);

// The typed view of the "local_http_api" source entry; the functions below go through it.
inline constexpr TypedSourceEntry<LocalHTTPAPISettings> localHTTPAPISourceEntry{
    AutomationSourceID::localHTTPAPI};

// The "local_http_api" source entry holding `settings` (a fresh id).
AutomationSourceConfiguration localHTTPAPISourceConfiguration(const LocalHTTPAPISettings& settings = {});
// The entry's payload read whole; the defaults when it does not read.
LocalHTTPAPISettings localHTTPAPISettings(const AutomationSourceConfiguration& entry);
// Makes the entry a "local_http_api" one holding `settings`, its `enabled` taken from them.
void setLocalHTTPAPISettings(AutomationSourceConfiguration& entry, const LocalHTTPAPISettings& settings);
// The same through the first "local_http_api" entry of the automation group.
LocalHTTPAPISettings localHTTPAPISettings(const AutomationSettings& automation);
void setLocalHTTPAPISettings(AutomationSettings& automation, const LocalHTTPAPISettings& settings);

}  // namespace corvane
