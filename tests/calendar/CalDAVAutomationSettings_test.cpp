/*
 * Checks the typed CalDAV settings against the generic source entries that store them. Writing
 * fills in missing sources or updates the present entry; reading ignores unknown keys but returns
 * plain defaults when a value has the wrong type.
 */
#include "calendar/CalDAVAutomationSettings.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {
using Source = AutomationSourceID;

std::vector<Source> kinds(const AutomationSettings& settings) {
    std::vector<Source> out;
    for (const auto& entry : settings.sources) out.push_back(entry.source);
    return out;
}

ConfigurationPayload payload(const char* text) {
    return payloadFromJson(nlohmann::json::parse(text));
}

TEST(CalDAVAccessors, WriteAppendsOnceThenKeepsTheEntry) {
    AutomationSettings settings;
    settings.sources.clear();
    CalDAVAutomationSettings calDAV;
    calDAV.enabled = true;
    calDAV.name = "work";
    // The list was emptied above, yet one write leaves three entries: the other two sources are
    // filled in as well.
    setCalDAVSettings(settings, calDAV);
    ASSERT_EQ(kinds(settings),
              (std::vector<Source>{Source::calDAV, Source::localHTTPAPI, Source::windowObserver}));
    const auto id = settings.sources[0].id;
    EXPECT_TRUE(settings.sources[0].enabled);
    // An unset reference is left out of the payload instead of being stored as null.
    EXPECT_EQ(settings.sources[0].payload.count("passwordKeychainRef"), 0u);

    calDAV.passwordKeychainRef = "ref";
    setCalDAVSettings(settings, calDAV);
    // The second write must reuse the entry, because a new one would change its id.
    EXPECT_EQ(settings.sources[0].id, id);
    EXPECT_EQ(settings.sources[0].payload.at("passwordKeychainRef"), ConfigurationPayloadValue("ref"));
    EXPECT_EQ(calDAVSettings(settings), calDAV);
}

TEST(CalDAVAccessors, ReadsLenientlyAndFallsBackWhole) {
    auto entry = calDAVSourceConfiguration();
    entry.payload = payload(R"({"config": {"url": "https://dav", "username": null}, "color": "red"})");
    EXPECT_EQ(calDAVSettings(entry).config, (CalDAVConfig{"https://dav", "", ""}));
    // The numeric password also discards the valid enabled flag, although it sits in the nested
    // config.
    entry.payload = payload(R"({"enabled": true, "config": {"password": 7}})");
    EXPECT_EQ(calDAVSettings(entry), CalDAVAutomationSettings{});
    // A typed write drops the keys the settings do not know.
    entry.payload = payload(R"({"name": "n", "color": "red"})");
    setCalDAVSettings(entry, calDAVSettings(entry));
    EXPECT_EQ(entry.payload.count("color"), 0u);
    EXPECT_EQ(entry.payload.at("name"), ConfigurationPayloadValue("n"));
}

}  // namespace
}  // namespace corvane
