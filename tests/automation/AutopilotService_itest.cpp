// The autopilot end to end: a real Radicale holding a meeting, the autopilot service with the
// real calendar service, engine and recording adapter (a scripted recorder), and a manual clock
// that the source's sleeps move forward one poll at a time.
#include <date/tz.h>
#include <gtest/gtest.h>

#include <condition_variable>

#include "automation/AutopilotService.hpp"
#include "automation/CalendarAutopilotSettings.hpp"
#include "calendar/AutopilotRecordingMetadata.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/common/FileSystem.hpp"
#include "pipeline/MeetingFacts.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "pipeline/RecordingControl.hpp"
#include "recording/RecordingAdapter.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeTime.hpp"
#include "support/RadicaleServer.hpp"

namespace corvane {
namespace {
using namespace std::chrono;

const system_clock::time_point kStart =
    system_clock::time_point((date::sys_days(date::year{2030} / 6 / 3) + hours(10)).time_since_epoch());

// The source's sleep: it waits until the test lets it pass, then moves the clock on by the time
// asked for, so the test runs one poll at a time and knows when a poll is over.
class SteppedSleep {
  public:
    explicit SteppedSleep(std::shared_ptr<test::ManualClock> clock) : clock_(std::move(clock)) {}

    bool sleep(std::uint64_t nanoseconds, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        const std::uint64_t mine = ++sleeps_;
        asked_ = nanoseconds;
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return releases_ >= mine; });
        if (stop.stop_requested()) return false;
        clock_->advance(std::chrono::nanoseconds(nanoseconds));
        return true;
    }
    // The seconds the sleeping poll asked for, once a poll sleeps that was not released yet.
    std::optional<double> awaitSleep() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, seconds(20), [&] { return sleeps_ > releases_; })) return std::nullopt;
        return static_cast<double>(asked_) / 1e9;
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++releases_;
        changed_.notify_all();
    }

  private:
    std::shared_ptr<test::ManualClock> clock_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::uint64_t asked_ = 0;
    std::uint64_t sleeps_ = 0;
    std::uint64_t releases_ = 0;
};

class AutopilotEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // One minute after the clock's start, for one minute, with a meeting link.
        prepare("DTSTART:20300603T100100Z\r\nDTEND:20300603T100200Z\r\nSUMMARY:Weekly sync\r\n");
    }

    // The autopilot over a calendar holding one meeting (`times`: its DTSTART, DTEND and SUMMARY
    // lines), for a user in `zone` (this computer's when none).
    void prepare(const std::string& times, CalDAVCalendarService::ZoneProvider zone = {}) {
        test::putWorkCalendar(radicale,
                              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//corvane tests//EN\r\n"
                              "BEGIN:VEVENT\r\nUID:weekly-sync\r\nDTSTAMP:20300101T000000Z\r\n" +
                                  times +
                                  "URL:https://meet.example.com/sync\r\n"
                                  "END:VEVENT\r\nEND:VCALENDAR\r\n");
        ASSERT_FALSE(HasFatalFailure());

        AppSettings value = test::summarySettings();
        test::enableCalendarAutopilot(value, radicale.url("/dav/calendars/alice/work/"), "caldav",
                                      [](AutopilotSettings& autopilot) { autopilot.muteMicrophone = true; });
        pipeline.settings->save(value);
        keychain->save("caldav", "any");

        RecordingAdapter::Options options;
        options.recorderFactory = [this](const MeetingPaths& paths) {
            return std::make_shared<test::FakeRecorder>(paths, recorderEvents);
        };
        options.clock = clock;
        adapter = std::make_shared<RecordingAdapter>(
            pipeline.storage, pipeline.settings, pipeline.jobs, pipeline.log, [](AppState) {}, nullptr,
            options);
        auto finalization = std::make_shared<FinalizationService>(
            pipeline.storage, pipeline.jobs, pipeline.log, [](AppState) {}, FinalizationService::Options{});
        orchestrator = std::make_shared<PipelineOrchestrator>(
            pipeline.jobs, pipeline.settings, std::make_shared<TranscriptionService>(),
            std::make_shared<TranscriptMergeService>(), pipeline.summarization, finalization, pipeline.log,
            [](AppState) {}, [](const std::string&, const std::string&, const std::string&) {});

        AutopilotService::Dependencies dependencies;
        dependencies.calendarService = std::make_shared<CalDAVCalendarService>(
            nullptr, std::make_shared<CalendarFetchCoordinator>(clock), std::move(zone));
        dependencies.appSettingsStore = pipeline.settings;
        dependencies.keychainStore = keychain;
        dependencies.jobRepository = pipeline.jobs;
        dependencies.recordingControl = std::make_shared<RecordingControl>(adapter, orchestrator);
        dependencies.loggingService = pipeline.log;
        dependencies.sleep = [this](std::uint64_t nanoseconds, std::stop_token stop) {
            return steps.sleep(nanoseconds, stop);
        };
        dependencies.clock = clock;
        // The calendar source alone, so that its sleeps are the only ones.
        service = std::make_unique<AutopilotService>(std::move(dependencies), AutomationSourceRegistry({}));
    }

    void TearDown() override {
        if (service) service->stop();
        orchestrator->waitForActiveJobs();
    }

    // Lets the sleeping poll end and waits until the next one sleeps; the clock's time then.
    system_clock::time_point nextPoll() {
        steps.release();
        EXPECT_TRUE(steps.awaitSleep().has_value());
        return clock->now();
    }

    void breakTheCalendarsAddress() {
        auto value = pipeline.settings->load(*pipeline.log);
        auto calDAV = calDAVSettings(value.automation);
        calDAV.config.url = "http://127.0.0.1:1/dav/calendars/alice/work/";
        setCalDAVSettings(value.automation, calDAV);
        pipeline.settings->save(value);
    }

    test::RadicaleServer radicale;
    test::PipelineHarness pipeline;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(kStart);
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<test::EventLog> recorderEvents = std::make_shared<test::EventLog>();
    std::shared_ptr<RecordingAdapter> adapter;
    std::shared_ptr<PipelineOrchestrator> orchestrator;
    SteppedSleep steps{clock};
    std::unique_ptr<AutopilotService> service;
};

