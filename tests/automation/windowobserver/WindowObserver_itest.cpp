// The window observer on a real X server with a real window manager: windows put up by the
// test are seen, reported once they are stable, and a report starts a real recording job.
#include <gtest/gtest.h>

#include "automation/AutomationActionHandler.hpp"
#include "automation/AutomationActionResolver.hpp"
#include "automation/AutomationEngine.hpp"
#include "automation/windowobserver/WindowObserverSource.hpp"
#include "automation/windowobserver/WindowObserverTestSupport.hpp"
#include "automation/windowobserver/X11WindowSnapshotProvider.hpp"
#include "core/common/Unicode.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingAdapterFixture.hpp"
#include "support/XServer.hpp"

namespace corvane {
namespace {
using namespace std::chrono_literals;

class WindowObserverOnX11 : public test::RecordingAdapterFixture {
  protected:
    WindowObserverOnX11() {
        auto stored = settings->load(*log);
        WindowObserverConfig config;
        config.enabled = true;
        config.stableMatchSec = 2;
        config.pollIntervalSec = 1;
        config.rules = {
            WindowObserverRule{.id = "meetings", .name = "Meetings", .applicationPattern = "zoom"}};
        setWindowObserverSettings(stored.automation, config);
        settings->save(stored);
    }
    ~WindowObserverOnX11() override { source->stop(); }

    // One poll after the running one; the loop sleeps 1 s between polls.
    void observe() { ASSERT_TRUE(sleeper->step(1s)); }
    std::vector<WindowObserverMatch> reported() {
        std::vector<WindowObserverMatch> matches;
        for (const auto& event : test::queuedEvents(*source->events()))
            matches.push_back(std::get<AutomationEventKind::WindowMatched>(event.kind.value).match);
        return matches;
    }

    test::XServer server;
    test::XTestClient client{server.display()};
    std::shared_ptr<WindowObserverSource> source = std::make_shared<WindowObserverSource>(
        settings, log, std::make_shared<X11WindowSnapshotProvider>(server.display()),
        [this] { return adapter->currentSession(); },
        [this](std::uint64_t nanoseconds, std::stop_token stop) {
            return sleeper->sleepFor(std::chrono::nanoseconds(nanoseconds), stop);
        },
        clock);
};

TEST_F(WindowObserverOnX11, ReportsEachStableFrontWindowOnce) {
    client.create({.windowClass = "Browser", .netName = "Zoom pricing", .pid = 6001});
    const auto weekly = client.create({.windowClass = "zoom", .netName = "Weekly sync", .pid = 6002});
    client.activate(weekly);
    source->start();
    ASSERT_TRUE(sleeper->awaitWaiter(1s));
    observe();
    EXPECT_TRUE(reported().empty());
    observe();
    const WindowObserverMatch weeklyMatch{"meetings", "Meetings", "zoom", "Weekly sync", 6002};
    EXPECT_EQ(reported(), std::vector{weeklyMatch});
    for (int i = 0; i < 5; ++i) observe();
    EXPECT_TRUE(reported().empty());

    // Another meeting window comes to the front: a new identity, reported once stable. Its
    // title arrives with a stray byte, which must not reach the event as broken UTF-8.
    const auto review =
        client.create({.windowClass = "zoom", .netName = std::string("Review \xff"), .pid = 6003});
    client.activate(review);
    observe();
    observe();
    observe();
    const auto matches = reported();
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].processIdentifier, 6003);
    EXPECT_EQ(matches[0].windowTitle, "Review \uFFFD");

    // The first window in front again is another identity than the one reported last, so it
    // is reported anew; once no meeting window is left, nothing is.
    client.destroy(review);
    observe();
    observe();
    EXPECT_TRUE(reported().empty());
    observe();
    EXPECT_EQ(reported(), std::vector{weeklyMatch});
    client.destroy(weekly);
    for (int i = 0; i < 3; ++i) observe();
    EXPECT_TRUE(reported().empty());
}

// The whole road: the observer's report goes through the engine, the resolver and the action
// handler, which starts a real recording job through the adapter.
TEST_F(WindowObserverOnX11, AStableMeetingWindowStartsAWindowObserverRecording) {
    std::mutex notifiedMutex;
    std::vector<WindowObserverMatch> notified;
    const auto notifications = [&] {
        std::lock_guard lock(notifiedMutex);
        return notified;
    };
    AutomationActionResolver resolver{jobs, [this] { return adapter->currentSession(); }, clock};
    AutomationActionHandler handler{
        std::make_shared<RecordingControl>(
            std::shared_ptr<RecordingAdapter>(std::shared_ptr<RecordingAdapter>{}, adapter.get()),
            [](const RecordingSession&, std::string_view) {}),
        log, [&](const WindowObserverMatch& match) {
            std::lock_guard lock(notifiedMutex);
            notified.push_back(match);
        }};
    AutomationEngine engine(
        {source}, [&](const AutomationEvent& event) { return resolver.resolve(event); },
        [&](const AutomationAction& action) { handler.handle(action); });

    const auto call = client.create({.windowClass = "zoom", .netName = "  Design review \n", .pid = 6100});
    client.activate(call);
    engine.start();
    ASSERT_TRUE(sleeper->awaitWaiter(1s));
    observe();
    observe();
    ASSERT_TRUE(test::eventually([&] { return adapter->currentSession().has_value(); }));
    const auto session = *adapter->currentSession();
    EXPECT_EQ(session.source, "window_observer");
    EXPECT_EQ(session.title, "zoom - Design review");
    EXPECT_FALSE(session.autoStopAt);
    // The session is announced a moment before its job is written.
    ASSERT_TRUE(test::eventually([&] { return jobs->get(session.jobId).has_value(); }));
    const auto job = jobs->get(session.jobId);
    EXPECT_EQ(job->source, "window_observer");
    EXPECT_EQ(job->status, "recording");
    ASSERT_TRUE(test::eventually([&] { return notifications().size() == 1; }));
    EXPECT_EQ(notifications()[0].processIdentifier, 6100);

    // While it records, the observer looks at no window and reports nothing.
    for (int i = 0; i < 4; ++i) observe();
    engine.stop();
    EXPECT_EQ(notifications().size(), 1u);
    EXPECT_EQ(adapter->currentSession(), session);
}

}  // namespace
}  // namespace corvane
