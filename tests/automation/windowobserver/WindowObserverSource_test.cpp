/*
 * Runs the window observer's loop against scripted windows, a manual clock and a sleeper that
 * holds each pause until the test releases it, so time passes only in steps the test chooses. A
 * poll reads the stored settings and the recording state, and may then look at the windows; a
 * match that has stayed stable long enough goes into the event stream, which the tests drain. The
 * remaining tests check the diagnostics' messages and the module's default entry, neither of which
 * needs the loop.
 */
#include "automation/windowobserver/WindowObserverSource.hpp"

#include <gtest/gtest.h>

#include "automation/windowobserver/WindowObserverDiagnostics.hpp"
#include "automation/windowobserver/WindowObserverModule.hpp"
#include "automation/windowobserver/WindowObserverTestSupport.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
using namespace std::chrono_literals;
using Scope = WindowObserverConfig::Scope;

// Answers each poll with the windows the test put up, and remembers the scope it was asked for.
class ScriptedWindows final : public WindowSnapshotProviding {
  public:
    std::vector<ObservedWindow> visibleWindows(Scope scope) override {
        std::lock_guard lock(mutex_);
        // Recording each request also lets a test count how often the windows were looked at.
        scopes_.push_back(scope);
        return windows_;
    }
    void show(std::vector<ObservedWindow> windows) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(windows);
    }
    std::vector<Scope> scopes() {
        std::lock_guard lock(mutex_);
        return scopes_;
    }

  private:
    // Guards both vectors, which the loop uses while the test changes or copies them.
    std::mutex mutex_;
    std::vector<ObservedWindow> windows_;
    std::vector<Scope> scopes_;
};

// Holds a source with all it depends on, set to poll every 5 s and to report after 8 s of
// stability. A test puts up windows, calls start() for the first poll, then polls() for more, and
// reads the outcome with reported().
class WindowObserverSourceTest : public ::testing::Test {
  protected:
    WindowObserverSourceTest() {
        configure([](WindowObserverConfig&) {});
    }
    // The loop has to end before the members its callbacks use are destroyed.
    ~WindowObserverSourceTest() override { source->stop(); }

    // Each call starts again from the base configuration below, not from the stored one, so
    // changes do not add up: an empty change switches the observer back on after a test has
    // switched it off.
    void configure(const std::function<void(WindowObserverConfig&)>& change) {
        auto settings = store->load(*log);
        WindowObserverConfig config;
        config.enabled = true;
        config.scope = Scope::allVisibleWindows;
        config.stableMatchSec = 8;
        config.pollIntervalSec = 5;
        config.rules = {WindowObserverRule{.id = "r1", .name = "", .applicationPattern = "zoom"}};
        change(config);
        setWindowObserverSettings(settings.automation, config);
        store->save(settings);
    }
    void setRecording(bool active) {
        std::lock_guard lock(sessionMutex);
        recording = active;
    }
    // Starts the loop and waits until its first poll is done.
    void start() {
        source->start();
        // A loop waiting in its sleep has finished its poll.
        ASSERT_TRUE(sleeper->awaitWaiter(5s));
    }
    // Runs the polls after the first, one by one.
    void polls(int count) {
        // The ASSERT leaves only this helper, so a timed-out step fails the test but does not stop
        // it.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(sleeper->step(5s));
    }
    // The matches reported so far, taken out of the stream.
    std::vector<WindowObserverMatch> reported() {
        std::vector<WindowObserverMatch> matches;
        for (const auto& event : test::queuedEvents(*source->events())) {
            EXPECT_EQ(event.sourceID, AutomationSourceID::windowObserver);
            // Not equality, since the clock may have moved on between the report and this read.
            EXPECT_LE(event.emittedAt, clock->now());
            const auto& matched = std::get<AutomationEventKind::WindowMatched>(event.kind.value);
            // Compared with the settings stored now, so a test must drain its matches before it
            // changes the configuration.
            EXPECT_EQ(matched.config, windowObserverSettings(store->load(*log).automation));
            EXPECT_EQ(matched.settings.automation, store->load(*log).automation);
            matches.push_back(matched.match);
        }
        return matches;
    }