TEST_F(AutopilotEndToEnd, RecordsTheMeetingFromItsLeadTimeUntilItsGracePeriodEnds) {
    service->start();
    // 10:00:00: the meeting is a minute away, 30 s more than the lead.
    ASSERT_EQ(steps.awaitSleep(), 30.0);
    EXPECT_FALSE(adapter->currentSession());

    // 10:00:30: within the lead, the recording starts.
    EXPECT_EQ(nextPoll(), kStart + seconds(30));
    ASSERT_TRUE(test::waitUntil([&] { return adapter->currentSession().has_value(); }));
    const RecordingSession session = *adapter->currentSession();
    EXPECT_EQ(session.source, "calendar");
    EXPECT_EQ(session.title, "Weekly sync");
    EXPECT_TRUE(session.microphonePaused);
    EXPECT_EQ(session.autoStopAt, kStart + minutes(3));  // the end plus the 60 s grace
    const auto metadata =
        readFileIfExists(session.paths.folderURL / std::string(MeetingFacts::autopilotMetadataFileName))
            .value_or("");
    EXPECT_NE(metadata.find("\"calendarEventUID\":\"weekly-sync-20300603T100100Z\""), std::string::npos)
        << metadata;

    // Until 10:03:00 it keeps recording; then it stops and goes to the pipeline.
    while (clock->now() < kStart + minutes(3) - seconds(30)) {
        nextPoll();
        EXPECT_TRUE(adapter->currentSession().has_value())
            << "stopped early at poll " << clock->now().time_since_epoch().count();
    }
    nextPoll();
    ASSERT_TRUE(test::waitUntil([&] { return !adapter->currentSession().has_value(); }));
    // The session ends before the stop has handed its job to the pipeline, so the pipeline may
    // have nothing to wait for yet.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto stopped = pipeline.jobs->get(session.jobId);
            return stopped && stopped->isTerminal();
        },
        60s));
    const auto job = pipeline.jobs->get(session.jobId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->source, "calendar");
    EXPECT_TRUE(job->isTerminal()) << job->status << "/" << job->stage;
    EXPECT_NE(job->status, "failed") << job->stage;
}

// A user in Denver at six in the evening with a meeting written without a zone 80 minutes ahead:
// the server reads its time as UTC, hours before the range asked for, yet the autopilot records it.
class AutopilotWestOfUTC : public AutopilotEndToEnd {
  protected:
    void SetUp() override {
        clock->set(denver->to_sys(date::local_days(date::year{2030} / 1 / 15) + 18h));
        prepare("DTSTART:20300115T192000\r\nDTEND:20300115T200000\r\nSUMMARY:Retro\r\n",
                [zone = denver] { return zone; });
    }
    const date::time_zone* denver = date::locate_zone("America/Denver");
};

TEST_F(AutopilotWestOfUTC, RecordsAFloatingMeetingInTheUsersEvening) {
    const auto meeting = denver->to_sys(date::local_days(date::year{2030} / 1 / 15) + 19h + 20min);
    service->start();
    ASSERT_TRUE(steps.awaitSleep());
    // Nothing records before the meeting's 30 s lead; the poll at the lead starts the recording.
    while (clock->now() < meeting - 30s) {
        EXPECT_FALSE(adapter->currentSession()) << "recording at " << date::format("%FT%TZ", clock->now());
        nextPoll();
    }
    EXPECT_LT(clock->now(), meeting);
    ASSERT_TRUE(test::waitUntil([&] { return adapter->currentSession().has_value(); }));
    EXPECT_EQ(adapter->currentSession()->title, "Retro");
    EXPECT_EQ(adapter->currentSession()->autoStopAt, meeting + 40min + 60s);
}

// The calendar becomes unreachable during the meeting: the recording still ends on time.
TEST_F(AutopilotEndToEnd, StopsOnTimeWhenTheCalendarCannotBeRead) {
    service->start();
    ASSERT_TRUE(steps.awaitSleep());
    nextPoll();
    ASSERT_TRUE(test::waitUntil([&] { return adapter->currentSession().has_value(); }));

    breakTheCalendarsAddress();
    while (clock->now() < kStart + minutes(3)) nextPoll();
    ASSERT_TRUE(test::waitUntil([&] { return !adapter->currentSession().has_value(); }));
    EXPECT_FALSE(pipeline.jobs->load().empty());
}

}  // namespace
}  // namespace corvane
