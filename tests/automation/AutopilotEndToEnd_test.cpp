// A calendar event starts and stops a real recording through the engine, the resolver and the
// handler: scripted recorders, real meeting folders, a fake clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "automation/AutomationActionHandler.hpp"
#include "automation/AutomationActionResolver.hpp"
#include "automation/AutomationEngine.hpp"
#include "automation/AutomationTestSupport.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingAdapterFixture.hpp"

namespace corvane {
namespace {
using namespace std::chrono_literals;
using test::eventually;

class AutopilotEndToEnd : public test::RecordingAdapterFixture {
  protected:
    AutopilotEndToEnd() {
        engine = std::make_unique<AutomationEngine>(
            std::vector<std::shared_ptr<AutomationSource>>{calendar},
            [this](const AutomationEvent& event) { return resolver.resolve(event); },
            [this](const AutomationAction& action) { handler.handle(action); });
        engine->start();
    }
    ~AutopilotEndToEnd() override { engine->stop(); }

    std::vector<RecordingSession> handedOver() {
        std::lock_guard lock(enqueuedMutex);
        return enqueued;
    }
    // None when the job was never written.
    std::optional<std::string> jobStatus(const std::string& jobId) {
        const auto job = jobs->get(jobId);
        return job ? std::optional(job->status) : std::nullopt;
    }
    void refresh(const std::vector<CalendarEvent>& events) {
        calendar->emit(AutomationEventKind::CalendarEventsRefreshed{events, settings});
    }
    // Waits until the engine has taken every event so far: a marker event comes back as a log line.
    void settle() {
        const auto marker = "settled " + std::to_string(++markers);
        calendar->emit(AutomationEventKind::SourceFailed{marker});
        ASSERT_TRUE(eventually([&] { return !log->containing(marker).empty(); }));
    }

    AppSettings settings = test::autopilotSettings();
    std::shared_ptr<test::ScriptedSource> calendar = std::make_shared<test::ScriptedSource>(
        AutomationSourceID::calDAV, "calendar", std::make_shared<std::vector<std::string>>(),
        std::make_shared<std::mutex>());
    AutomationActionResolver resolver{jobs, [this] { return adapter->currentSession(); }, clock};
    std::mutex enqueuedMutex;
    std::vector<RecordingSession> enqueued;
    AutomationActionHandler handler{
        std::make_shared<RecordingControl>(
            std::shared_ptr<RecordingAdapter>(std::shared_ptr<RecordingAdapter>{}, adapter.get()),
            [this](const RecordingSession& session, std::string_view) {
                std::lock_guard lock(enqueuedMutex);
                enqueued.push_back(session);
            }),
        log};
    std::unique_ptr<AutomationEngine> engine;
    int markers = 0;
};

TEST_F(AutopilotEndToEnd, ACalendarEventStartsARecordingThatStopsOnTimeEvenWhenTheCalendarFails) {
    auto event = test::calendarEvent("standup-1", now() + 20s, now() + 30min);
    event.title = "Standup";
    refresh({event});
    // The session shows before the start has written the job; the handler's line comes after both.
    ASSERT_TRUE(eventually([&] { return !log->containing("Autopilot started recording Standup").empty(); }));
    ASSERT_TRUE(adapter->currentSession());
    const auto session = *adapter->currentSession();
    EXPECT_EQ(session.source, "calendar");
    EXPECT_EQ(session.title, "Standup");
    EXPECT_EQ(session.calendarEventUID, "standup-1");
    EXPECT_EQ(jobStatus(session.jobId), "recording");

    // Refreshes during the meeting leave it alone.
    clock->set(event.startAt + 10min);
    refresh({event});
    settle();
    EXPECT_EQ(adapter->currentSession(), session);

    // The calendar can no longer be read; the scheduled stop still comes.
    clock->set(event.endAt + 59s);
    calendar->emit(AutomationEventKind::SourceFailed{"CalDAV request failed with HTTP 503."});
    calendar->emit(AutomationEventKind::CalendarStopCheck{});
    settle();
    EXPECT_TRUE(adapter->currentSession());
    clock->set(event.endAt + 61s);
    calendar->emit(AutomationEventKind::SourceFailed{"CalDAV request failed with HTTP 503."});
    calendar->emit(AutomationEventKind::CalendarStopCheck{});
    ASSERT_TRUE(eventually([&] { return handedOver().size() == 1; }));

    EXPECT_FALSE(adapter->currentSession());
    EXPECT_EQ(handedOver()[0].jobId, session.jobId);
    EXPECT_EQ(jobStatus(session.jobId), "recorded");
    EXPECT_EQ(log->containing(
                     "WARN [Autopilot] Autopilot calendar sync failed: CalDAV request failed with HTTP 503.")
                  .size(),
              2U);
    EXPECT_EQ(
        log->containing("INFO [Autopilot] Autopilot stopped recording " + session.jobId + ": scheduled stop.")
            .size(),
        1U);

    // Back online after the meeting: it is not started again.
    refresh({event});
    settle();
    EXPECT_FALSE(adapter->currentSession());
}

}  // namespace
}  // namespace corvane