    // Declared first so that it outlives the logger writing into it.
    test::TempDir dir;
    std::shared_ptr<LoggingService> log = std::make_shared<LoggingService>(dir / "logs");
    std::shared_ptr<test::InMemorySettingsStore> store = std::make_shared<test::InMemorySettingsStore>();
    std::shared_ptr<ScriptedWindows> windows = std::make_shared<ScriptedWindows>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    // Keeps using the clock it is given, so the clock is declared before it.
    std::shared_ptr<test::GatedSleeper> sleeper = std::make_shared<test::GatedSleeper>(*clock);
    std::mutex sessionMutex;
    bool recording = false;
    // Declared last, since its callbacks reach the sleeper, the mutex and the flag through this
    // fixture.
    std::shared_ptr<WindowObserverSource> source = std::make_shared<WindowObserverSource>(
        store, log, windows,
        [this]() -> std::optional<RecordingSession> {
            std::lock_guard lock(sessionMutex);
            if (!recording) return std::nullopt;
            return RecordingSession{};
        },
        [this](std::uint64_t nanoseconds, std::stop_token stop) {
            return sleeper->sleepFor(std::chrono::nanoseconds(nanoseconds), stop);
        },
        clock);
};

const ObservedWindow kZoom{"Zoom", "Zoom Meeting", 42};
// The rule has no name, so the match is labelled with its application pattern, "zoom".
const WindowObserverMatch kZoomMatch{"r1", "zoom", "Zoom", "Zoom Meeting", 42};

TEST_F(WindowObserverSourceTest, ReportsAStableWindowOnceAndAChangedTitleAgain) {
    // The browser window in front has "Zoom" only in its title, which the application pattern must
    // not match.
    windows->show({{"Browser", "Zoom pricing", 7}, kZoom});
    start();   // poll 0: first seen
    polls(1);  // 5 s: not yet stable
    EXPECT_TRUE(reported().empty());
    polls(1);  // 10 s
    EXPECT_EQ(reported(), std::vector{kZoomMatch});
    polls(20);
    EXPECT_TRUE(reported().empty());

    windows->show({{"Zoom", "Zoom Meeting - Screen share", 42}});
    polls(1);
    EXPECT_TRUE(reported().empty());
    // The poll before this was the first sighting of the new title; these two come 5 s and 10 s
    // after it, and the second passes the 8 s limit.
    polls(2);
    auto shared = kZoomMatch;
    shared.windowTitle = "Zoom Meeting - Screen share";
    EXPECT_EQ(reported(), std::vector{shared});
    EXPECT_EQ(windows->scopes().back(), Scope::allVisibleWindows);
    for (const auto pause : sleeper->requests()) EXPECT_EQ(pause, 5s);
}

TEST_F(WindowObserverSourceTest, NoMatchARecordingOrTheSwitchClearTheWatch) {
    windows->show({kZoom});
    start();
    polls(2);
    EXPECT_EQ(reported().size(), 1u);

    // A recording hides every window; once it ends the window is watched and reported anew.
    setRecording(true);
    // The count of looks so far; it must stand still during the recording.
    const auto asked = windows->scopes().size();
    polls(3);
    EXPECT_EQ(windows->scopes().size(), asked) << "no window is looked at while a recording runs";
    setRecording(false);
    // The first sighting after the recording. Had the old watch survived, the window would count
    // as already reported and the two polls below would bring nothing.
    polls(1);
    EXPECT_TRUE(reported().empty());
    polls(2);
    EXPECT_EQ(reported(), std::vector{kZoomMatch});

    // Switched off while watching: the next poll forgets the watch.
    windows->show({{"Zoom", "Other", 42}});
    polls(1);
    configure([](WindowObserverConfig& c) { c.enabled = false; });
    // These polls add 15 s. If the watch had been kept, the first poll after switching on would
    // come 20 s after the first sighting and report at once.
    polls(3);
    configure([](WindowObserverConfig&) {});
    polls(1);
    EXPECT_TRUE(reported().empty()) << "switching on starts from idle";
    polls(1);
    EXPECT_TRUE(reported().empty());
    polls(1);
    EXPECT_EQ(reported().size(), 1u);

    // No match for one poll is enough to report the same window again later.
    windows->show({});
    polls(1);
    windows->show({{"Zoom", "Other", 42}});
    // A new first sighting and a poll 5 s later, both too early; the next poll, at 10 s, reports.
    polls(2);
    EXPECT_TRUE(reported().empty());
    polls(1);
    EXPECT_EQ(reported().size(), 1u);
}

