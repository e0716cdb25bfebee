/*
 * Tests the stored API settings in a fixed order (switch, host, port, key) and returns the first
 * failure, so several problems show up one at a time. The secret store is read only after the
 * plain fields have passed.
 */
#include "automation/LocalHTTPAPIDiagnostics.hpp"

#include "automation/LocalHTTPAPISettings.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {

LocalHTTPAPIDiagnostics::LocalHTTPAPIDiagnostics(std::shared_ptr<SecretStoreProtocol> keychainStore)
    : keychainStore_(std::move(keychainStore)) {}

AutomationDiagnosticResult LocalHTTPAPIDiagnostics::diagnose(const AutomationSourceConfiguration&,
                                                             const AppSettings& settings) const {
    using Status = AutomationDiagnosticResult::Status;
    const auto api = localHTTPAPISettings(settings.automation);
    if (!api.enabled) return {Status::failure, "Local HTTP API is disabled."};
    if (!isLoopbackBindHost(api.bindHost)) return {Status::failure, std::string(kLoopbackBindHostRequired)};
    // The setting is a 64-bit number and can hold values that are no port: 1 and 65535 pass, 0 and
    // 65536 fail.
    if (api.port < 1 || api.port > 65535) return {Status::failure, "Local HTTP API port is invalid."};
    // The store reads any failure of its own as no key.
    const auto key =
        keychainStore_ && api.apiKeyKeychainRef ? keychainStore_->load(*api.apiKeyKeychainRef) : std::nullopt;
    // No store, no reference and an empty key all end here.
    if (!key || key->empty()) return {Status::failure, "Local HTTP API key is missing."};
    return {Status::success, "Local HTTP API source is configured."};
}

}  // namespace corvane
