/*
 * Feeds single automation actions to the handler and checks what they leave behind: the adapter's
 * current session, the metadata in the meeting folder, the job's status, the log lines and the
 * calls to the two callbacks. Starts and stops go through a RecordingControl around the fixture's
 * adapter, and a successful stop ends in the hand-over callback, which appends to a list. The
 * adapter holds one session at a time, so a test has to stop a recording before it can start the
 * next.
 */
#include "automation/AutomationActionHandler.hpp"

#include <gtest/gtest.h>

#include "automation/AutomationTestSupport.hpp"
#include "calendar/AutopilotRecordingMetadata.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingAdapterFixture.hpp"
#include "recording/RecordingErrors.hpp"

namespace corvane {
namespace {
using namespace std::chrono_literals;
using A = AutomationAction;

// One call of the pipeline hand-over. The callback receives the starting stage as a string_view,
// so it is copied into a string that stays valid after the call.
struct Enqueued {
    RecordingSession session;
    std::string startingAt;
};

// The handler over the real adapter (scripted recorders, real meeting folders) and a pipeline
// hand-over that only records what it was given.
class HandlerTest : public test::RecordingAdapterFixture {
  protected:
    // A meeting in the tests' future: the handler takes its times as they are.
    CalendarEvent weeklySync() {
        // The title carries printf and brace placeholders on purpose: the log has to show them
        // literally, which fails if a title is ever used as a format string. The end, 40 minutes
        // ahead, leaves the automatic stop in the future.
        auto event = test::calendarEvent("weekly-20261214T090000Z", now() + 10min, now() + 40min);
        event.title = "Weekly sync %s%n {}";
        return event;
    }
    // Keeps just the lines with the two automation tags, in log order, so that whatever the
    // adapter or the pipeline logs in between does not disturb the exact comparisons.
    std::vector<std::string> autopilotLines() {
        std::vector<std::string> lines;
        for (const auto& line : log->lines()) {
            if (line.find("[Autopilot]") != std::string::npos ||
                line.find("[WindowObserver]") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
    // value() throws when nothing is recording, so a lost session fails the test instead of
    // comparing an empty id.
    std::string activeJob() { return adapter->currentSession().value().jobId; }

    std::vector<Enqueued> enqueued;
    std::vector<WindowObserverMatch> notified;
    // The shared_ptr is built with the aliasing constructor from an empty owner: it points at the
    // fixture's adapter without owning it and never deletes it. The adapter must therefore outlive
    // the handler, which holds because base class members are destroyed after those of this class.
    // The two lists are declared above the handler since its callbacks write to them.
    AutomationActionHandler handler{
        std::make_shared<RecordingControl>(
            std::shared_ptr<RecordingAdapter>(std::shared_ptr<RecordingAdapter>{}, adapter.get()),
            [this](const RecordingSession& session, std::string_view startingAt) {
                enqueued.push_back({session, std::string(startingAt)});
            }),
        log, [this](const WindowObserverMatch& match) { notified.push_back(match); }};
};

TEST_F(HandlerTest, ACalendarStartRecordsTheEventWithItsAutomaticStopAndMutedMicrophone) {
    const auto event = weeklySync();
    // Runs once without a speaker override and once with 3. The log line must then end in
    // systemSpeakers=auto and systemSpeakers=3 respectively.
    for (const std::optional<int> speakers : {std::optional<int>(), std::optional<int>(3)}) {
        log->clear();
        handler.handle(
            A{A::StartCalendarRecording{event, test::autopilotSettings("all", 30, true), speakers}});

        const auto session = adapter->currentSession().value();
        EXPECT_EQ(session.source, "calendar");
        EXPECT_EQ(session.title, event.title);
        // The test settings give a grace of 60 s, so a meeting ending 40 minutes from now is set
        // to stop after 41.
        EXPECT_EQ(session.autoStopAt, event.endAt + 60s);
        EXPECT_TRUE(session.microphonePaused);
        EXPECT_EQ(session.systemSpeakersOverride, speakers);
        EXPECT_EQ(session.calendarEventUID, event.uid);
        EXPECT_EQ(session.jobId.size(), 10U);
        // Reads the metadata back from the folder on disk, which shows that the event was written
        // during the start and not just kept in the session.
        const auto metadata = readAutopilotRecordingMetadata(session.paths.folderURL);
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->calendarEvent, event);
        EXPECT_EQ(autopilotLines(),
                  std::vector<std::string>{
                      "INFO [Autopilot] Autopilot started recording Weekly sync %s%n {} for job " +
                      session.jobId + " systemSpeakers=" + (speakers ? "3" : "auto") + "."});
        // Frees the adapter for the second round; a start during an active session is refused.
        adapter->stop();
    }
}

// A grace stored before the settings' ranges were checked: the stop time stays within reach
// instead of overflowing into one that never comes.
TEST_F(HandlerTest, AStoredGraceBeyondItsRangeStillGivesAStopWithinIt) {
    const auto event = weeklySync();
    AppSettings settings = test::autopilotSettings("all", 30, false);
    auto autopilot = calendarAutopilotSettings(settings.automation);
    // Added unclamped to a time point counted in nanoseconds, 10^12 seconds would be 10^21 ticks,
    // far beyond a 64-bit counter.
    autopilot.stopGraceSec = 1'000'000'000'000;
    setCalendarAutopilotSettings(settings.automation, autopilot);
    handler.handle(A{A::StartCalendarRecording{event, settings, std::nullopt}});
    // The grace is cut to 3600 s, so the recording stops one hour after the meeting's end.
    EXPECT_EQ(adapter->currentSession().value().autoStopAt, event.endAt + 3600s);
    adapter->stop();
}

TEST_F(HandlerTest, AWindowStartHasNoAutomaticStopAndNoCalendarData) {
    WindowObserverMatch match;
    match.applicationName = "Zoom";
    match.windowTitle = "Daily";
    handler.handle(A{A::StartWindowRecording{match, test::autopilotSettings()}});

    const auto session = adapter->currentSession().value();
    EXPECT_EQ(session.source, "window_observer");
    EXPECT_EQ(session.title, "Zoom - Daily");
    // A window match has no end time to derive a stop from, so the session carries none.
    EXPECT_FALSE(session.autoStopAt);
    EXPECT_FALSE(session.microphonePaused);
    EXPECT_FALSE(session.calendarEventUID);
    EXPECT_FALSE(readAutopilotRecordingMetadata(session.paths.folderURL));
    EXPECT_EQ(autopilotLines(),
              std::vector<std::string>{"INFO [WindowObserver] Window Observer started recording "
                                       "Zoom - Daily for job " +
                                       session.jobId + "."});
}

TEST_F(HandlerTest, AStopEndsOnlyItsOwnRecordingAndHandsItToThePipeline) {
    handler.handle(A{A::StartCalendarRecording{weeklySync(), test::autopilotSettings(), std::nullopt}});
    // A copy of the session, kept because the stop action names its recording by value. It is used
    // again below, after that recording has ended.
    const auto own = adapter->currentSession().value();
    log->clear();

    handler.handle(A{A::StopCalendarRecording{own, "scheduled stop"}});
    ASSERT_EQ(enqueued.size(), 1U);
    EXPECT_EQ(enqueued[0].session.jobId, own.jobId);
    // The pipeline is told to begin at the stage after recording, matching the status the job has
    // at that point.
    EXPECT_EQ(enqueued[0].startingAt, "recorded");
    EXPECT_EQ(jobs->get(own.jobId)->status, "recorded");
    EXPECT_EQ(autopilotLines(), std::vector<std::string>{"INFO [Autopilot] Autopilot stopped recording " +
                                                         own.jobId + ": scheduled stop."});

    // A manual recording started since: automation leaves it alone.
    adapter->start("manual0001");
    log->clear();
    // The handler compares the job id in the action with the active one. They differ here, so it
    // warns, naming both jobs, and neither the recorder nor the pipeline is touched.
    handler.handle(A{A::StopCalendarRecording{own, "switching to Standup"}});
    EXPECT_EQ(activeJob(), "manual0001");
    EXPECT_EQ(recorder().count("stop"), 0);
    EXPECT_EQ(enqueued.size(), 1U);
    EXPECT_EQ(autopilotLines(),
              std::vector<std::string>{"WARN [Autopilot] Autopilot skipped stopping job " + own.jobId +
                                       " (switching to Standup): job manual0001 is recording."});
    adapter->stop();

    log->clear();
    // With nothing recording at all, the same outdated action takes another path: it is logged as
    // an error instead of a warning, and the list of hand-overs still holds the one entry from the
    // first stop.
    handler.handle(A{A::StopCalendarRecording{own, "scheduled stop"}});
    EXPECT_EQ(enqueued.size(), 1U);
    EXPECT_EQ(autopilotLines(),
              std::vector<std::string>{
                  "ERROR [Autopilot] Autopilot action failed: There is no active recording session."});
}

TEST_F(HandlerTest, FailedStartsAndStopsAreLoggedAndGoNoFurther) {
    // Clears the log first, so the returned lines come from this one action. An exception leaving
    // handle() would fail the test, so errors have to end up in the log.
    const auto failed = [&](const A& action) {
        log->clear();
        handler.handle(action);
        return autopilotLines();
    };
    adapter->start("manual0001");
    EXPECT_EQ(failed(A{A::StartCalendarRecording{weeklySync(), test::autopilotSettings(), std::nullopt}}),
              std::vector<std::string>{
                  "ERROR [Autopilot] Autopilot action failed: A recording session is already active."});
    EXPECT_EQ(activeJob(), "manual0001");
    adapter->stop();

    // The folder or job cannot be created, and the start must leave no half-open session behind.
    storage->failCreate = true;
    EXPECT_EQ(failed(A{A::StartWindowRecording{WindowObserverMatch{}, test::autopilotSettings()}}),
              std::vector<std::string>{"ERROR [Autopilot] Autopilot action failed: disk full"});
    EXPECT_FALSE(adapter->currentSession());
    storage->failCreate = false;

    handler.handle(A{A::StartCalendarRecording{weeklySync(), test::autopilotSettings(), std::nullopt}});
    const auto own = adapter->currentSession().value();
    // The recorder throws while stopping. The job ends as failed and is not handed over, so the
    // pipeline never works on a recording that did not finish properly.
    recorder().fail("stop", std::make_exception_ptr(test::InjectedFailure("device vanished")));
    EXPECT_EQ(failed(A{A::StopCalendarRecording{own, "scheduled stop"}}),
              std::vector<std::string>{"ERROR [Autopilot] Autopilot action failed: device vanished"});
    EXPECT_TRUE(enqueued.empty());
    EXPECT_EQ(jobs->get(own.jobId)->status, "failed");
}

TEST_F(HandlerTest, SkipsLogsAndNotificationsPassThroughUnchanged) {
    WindowObserverMatch match;
    match.applicationName = "Teams";
    // A skip carries no level of its own and is logged as a warning, whereas a log action keeps
    // the level it brings.
    handler.handle(A{A::Skip{"Autopilot skipped Weekly sync: manual recording is active."}});
    handler.handle(A{A::Log{"Autopilot calendar sync failed: 100% {} %s", LoggingService::LogLevel::warn}});
    handler.handle(A{A::Log{"debug line", LoggingService::LogLevel::debug}});
    handler.handle(A{A::NotifyWindowMatch{match}});
    EXPECT_EQ(autopilotLines(),
              (std::vector<std::string>{
                  "WARN [Autopilot] Autopilot skipped Weekly sync: manual recording is active.",
                  "WARN [Autopilot] Autopilot calendar sync failed: 100% {} %s",
                  "DEBUG [Autopilot] debug line",
              }));
    EXPECT_EQ(notified, std::vector<WindowObserverMatch>{match});

    // Built without the notification callback, which is optional. A match then has no effect: no
    // call and no log line.
    AutomationActionHandler silent(
        std::make_shared<RecordingControl>(
            std::shared_ptr<RecordingAdapter>(std::shared_ptr<RecordingAdapter>{}, adapter.get()),
            [](const RecordingSession&, std::string_view) {}),
        log);
    log->clear();
    silent.handle(A{A::NotifyWindowMatch{match}});
    EXPECT_TRUE(log->lines().empty());
}

}  // namespace
}  // namespace corvane