TEST_F(WindowObserverSourceTest, StopForgetsTheWatchAndAStartResumesTheSameStream) {
    configure([](WindowObserverConfig& c) {
        c.stableMatchSec = 1;
        c.pollIntervalSec = 0;  // clamped to 1 s
    });
    // With both times at 1 s, each run needs two polls: one on start that sees the window, and one
    // a step later that reports it.
    windows->show({kZoom});
    const auto stream = source->events();
    source->start();
    source->start();  // a second start while running does nothing
    ASSERT_TRUE(sleeper->awaitWaiter(1s));
    ASSERT_TRUE(sleeper->step(1s));
    source->stop();
    source->start();
    ASSERT_TRUE(sleeper->awaitWaiter(1s));
    ASSERT_TRUE(sleeper->step(1s));
    source->stop();
    EXPECT_EQ(source->events(), stream);
    // Two equal matches show that stop cleared the watch, since an identity already reported would
    // otherwise stay silent. The first match also stayed queued across the restart.
    EXPECT_EQ(reported(), (std::vector{kZoomMatch, kZoomMatch}));
    for (const auto pause : sleeper->requests()) EXPECT_EQ(pause, 1s);
}

TEST(WindowObserverDiagnostics, SaysWhyTheObserverCannotWork) {
    using Status = AutomationDiagnosticResult::Status;
    const auto off = [](WindowObserverConfig&) {};
    const auto on = [](WindowObserverConfig& c) { c.enabled = true; };
    struct Case {
        std::function<void(WindowObserverConfig&)> change;
        // What the probe for an X server answers in this case.
        bool xServer;
        Status status;
        std::string message;
    };
    const std::vector<Case> cases{
        {off, true, Status::failure, "Window Observer is disabled."},
        {on, true, Status::success, "Window Observer is configured."},
        {[](WindowObserverConfig& c) {
             c.enabled = true;
             // The pattern is usable but the rule is off, so no enabled rule is left.
             c.rules = {WindowObserverRule{.enabled = false, .applicationPattern = "zoom"}};
         },
         true, Status::failure, "Add at least one enabled window match rule."},
        {[](WindowObserverConfig& c) {
             c.enabled = true;
             // The rule is on by default, but blank patterns make it useless and it does not
             // count.
             c.rules = {WindowObserverRule{.applicationPattern = "  ", .titlePattern = "\n"}};
         },
         true, Status::failure, "Add at least one enabled window match rule."},
        {[](WindowObserverConfig& c) {
             c.enabled = true;
             // A title pattern alone is enough.
             c.rules = {WindowObserverRule{.titlePattern = "standup"}};
         },
         true, Status::success, "Window Observer is configured."},
        {on, false, Status::failure,
         "Window Observer cannot see any windows: no X server answers (it sees X11 and XWayland windows "
         "only)."},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        auto config = windowObserverSettings(settings.automation);
        c.change(config);
        setWindowObserverSettings(settings.automation, config);
        const WindowObserverDiagnostics diagnostics([&] { return c.xServer; });
        EXPECT_EQ(diagnostics.diagnose({}, settings), (AutomationDiagnosticResult{c.status, c.message}));
    }
    AppSettings withoutEntry;
    // Without an entry the settings read as the defaults, which are off, so the answer is the same
    // as for a disabled observer.
    std::erase_if(withoutEntry.automation.sources,
                  [](const auto& e) { return e.source == AutomationSourceID::windowObserver; });
    EXPECT_EQ(WindowObserverDiagnostics([] { return true; }).diagnose({}, withoutEntry).message,
              "Window Observer is disabled.");
}

TEST(WindowObserverModule, DescribesTheSourceAndItsDefaultEntry) {
    const WindowObserverModule module;
    EXPECT_EQ(module.id(), AutomationSourceID::windowObserver);
    EXPECT_EQ(module.title(), "Window Observer");
    EXPECT_EQ(module.systemImage(), "macwindow.badge.record");
    EXPECT_TRUE(module.hasSettingsView());
    const auto entry = module.defaultConfiguration();
    EXPECT_EQ(entry.source, AutomationSourceID::windowObserver);
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.payload.empty());
    EXPECT_EQ(entry.id.size(), 36u);
    EXPECT_NE(entry.id, module.defaultConfiguration().id);
    EXPECT_EQ(module.normalize(entry), entry);
    // Saved unchanged, the entry reads back as the observer off: its own flag is not the switch.
    AppSettings settings;
    settings.automation.sources = {entry};
    EXPECT_EQ(windowObserverSettings(settings.automation), WindowObserverConfig{}.normalized());

    // Declared before the context so that the folder outlives the logger held there.
    test::TempDir dir;
    const AutomationRuntimeContext context{
        .appSettingsStore = std::make_shared<test::InMemorySettingsStore>(),
        .loggingService = std::make_shared<LoggingService>(dir / "logs")};
    const auto source = module.makeSource(context);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->id(), AutomationSourceID::windowObserver);
    // An empty context is enough to make the diagnostics.
    EXPECT_TRUE(module.makeDiagnostics({}));
}

}  // namespace
}  // namespace corvane
