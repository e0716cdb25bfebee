/*
 * Checks that local HTTP API settings read from a payload fall back to the defaults, and that
 * written settings read back equal.
 */
#include "automation/LocalHTTPAPISettings.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

ConfigurationPayload payload(const char* text) {
    return payloadFromJson(nlohmann::json::parse(text));
}

TEST(LocalHTTPAPIAccessors, ReadsDefaultsAndFallsBackWhole) {
    auto entry = localHTTPAPISourceConfiguration();
    entry.payload = {};
    EXPECT_EQ(localHTTPAPISettings(entry), LocalHTTPAPISettings{});
    // One value of the wrong type, here a port given as text, turns the whole payload into
    // defaults.
    entry.payload = payload(R"({"port": "47823", "enabled": true})");
    EXPECT_EQ(localHTTPAPISettings(entry), LocalHTTPAPISettings{});
    // A key left out is no error.
    entry.payload = payload(R"({"port": 8080})");
    EXPECT_EQ(localHTTPAPISettings(entry).port, 8080);

    AutomationSettings settings;
    LocalHTTPAPISettings enabled;
    enabled.enabled = true;
    setLocalHTTPAPISettings(settings, enabled);
    EXPECT_TRUE(settings.sources[1].enabled);
    // An unset key reference is left out of the payload.
    EXPECT_EQ(settings.sources[1].payload.count("apiKeyKeychainRef"), 0u);
    EXPECT_EQ(localHTTPAPISettings(settings), enabled);
}

}  // namespace
}  // namespace corvane
