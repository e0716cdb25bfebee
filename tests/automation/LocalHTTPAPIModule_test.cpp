/*
 * Pins down what the local HTTP API module reports about itself and how its diagnostics judge the
 * settings. The first test compares two default entries and takes a source through start and stop.
 * The second fills an in-memory secret store, makes one diagnostics object over it, then saves
 * each case into fresh settings and compares status and message together.
 */
#include "automation/LocalHTTPAPIModule.hpp"

#include <gtest/gtest.h>

#include "automation/LocalHTTPAPIDiagnostics.hpp"
#include "automation/LocalHTTPAPISettings.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {
namespace {

TEST(LocalHTTPAPIModule, DescribesTheAPIAndMakesAFinishedSource) {
    const LocalHTTPAPIModule module;
    EXPECT_EQ(module.id(), AutomationSourceID::localHTTPAPI);
    EXPECT_EQ(module.title(), "Local HTTP API");
    EXPECT_EQ(module.systemImage(), "network");
    EXPECT_FALSE(module.hasSettingsView());

    // Two entries are made because each call has to hand out a new id. The entry is enabled while
    // its payload is empty, and an empty payload reads as the default settings.
    const auto first = module.defaultConfiguration();
    const auto second = module.defaultConfiguration();
    EXPECT_EQ(first.source, AutomationSourceID::localHTTPAPI);
    EXPECT_TRUE(first.enabled);
    EXPECT_TRUE(first.payload.empty());
    EXPECT_EQ(localHTTPAPISettings(first), LocalHTTPAPISettings{});
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(module.normalize(first), first);

    const auto source = module.makeSource({});
    EXPECT_EQ(source->id(), AutomationSourceID::localHTTPAPI);
    source->start();
    source->stop();
    source->start();
    EXPECT_FALSE(source->events()->next()) << "the stream ends at once, with nothing in it";
}

TEST(LocalHTTPAPIDiagnostics, ChecksSwitchHostPortAndStoredKeyInOrder) {
    // An empty stored key counts as missing, just like a reference that was not saved, while a
    // single space counts as a key.
    auto store = std::make_shared<InMemorySecretStore>();
    store->save("key-ref", "0123abcd");
    store->save("blank-ref", " ");
    store->save("empty-ref", "");
    const auto diagnostics = LocalHTTPAPIModule().makeDiagnostics({nullptr, store});

    struct Case {
        bool enabled;
        std::string bindHost;
        std::int64_t port;
        std::optional<std::string> keyRef;
        AutomationDiagnosticResult::Status status;
        std::string message;
    };
    using S = AutomationDiagnosticResult::Status;
    const std::string ok = "Local HTTP API source is configured.";
    const std::string host = "Local HTTP API must bind to localhost.";
    const std::string port = "Local HTTP API port is invalid.";
    const std::string key = "Local HTTP API key is missing.";
    // The first row also has a bad host, port and key, yet expects the disabled message, so the
    // switch is checked first. The later failing rows break one thing each. Hosts are compared
    // exactly, so a leading space or capitals fail; ports 1 and 65535 pass, 0 and 65536 do not.
    const std::vector<Case> cases = {
        {false, "0.0.0.0", 0, std::nullopt, S::failure, "Local HTTP API is disabled."},
        {true, "127.0.0.1", 47823, "key-ref", S::success, ok},
        {true, "localhost", 1, "key-ref", S::success, ok},
        {true, "localhost", 65535, "key-ref", S::success, ok},
        {true, " localhost", 47823, "key-ref", S::failure, host},
        {true, "LOCALHOST", 47823, "key-ref", S::failure, host},
        {true, "0.0.0.0", 47823, "key-ref", S::failure, host},
        {true, "127.0.0.1", 0, "key-ref", S::failure, port},
        {true, "127.0.0.1", 65536, "key-ref", S::failure, port},
        {true, "127.0.0.1", 47823, std::nullopt, S::failure, key},
        {true, "127.0.0.1", 47823, "unknown-ref", S::failure, key},
        {true, "127.0.0.1", 47823, "empty-ref", S::failure, key},
        {true, "127.0.0.1", 47823, "blank-ref", S::success, ok},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        LocalHTTPAPISettings api;
        api.enabled = c.enabled;
        api.bindHost = c.bindHost;
        api.port = c.port;
        api.apiKeyKeychainRef = c.keyRef;
        setLocalHTTPAPISettings(settings.automation, api);
        // The entry passed in is blank, so the result has to come from the settings.
        EXPECT_EQ(diagnostics->diagnose(AutomationSourceConfiguration{}, settings),
                  (AutomationDiagnosticResult{c.status, c.message}))
            << c.bindHost << ":" << c.port << " " << c.keyRef.value_or("(none)");
    }
}

}  // namespace
}  // namespace corvane
