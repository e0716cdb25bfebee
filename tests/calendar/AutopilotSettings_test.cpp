/*
 * Checks that autopilot settings survive the trip through a rule's generic payload. Missing and
 * null keys keep their defaults, while one value of the wrong type resets them all.
 */
#include "calendar/AutopilotSettings.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {
using Source = AutomationSourceID;

ConfigurationPayload payload(const char* text) {
    return payloadFromJson(nlohmann::json::parse(text));
}

TEST(AutopilotAccessors, ReadsEachKeyOrFallsBackWhole) {
    auto rule = calendarAutopilotRuleConfiguration();
    rule.payload = payload(R"({"startLeadSec": 45, "filter": null, "pollIntervalSec": 5000})");
    AutopilotSettings expected;
    expected.startLeadSec = 45;
    expected.pollIntervalSec = 5000;
    EXPECT_EQ(calendarAutopilotSettings(rule), expected);
    // The text "45" is no number, so even the valid enabled flag is dropped and the result equals
    // the defaults.
    rule.payload = payload(R"({"enabled": true, "startLeadSec": "45"})");
    EXPECT_EQ(calendarAutopilotSettings(rule), AutopilotSettings{});
    EXPECT_EQ(calendarAutopilotSettings(AutomationRuleConfiguration{}), AutopilotSettings{});

    AutomationSettings settings;
    AutopilotSettings on;
    on.enabled = true;
    on.filter = "Meeting_URL";
    setCalendarAutopilotSettings(settings, on);
    ASSERT_EQ(settings.rules.size(), 1u);
    EXPECT_TRUE(settings.rules[0].enabled);
    EXPECT_EQ(settings.rules[0].source, Source::calDAV);
    EXPECT_EQ(calendarAutopilotSettings(settings), on);
}

}  // namespace
}  // namespace corvane
