/*
 * Pins down which actions the resolver returns for an event, given a settable clock, an in-memory
 * job list and a function that reports the current recording. The resolver starts and stops
 * nothing itself, so a test that has been told to start must set the session as the handler would
 * have done before it moves the clock on. Within one resolver the events already started are
 * remembered, which is why table tests build a fresh one for each row. Actions are compared as
 * short texts such as "start e", in order. The last group tests the static helpers for wake times,
 * poll limits and the blocking job.
 */
#include "automation/AutomationActionResolver.hpp"

#include <gtest/gtest.h>

#include "automation/AutomationTestSupport.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/FakeTime.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {
namespace {
using namespace std::chrono_literals;
using test::autopilotSettings;
using test::calendarEvent;
using test::Instant;

// 2026-12-14 00:00:00 UTC; the tests' meetings are on that day.
const Instant kMidnight = std::chrono::system_clock::from_time_t(1'797'206'400);
// Builds a UTC time on the test day, so at(8, 59, 1) is 08:59:01. Working from a fixed midnight
// keeps the edges independent of the real clock and time zone.
Instant at(int hours, int minutes, int seconds = 0) {
    return kMidnight + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
           std::chrono::seconds(seconds);
}

// Both times matter: the blocking job is picked by its last update, with the creation time
// deciding between equal updates.
Job job(const std::string& id, std::string_view source, std::string_view status, std::string_view stage,
        Instant updatedAt, Instant createdAt) {
    Job job = Job::newRecording(id, std::string(source), createdAt).movedTo(status, stage, updatedAt);
    return job;
}

class ResolverTest : public ::testing::Test {
  protected:
    // One calendar poll that delivered these events. An empty list is a valid poll and can still
    // lead to a stop.
    std::vector<std::string> refresh(const std::vector<CalendarEvent>& events,
                                     const AppSettings& settings = autopilotSettings()) {
        return resolve(AutomationEventKind::CalendarEventsRefreshed{events, settings});
    }
    // Uses the shared resolver, so consecutive calls in a test build on what it remembers from
    // earlier ones.
    std::vector<std::string> resolve(AutomationEventKind::Value kind) {
        return test::describe(
            resolver.resolve(AutomationEvent(AutomationSourceID::calDAV, {std::move(kind)})));
    }
    // The recording the handler would have started for `event`.
    void recordingOf(const CalendarEvent& event, const std::string& jobId, bool autoStopDisabled = false) {
        // Call this after the resolver has answered with a start. The stop time is fixed here from
        // the event as it was then, end plus 60 s: a meeting ending at 10:00 stops at 10:01.
        RecordingSession recording;
        recording.jobId = jobId;
        recording.source = "calendar";
        recording.title = event.title;
        recording.autoStopAt = event.endAt + 60s;
        recording.autoStopDisabled = autoStopDisabled;
        recording.calendarEventUID = event.uid;
        session = recording;
    }
    // Has neither an event uid nor a stop time, as nothing in the calendar belongs to it.
    void manualRecording() {
        RecordingSession recording;
        recording.jobId = "manual0001";
        recording.source = "manual";
        session = recording;
    }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(at(9, 0));
    std::shared_ptr<test::InMemoryJobRepository> jobs =
        std::make_shared<test::InMemoryJobRepository>(std::make_shared<test::EventLog>());
    std::optional<RecordingSession> session;
    // Declared last because its initialiser uses the jobs and the clock above. The lambda reads
    // the session anew on each call, so assigning to it between two events is enough to change
    // what the resolver sees.
    AutomationActionResolver resolver{jobs, [this] { return session; }, clock};
};

TEST_F(ResolverTest, CandidatesAtTheLeadAndGraceEdgesAndThroughTheFilter) {
    struct Case {
        const char* name;
        Instant start, end;
        std::string filter;
        std::int64_t participants;
        bool meetingURL;
        bool started;
    };
    const std::string byDefault = "meeting_url_or_multiparticipant";
    // The clock stands at 09:00:00, with a lead of 30 s and a grace of 60 s. The lead edge is
    // inclusive: 09:00:30 minus 30 s is now, so it starts. The grace edge is exclusive: 08:59:00
    // plus 60 s is now, so it is over, while 08:59:01 leaves one second. Filter names are
    // case-sensitive, so "ALL" falls back to the default, which wants a link or at least two
    // people.
    const std::vector<Case> cases = {
        {"starts in exactly the lead", at(9, 0, 30), at(10, 0), byDefault, 2, true, true},
        {"starts one second after the lead", at(9, 0, 31), at(10, 0), byDefault, 2, true, false},
        {"ended exactly the grace ago", at(8, 0), at(8, 59), byDefault, 2, true, false},
        {"ended just inside the grace", at(8, 0), at(8, 59, 1), byDefault, 2, true, true},
        {"multiparticipant, one person with a link", at(9, 0), at(10, 0), "multiparticipant", 1, true, false},
        {"meeting_url, one person with a link", at(9, 0), at(10, 0), "meeting_url", 1, true, true},
        {"default, one person with a link", at(9, 0), at(10, 0), byDefault, 1, true, true},
        {"default, two people without a link", at(9, 0), at(10, 0), byDefault, 2, false, true},
        {"default, one person without a link", at(9, 0), at(10, 0), byDefault, 1, false, false},
        {"all, one person without a link", at(9, 0), at(10, 0), "all", 1, false, true},
        {"unknown filter acts as the default", at(9, 0), at(10, 0), "ALL", 1, false, false},
        {"unknown filter, three people", at(9, 0), at(10, 0), "sometimes", 3, false, true},
    };
    for (const auto& c : cases) {
        // All rows use the uid "e"; a shared resolver would refuse it after the first start.
        AutomationActionResolver fresh(
            jobs, [] { return std::nullopt; }, clock);
        const auto event = calendarEvent("e", c.start, c.end, c.participants, c.meetingURL);
        const auto actions = test::describe(fresh.resolve(AutomationEvent(
            AutomationSourceID::calDAV,
            {AutomationEventKind::CalendarEventsRefreshed{{event}, autopilotSettings(c.filter)}})));
        EXPECT_EQ(actions, c.started ? std::vector<std::string>{"start e"} : std::vector<std::string>{})
            << c.name;
    }
}

// Times stored before the settings' ranges were checked act as the nearest time within them: a
// meeting over for hours is not started, and one that has not begun is not started early.
TEST_F(ResolverTest, StoredTimesBeyondTheirRangesActWithinThem) {
    AppSettings settings = autopilotSettings("all");
    auto autopilot = calendarAutopilotSettings(settings.automation);
    autopilot.stopGraceSec = 1'000'000'000'000;
    autopilot.startLeadSec = 1'000'000'000'000;
    setCalendarAutopilotSettings(settings.automation, autopilot);
    // With the grace held to one hour, a meeting that ended at 07:59 ran out at 08:59, one minute
    // ago. Unlimited, it would still count as running.
    EXPECT_EQ(refresh({calendarEvent("long over", at(5, 0), at(7, 59))}, settings),
              std::vector<std::string>{});
    EXPECT_EQ(refresh({calendarEvent("tonight", at(20, 0), at(21, 0))}, settings),
              std::vector<std::string>{});
    // The start is 50 minutes away, so the limited lead still covers it, unlike the one eleven
    // hours ahead.
    EXPECT_EQ(refresh({calendarEvent("within the hour", at(9, 50), at(10, 30))}, settings),
              std::vector<std::string>{"start within the hour"});
}

TEST_F(ResolverTest, OfEqualStartsTheOneEndingFirstIsStartedAndTiesKeepTheirOrder) {
    // Listed second but ending at 09:30 instead of 11:00, so the order of the list does not decide
    // here.
    EXPECT_EQ(
        refresh({calendarEvent("long", at(9, 0), at(11, 0)), calendarEvent("short", at(9, 0), at(9, 30))}),
        std::vector<std::string>{"start short"});
    // Start and end are both equal, so the first in the list wins. An unstable sort could break
    // this.
    EXPECT_EQ(
        refresh({calendarEvent("second", at(9, 0), at(10, 0)), calendarEvent("third", at(9, 0), at(10, 0))}),
        std::vector<std::string>{"start second"});
}

TEST_F(ResolverTest, ARecordingRunsToItsScheduledStopEvenWhenItsEventMovesLater) {
    const auto event = calendarEvent("e", at(9, 0), at(10, 0));
    ASSERT_EQ(refresh({event}), std::vector<std::string>{"start e"});
    recordingOf(event, "job1");

    clock->set(at(9, 1));
    EXPECT_TRUE(refresh({event}).empty());

    auto moved = event;
    moved.endAt = at(11, 0);
    // One second before the stop at 10:01. The end now lies at 11:00, but the stop time is read
    // from the session and not worked out again from the event.
    clock->set(at(10, 0, 59));
    EXPECT_TRUE(refresh({moved}).empty());
    clock->set(at(10, 1));
    EXPECT_EQ(refresh({moved}), std::vector<std::string>{"stop job1: scheduled stop"});
}

TEST_F(ResolverTest, AnEventStoppedByHandIsNotStartedAgain) {
    const auto event = calendarEvent("e", at(9, 0), at(10, 0));
    ASSERT_EQ(refresh({event}), std::vector<std::string>{"start e"});
    // No session while the meeting is still on is what a stop by hand looks like to the resolver.
    // Its memory of the start is all that prevents a second recording.
    session.reset();
    // The last time, 10:00:59, is the final second in which the grace would still allow a start.
    for (const auto time : {at(9, 10), at(9, 59), at(10, 0, 59)}) {
        clock->set(time);
        EXPECT_TRUE(refresh({event}).empty());
    }
}

TEST_F(ResolverTest, OverlappingMeetingsSwitchOnceTheFirstHasLeft) {
    const auto a = calendarEvent("a", at(9, 0), at(10, 0));
    const auto b = calendarEvent("b", at(9, 30), at(10, 30));
    clock->set(at(8, 59, 30));
    ASSERT_EQ(refresh({a, b}), std::vector<std::string>{"start a"});
    recordingOf(a, "jobA");

    // Meeting b has just reached its lead, 30 s before 09:30, but a runs until 10:00 and is not
    // cut short.
    clock->set(at(9, 29, 30));
    EXPECT_TRUE(refresh({a, b}).empty());
    clock->set(at(10, 1));
    // At 10:01 the grace of a is used up and b is still on. The stop has to come before the start,
    // because the adapter refuses a second session. The reason names the next meeting instead of
    // the scheduled stop.
    EXPECT_EQ(refresh({a, b}), (std::vector<std::string>{"stop jobA: switching to Meeting b", "start b"}));
}

TEST_F(ResolverTest, WithAutomaticStopOffOnlyASwitchStopsTheRecording) {
    const auto a = calendarEvent("a", at(9, 0), at(10, 0));
    ASSERT_EQ(refresh({a}), std::vector<std::string>{"start a"});
    recordingOf(a, "jobA", /*autoStopDisabled=*/true);
    // Half an hour past the end and 29 minutes past the stop time stored in the session, which the
    // disabled flag overrides for both kinds of event.
    clock->set(at(10, 30));
    EXPECT_TRUE(refresh({a}).empty());
    EXPECT_TRUE(resolve(AutomationEventKind::CalendarStopCheck{}).empty());

    const auto b = calendarEvent("b", at(10, 30), at(11, 0));
    // The flag holds back the timed stop but not a switch, so the next meeting is still recorded.
    EXPECT_EQ(refresh({a, b}), (std::vector<std::string>{"stop jobA: switching to Meeting b", "start b"}));
}

TEST_F(ResolverTest, OtherRecordingsAndJobsHoldBackACalendarStart) {
    const auto event = calendarEvent("e", at(9, 0), at(10, 0));
    manualRecording();
    const std::vector<std::string> manualSkip{
        "skip Autopilot skipped Meeting e: manual recording is active."};
    EXPECT_EQ(refresh({event}), manualSkip);
    // The skip text says "manual" for a window recording too; the wording does not depend on the
    // source.
    session->source = "window_observer";
    EXPECT_EQ(refresh({event}), manualSkip) << "the same words whatever the other source";

    session.reset();
    // The job named in the skip has the oldest update of the three. The other two do not count:
    // one comes from the calendar and the other is completed.
    jobs->upsert(job("manual0001", "manual", "summarizing", "summarizing", at(8, 58), at(8, 0)));
    jobs->upsert(job("calendar01", "calendar", "summarizing", "summarizing", at(8, 59), at(8, 0)));
    jobs->upsert(job("window0001", "window_observer", "completed", "completed", at(8, 59), at(8, 0)));
    EXPECT_EQ(
        refresh({event}),
        std::vector<std::string>{
            "skip Autopilot skipped Meeting e: non-calendar job manual0001 is summarizing/summarizing."});

    // The same id replaces the stored job, so nothing blocks any more. A skip must not mark the
    // event as started, or this meeting would be lost once the job is done.
    jobs->upsert(job("manual0001", "manual", "completed", "completed", at(9, 1), at(8, 0)));
    EXPECT_EQ(refresh({event}), std::vector<std::string>{"start e"}) << "skips are not remembered";
}

TEST_F(ResolverTest, ASwitchStillStopsTheOldRecordingWhenABusyJobHoldsBackTheNext) {
    const auto a = calendarEvent("a", at(9, 0), at(10, 0));
    const auto b = calendarEvent("b", at(10, 0), at(11, 0));
    ASSERT_EQ(refresh({a}), std::vector<std::string>{"start a"});
    recordingOf(a, "jobA");
    jobs->upsert(job("manual0001", "manual", "transcribing", "transcribing_system", at(9, 30), at(9, 0)));
    clock->set(at(10, 1));
    // The two decisions are independent: the finished meeting is stopped first, and the busy job
    // then turns the start of b into a skip.
    EXPECT_EQ(refresh({a, b}), (std::vector<std::string>{"stop jobA: switching to Meeting b",
                                                         "skip Autopilot skipped Meeting b: non-calendar job "
                                                         "manual0001 is transcribing/transcribing_system."}));
}

TEST_F(ResolverTest, AFailedOrEmptyTickStillStopsACalendarRecordingPastItsScheduledStop) {
    const auto event = calendarEvent("e", at(9, 0), at(10, 0));
    ASSERT_EQ(refresh({event}), std::vector<std::string>{"start e"});
    recordingOf(event, "job1");

    clock->set(at(10, 0, 59));
    EXPECT_TRUE(resolve(AutomationEventKind::CalendarStopCheck{}).empty());
    clock->set(at(10, 1));
    EXPECT_EQ(resolve(AutomationEventKind::CalendarStopCheck{}),
              std::vector<std::string>{"stop job1: scheduled stop"});
    // The session is still set, as no handler ran, so the stop is returned again. The resolver
    // does not remember stops, which lets one that failed be tried at the next tick.
    EXPECT_EQ(refresh({}), std::vector<std::string>{"stop job1: scheduled stop"});

    manualRecording();
    // A stop time an hour in the past would be due at once if the source were not checked as well.
    session->autoStopAt = at(9, 0);
    EXPECT_TRUE(resolve(AutomationEventKind::CalendarStopCheck{}).empty()) << "automation stops only its own";
}

TEST_F(ResolverTest, ASourceFailureIsOneWarningWithTheMessageUnchanged) {
    EXPECT_EQ(resolve(AutomationEventKind::SourceFailed{"CalDAV request failed with HTTP 500. %s %n"}),
              std::vector<std::string>{
                  "log WARN Autopilot calendar sync failed: CalDAV request failed with HTTP 500. %s %n"});
    // An empty message still yields the warning, ending after the colon and the space.
    EXPECT_EQ(resolve(AutomationEventKind::SourceFailed{""}),
              std::vector<std::string>{"log WARN Autopilot calendar sync failed: "});
}

TEST_F(ResolverTest, SpeakerOverrideFollowsTheTranscriptionSpeakerMode) {
    struct Case {
        std::string mode;
        std::int64_t count;
        std::int64_t participants;
        std::string start;
    };
    // A fixed count is capped at 10, so 12 becomes 10. In calendar mode the count comes from the
    // participants less one: 5 gives 4, 2 gives 1, and 12 gives 11, capped to 10. The configured
    // count is ignored there, and auto sets no override.
    const std::vector<Case> cases = {
        {"fixed", 4, 2, "start e speakers=4"},      {"fixed", 12, 2, "start e speakers=10"},
        {"calendar", 2, 5, "start e speakers=4"},   {"calendar", 2, 2, "start e speakers=1"},
        {"calendar", 2, 12, "start e speakers=10"}, {"auto", 4, 5, "start e"},
    };
    for (const auto& c : cases) {
        AutomationActionResolver fresh(
            jobs, [] { return std::nullopt; }, clock);
        auto settings = autopilotSettings();
        FluidAudioSTTConfig stt;
        stt.speakersMode = c.mode;
        stt.speakersCount = c.count;
        setFluidAudioSTTConfig(settings.transcription, stt);
        const auto event = calendarEvent("e", at(9, 0), at(10, 0), c.participants);
        EXPECT_EQ(test::describe(fresh.resolve(
                      AutomationEvent(AutomationSourceID::calDAV,
                                      {AutomationEventKind::CalendarEventsRefreshed{{event}, settings}}))),
                  std::vector<std::string>{c.start})
            << c.mode << " " << c.count << " " << c.participants;
    }
}

TEST_F(ResolverTest, AWindowMatchNotifiesAndRecordsOnlyWhenNothingRecords) {
    WindowObserverMatch match;
    match.applicationName = "Zoom";
    match.windowTitle = "Daily";
    // The config decides between notifying alone and recording as well; the match stays the same
    // throughout.
    const auto matched = [&](WindowObserverConfig::ActionMode mode) {
        WindowObserverConfig config;
        config.actionMode = mode;
        return resolve(AutomationEventKind::WindowMatched{match, config, autopilotSettings()});
    };
    using Mode = WindowObserverConfig::ActionMode;
    EXPECT_EQ(matched(Mode::notify), std::vector<std::string>{"notify Zoom - Daily"});
    // The notification comes first and does not depend on whether the start goes through, as the
    // case with a manual recording below shows.
    EXPECT_EQ(matched(Mode::recordAndNotify),
              (std::vector<std::string>{"notify Zoom - Daily", "start window Zoom - Daily"}));
    manualRecording();
    EXPECT_EQ(matched(Mode::notify), std::vector<std::string>{"notify Zoom - Daily"});
    EXPECT_EQ(
        matched(Mode::recordAndNotify),
        (std::vector<std::string>{"notify Zoom - Daily",
                                  "skip Window Observer skipped Zoom - Daily: manual recording is active."}));
}

TEST(ResolverSchedule, NextWakeIsTheNearestEdgeWithinOneSecondAndTheBaseInterval) {
    const auto now = at(9, 0);
    // A poll of 600 s is longer than the distances to the edges below, so the base interval does
    // not hide them.
    const auto slow = autopilotSettings("meeting_url_or_multiparticipant", 600);
    using Sessions = std::optional<RecordingSession>;
    RecordingSession recording;
    recording.source = "calendar";
    recording.autoStopAt = now + 45s;
    struct Case {
        const char* name;
        std::vector<CalendarEvent> events;
        AppSettings settings;
        Sessions session;
        double wake;
    };
    // Wake times in seconds, with a lead of 30 and a grace of 60. A start in 100 s wakes at 100 -
    // 30 = 70, an end in 20 s at 20 + 60 = 80. A start in 30.3 s would give 0.3 and is raised to
    // 1, which avoids a rapid series of polls. Events the filter rejects add no edge, and the
    // session's stop is used as it stands, without a second grace.
    const std::vector<Case> cases = {
        {"nothing ahead", {}, slow, {}, 600},
        {"a start in 100 s", {calendarEvent("a", now + 100s, now + 1h)}, slow, {}, 70},
        {"an end in 20 s", {calendarEvent("a", now - 5min, now + 20s)}, slow, {}, 80},
        {"an edge 0.3 s away", {calendarEvent("a", now + 30300ms, now + 1h)}, slow, {}, 1},
        {"an event that does not qualify",
         {calendarEvent("a", now + 100s, now + 1h, 1, false)},
         slow,
         {},
         600},
        {"the scheduled stop", {}, slow, recording, 45},
        {"the default poll caps it", {calendarEvent("a", now + 100s, now + 1h)}, autopilotSettings(), {}, 30},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(AutomationActionResolver::nextWakeInterval(now, c.events, c.settings, c.session),
                         c.wake)
            << c.name;
    }
    // The stop 45 s away no longer counts, which leaves the base interval.
    recording.autoStopDisabled = true;
    EXPECT_DOUBLE_EQ(AutomationActionResolver::nextWakeInterval(now, {}, slow, recording), 600);
}

TEST(ResolverSchedule, BasePollIntervalIsClampedTo10Through1800) {
    // Zero and negative values are raised to 10 as well, so a bad setting cannot make the poll
    // spin.
    for (const auto& [poll, base] : std::vector<std::pair<std::int64_t, double>>{
             {0, 10}, {5, 10}, {-30, 10}, {600, 600}, {4000, 1800}}) {
        EXPECT_DOUBLE_EQ(AutomationActionResolver::basePollInterval(autopilotSettings("all", poll)), base)
            << poll;
    }
}

TEST(ResolverSchedule, TheBusyJobIsTheLatestUpdatedUnfinishedNonCalendarOne) {
    // The calendar and failed jobs have the latest update, 09:30, but are passed over. Two jobs
    // then tie at 09:10, and the one created later, at 08:30, is chosen.
    const std::vector<Job> jobs = {
        job("older", "manual", "transcribing", "transcribing_mic", at(9, 0), at(8, 0)),
        job("calendar", "calendar", "summarizing", "summarizing", at(9, 30), at(8, 0)),
        job("done", "manual", "failed", "summarizing", at(9, 30), at(8, 0)),
        job("tieOld", "window_observer", "recorded", "recorded", at(9, 10), at(8, 0)),
        job("tieNew", "manual", "recorded", "recorded", at(9, 10), at(8, 30)),
    };
    EXPECT_EQ(AutomationActionResolver::nonCalendarActiveJob(jobs)->id, "tieNew");
    // With just the calendar job and the failed one left, nothing blocks a start and the result is
    // empty.
    EXPECT_FALSE(AutomationActionResolver::nonCalendarActiveJob({jobs[1], jobs[2]}));
}

}  // namespace
}  // namespace corvane
