#include "automation/windowobserver/WindowMatcher.hpp"

#include <gtest/gtest.h>

#include "automation/windowobserver/WindowMatchStability.hpp"
#include "automation/windowobserver/WindowObserverTestSupport.hpp"

namespace corvane {
namespace {

using test::rule;

TEST(WindowMatcher, MatchesByCaseInsensitiveContainment) {
    struct Case {
        const char* application;
        const char* title;
        const char* applicationPattern;
        const char* titlePattern;
        bool matches;
    };
    const Case cases[] = {
        {"Zoom", "anything", "zoom", "", true},
        {"Zoom Workplace", "", "zoom", "", true},
        {"Safari", "Zoom pricing", "zoom", "", false},
        {"Safari", "Daily Standup - Meet", "", "standup", true},
        {"Safari", "Daily Standup - Meet", "safari", "STANDUP", true},
        {"Safari", "Weekly", "safari", "standup", false},
        {"Zoom", "Standup", "", "", false},
        {"Zoom", "Standup", " \t", "\n ", false},
        {"Zoom", "Standup", "  zoom\n", "", true},
        {"Телемост", "ВСТРЕЧА команды", "телемост", "встреча", true},
        {"straße-app", "", "STRASSE", "", true},
    };
    for (const auto& c : cases) {
        const ObservedWindow window{c.application, c.title, 7};
        EXPECT_EQ(WindowMatcher::matches(window, rule("r", "", c.applicationPattern, c.titlePattern)),
                  c.matches)
            << c.application << " / " << c.title << " against " << c.applicationPattern << " / "
            << c.titlePattern;
    }
    // Called directly, the matcher does not look at the rule's switch.
    EXPECT_TRUE(WindowMatcher::matches({"Zoom", "", 1}, rule("r", "", "zoom", "", false)));
}

TEST(WindowMatcher, FirstMatchTakesTheFrontWindowAndTheEnabledRules) {
    const std::vector<WindowObserverRule> rules{rule("first", "Teams", "teams", ""),
                                                rule("second", "", " zoom ", ""),
                                                rule("off", "Off", "", "meeting", false)};
    const std::vector<ObservedWindow> windows{
        {"Browser", "Team meeting", 1}, {"Zoom", "Call", 2}, {"Teams", "x", 3}};
    const auto match = WindowMatcher::firstMatch(windows, rules);
    ASSERT_TRUE(match);
    EXPECT_EQ(*match, (WindowObserverMatch{"second", "zoom", "Zoom", "Call", 2}));

    EXPECT_FALSE(WindowMatcher::firstMatch({{"Browser", "Team meeting", 1}}, rules));
    EXPECT_FALSE(WindowMatcher::firstMatch(windows, {}));
    EXPECT_FALSE(WindowMatcher::firstMatch({}, rules));

    // The label falls back from the name to the application pattern to the title pattern.
    const auto byTitle = WindowMatcher::firstMatch(windows, {rule("t", " ", "", " meeting ")});
    ASSERT_TRUE(byTitle);
    EXPECT_EQ(byTitle->ruleName, "meeting");
    EXPECT_EQ(byTitle->processIdentifier, 1);
}

TEST(WindowMatchStability, ReportsEachStableIdentityOnce) {
    using std::chrono::seconds;
    const WindowMatchStability::TimePoint t0{};
    const WindowObserverMatch zoom{"r1", "Zoom", "Zoom", "Zoom Meeting", 42};
    auto shared = zoom;
    shared.windowTitle = "Zoom Meeting - Screen share";
    const auto stable = seconds(8);

    WindowMatchStability stability;
    // Polls every 5 s: first sighting at 0, not yet at 5, reported at 10, then never again.
    EXPECT_FALSE(stability.observe(zoom, t0, stable));
    EXPECT_FALSE(stability.observe(zoom, t0 + seconds(5), stable));
    EXPECT_EQ(stability.observe(zoom, t0 + seconds(10), stable), zoom);
    for (int poll = 3; poll < 700; ++poll)
        EXPECT_FALSE(stability.observe(zoom, t0 + seconds(5 * poll), stable));

    // A new title is a new identity: watched from its own first sighting, reported once.
    const auto t1 = t0 + seconds(5000);
    EXPECT_FALSE(stability.observe(shared, t1, stable));
    EXPECT_EQ(stability.observe(shared, t1 + stable, stable), shared);
    // Still the same window: nothing more.
    EXPECT_FALSE(stability.observe(shared, t1 + seconds(20), stable));

    // A poll without a match (or with a recording running) clears the watch: the same window is
    // reported again after it has been stable again.
    stability.clear();
    EXPECT_FALSE(stability.observe(zoom, t1 + seconds(30), stable));
    EXPECT_FALSE(stability.observe(zoom, t1 + seconds(37), stable));
    EXPECT_EQ(stability.observe(zoom, t1 + seconds(38), stable), zoom);

    // The earlier identity, still last reported, is not reported again after a detour.
    EXPECT_FALSE(stability.observe(shared, t1 + seconds(40), stable));
    EXPECT_FALSE(stability.observe(zoom, t1 + seconds(50), stable));
    EXPECT_EQ(stability.observe(zoom, t1 + seconds(58), stable), std::nullopt);
}

}  // namespace
}  // namespace corvane
