/*
 * Covers how the window observer's configuration is cleaned up, stored as a payload and read back,
 * and how a match forms its recording title and identity. Reading is strict: a payload with a
 * missing key or an unknown mode gives the normalized defaults, not a partial result. Both the
 * accessors and the payload reader return normalized configurations, so the expected values are
 * normalized too.
 */
#include "automation/windowobserver/WindowObserverConfig.hpp"

#include <gtest/gtest.h>

#include "automation/windowobserver/WindowObserverMatch.hpp"
#include "automation/windowobserver/WindowObserverTestSupport.hpp"
#include "core/settings/AutomationSettings.hpp"
#include "core/settings/AutomationSourceConfiguration.hpp"

namespace corvane {
namespace {
using json = nlohmann::json;

using test::rule;

TEST(WindowObserverConfig, NormalizationClampsTrimsAndRefillsRules) {
    struct Case {
        std::int64_t stable, poll, expectedStable, expectedPoll;
    };
    // The stable time is held to 1 to 120 and the poll interval to 1 to 60: -3 becomes 1, 121
    // becomes 120 and 61 becomes 60.
    for (const auto& c : {Case{0, 0, 1, 1}, Case{-3, 61, 1, 60}, Case{121, 60, 120, 60}, Case{1, 1, 1, 1},
                          Case{120, 30, 120, 30}}) {
        WindowObserverConfig config;
        config.stableMatchSec = c.stable;
        config.pollIntervalSec = c.poll;
        const auto normalized = config.normalized();
        EXPECT_EQ(normalized.stableMatchSec, c.expectedStable);
        EXPECT_EQ(normalized.pollIntervalSec, c.expectedPoll);
    }
    WindowObserverConfig config;
    // Only an empty id is replaced, by a generated one of 36 characters; an id of two spaces
    // stays. The rule without patterns is kept as well.
    config.rules = {rule("", "  Teams\n", " teams ", ""), rule("X1", "", "", ""), rule("  ", "a", "", "")};
    const auto normalized = config.normalized();
    EXPECT_EQ(normalized.rules[0].name, "Teams");
    EXPECT_EQ(normalized.rules[0].applicationPattern, "teams");
    EXPECT_EQ(normalized.rules[0].id.size(), 36u);
    EXPECT_EQ(normalized.rules[1].id, "X1");
    EXPECT_EQ(normalized.rules[2].id, "  ");
    // A second pass must change nothing, so the generated id has to survive it.
    EXPECT_EQ(normalized.normalized(), normalized);

    config.rules.clear();
    EXPECT_EQ(config.normalized().rules, WindowObserverRule::defaultRules());
    ASSERT_EQ(WindowObserverRule::defaultRules().size(), 1u);
    EXPECT_EQ(WindowObserverRule::defaultRules()[0].name, "Zoom");
    EXPECT_EQ(WindowObserverRule::defaultRules()[0].applicationPattern, "zoom");
}

TEST(WindowObserverConfig, PayloadReadsWholeOrFallsBackToTheDefault) {
    WindowObserverConfig stored;
    stored.enabled = true;
    stored.actionMode = WindowObserverConfig::ActionMode::notify;
    stored.scope = WindowObserverConfig::Scope::allVisibleWindows;
    stored.rules = {rule("r1", "Meet", "", "meet.google.com")};
    const auto entry = windowObserverSourceConfiguration(stored);
    EXPECT_TRUE(entry.enabled);
    EXPECT_EQ(windowObserverSettings(entry), stored);

    // Swaps only the payload and keeps the entry's own enabled flag, so a fallback to defaults can
    // only come from the payload.
    const auto withPayload = [&](const json& p) {
        auto e = entry;
        e.payload = payloadFromJson(p);
        return windowObserverSettings(e);
    };
    const json good = jsonObject(entry.payload);
    const auto defaults = WindowObserverConfig{}.normalized();
    for (const auto* key : {"enabled", "actionMode", "scope", "stableMatchSec", "pollIntervalSec", "rules"}) {
        // The stored values differ from the defaults, so a reader that kept the remaining keys
        // would fail here.
        auto missing = good;
        missing.erase(key);
        EXPECT_EQ(withPayload(missing), defaults) << key;
    }
    auto ruleWithoutTitle = good;
    ruleWithoutTitle["rules"][0].erase("titlePattern");
    EXPECT_EQ(withPayload(ruleWithoutTitle), defaults);
    auto unknownMode = good;
    unknownMode["actionMode"] = "record";
    EXPECT_EQ(withPayload(unknownMode), defaults);
    // An empty list is valid, unlike a missing one: the rules are refilled, and enabled stays
    // true, which shows that the rest of the payload was read.
    auto emptyRules = good;
    emptyRules["rules"] = json::array();
    EXPECT_EQ(withPayload(emptyRules).rules, WindowObserverRule::defaultRules());
    EXPECT_TRUE(withPayload(emptyRules).enabled);
}

TEST(WindowObserverConfig, SettingsAccessorsKeepTheEntryFlagInStep) {
    AutomationSettings settings;
    // Removes the window observer's entry, the last of three. Reading then gives the defaults, and
    // the setter has to append a new entry at index 2.
    settings.sources.pop_back();
    EXPECT_EQ(windowObserverSettings(settings), WindowObserverConfig{}.normalized());
    WindowObserverConfig on;
    on.enabled = true;
    setWindowObserverSettings(settings, on);
    ASSERT_EQ(settings.sources.size(), 3u);
    EXPECT_EQ(settings.sources[2].source, AutomationSourceID::windowObserver);
    EXPECT_TRUE(settings.sources[2].enabled);
    // The entry's own flag is never read back into the configuration.
    settings.sources[2].enabled = false;
    EXPECT_TRUE(windowObserverSettings(settings).enabled);
    EXPECT_TRUE(startsRecording(WindowObserverConfig::ActionMode::recordAndNotify));
    EXPECT_FALSE(startsRecording(WindowObserverConfig::ActionMode::notify));
    EXPECT_TRUE(sendsNotification(WindowObserverConfig::ActionMode::notify));
}

TEST(WindowObserverMatch, RecordingTitleAndStableIdentity) {
    WindowObserverMatch match{"r1", "Zoom", "Meeting App", " \n Weekly sync \n ", 42};
    EXPECT_EQ(match.recordingTitle(), "Meeting App - Weekly sync");
    // With a blank window title the separator goes too.
    match.windowTitle = "  ";
    EXPECT_EQ(match.recordingTitle(), "Meeting App");

    const WindowObserverMatch zoom{"r1", "Zoom", "Zoom", "Daily Standup", 42};
    // The identity joins rule id, lowercased application, lowercased title and process with the
    // byte 0x1f; the rule name is left out. The literal is split because a hex escape takes in
    // every hex digit after it, such as the "da" of "daily" or the "42".
    EXPECT_EQ(zoom.stableIdentity(),
              "r1\x1fzoom\x1f"
              "daily standup\x1f"
              "42");
    auto otherProcess = zoom;
    otherProcess.processIdentifier = 43;
    EXPECT_NE(otherProcess.stableIdentity(), zoom.stableIdentity());
    // Lowercasing has to work beyond ASCII, or Cyrillic titles would keep their capitals.
    const WindowObserverMatch cyrillic{"r2", "", "ВСТРЕЧА", "Ёлка", 1};
    EXPECT_EQ(cyrillic.stableIdentity(),
              "r2\x1fвстреча\x1fёлка\x1f"
              "1");
}

}  // namespace
}  // namespace corvane
