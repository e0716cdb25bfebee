// The running application with its autopilot against a real Radicale: a meeting under way is
// recorded from the start-up poll and stopped on its own once its grace period is
// over, in real time (about 15 s); and a meeting window on a private X server is announced. The
// recorder is the scripted one; everything else is the shell's own.
#include <date/date.h>
#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/AppShellFixture.hpp"
#include "automation/CalendarAutopilotSettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/ChildProcess.hpp"
#include "support/QtApplication.hpp"
#include "support/RadicaleServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/XServer.hpp"

namespace corvane {
namespace {

using namespace std::chrono;

// The initializer runs before main, so the Qt environment is registered before any test starts.
// GoogleTest takes ownership of the pointer, which is why nothing here deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Formats a time as an iCalendar UTC stamp. The floor to whole seconds matters because %S would
// otherwise print the clock's fraction: 09:05:07.8 on 1 January 2024 becomes 20240101T090507Z.
std::string icsTime(system_clock::time_point t) {
    return date::format("%Y%m%dT%H%M%SZ", date::floor<seconds>(t));
}

// The application as it launches, over a private home, with the scripted recorder.
class AutopilotInTheApplication : public ::testing::Test {
  protected:
    // Builds only the environment, not the application, so a test can still change the stored
    // settings and secrets before it calls launch().
    AutopilotInTheApplication() {
        AppEnvironment::Options options;
        options.homeDirectory = home.path();
        options.loggingService = std::make_shared<LoggingService>(home.path() / "corvane" / "logs");
        options.keychainStore = std::make_shared<InMemorySecretStore>();
        options.summarizationService =
            test::makeSummarizationService(std::make_shared<test::SummaryProviderDouble::Behaviour>());
        environment = std::make_unique<AppEnvironment>(options);
    }
    // The delegate is null when a test ends before launch(). Otherwise quitting comes first, then
    // the waits for background tasks and pipeline jobs, all while the members they use still
    // exist.
    ~AutopilotInTheApplication() override {
        if (!delegate) return;
        delegate->quit();
        delegate->waitForBackgroundTasks();
        delegate->pipelineOrchestrator()->waitForActiveJobs();
    }

    AppSettings storedSettings() {
        return environment->appSettingsStore()->load(*environment->loggingService());
    }

    // Starts the application on what the stores hold at that moment, so settings and secrets have
    // to be saved first.
    void launch() {
        AppDelegate::Options delegateOptions;
        delegateOptions.terminate = [] {};
        delegateOptions.services.deliver = [](const std::string&, const std::string&) {};
        delegateOptions.openFolder = [](const std::filesystem::path&) {};
        delegateOptions.listenOnBuses = false;
        // The lambda holds its own shared pointer to the event log, so every recorder it makes
        // writes to the same log.
        delegateOptions.services.recording.recorderFactory = [events =
                                                                  recorderEvents](const MeetingPaths& paths) {
            return std::make_shared<test::FakeRecorder>(paths, events);
        };
        delegate = std::make_unique<AppDelegate>(*environment, delegateOptions);
        delegate->applicationDidFinishLaunching();
    }

    // Members are destroyed in reverse order: the delegate goes before the environment it was
    // given by reference, and the home directory goes last.
    test::TempDir home;
    std::unique_ptr<AppEnvironment> environment;
    std::shared_ptr<test::EventLog> recorderEvents = std::make_shared<test::EventLog>();
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AutopilotInTheApplication, RecordsAndStopsAMeetingFromTheCalendarOnTime) {
    test::RadicaleServer radicale;
    // Under way for 50 s of its minute (calendar events last a minute at least).
    const auto start = date::floor<seconds>(system_clock::now()) - seconds(50);
    // Launched at 10:00:50, the meeting runs from 10:00:00 to 10:01:00; with the 2 s grace set
    // below, the stop is due at 10:01:02, about 12 s away. Whole seconds let the calendar text
    // carry these times exactly, which the equality check on autoStopAt needs.
    const auto end = start + seconds(60);
    test::putWorkCalendar(radicale,
                          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//corvane tests//EN\r\n"
                          "BEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" +
                              icsTime(start) + "\r\nDTEND:" + icsTime(end) +
                              "\r\nSUMMARY:Standup\r\nATTENDEE:mailto:a@example.com\r\n"
                              "ATTENDEE:mailto:b@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // A fatal assertion inside a helper only leaves that helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());

    AppSettings settings = storedSettings();
    test::enableCalendarAutopilot(settings, radicale.url("/dav/calendars/alice/work/"), "caldav",
                                  [](AutopilotSettings& autopilot) { autopilot.stopGraceSec = 2; });
    environment->appSettingsStore()->save(settings);
    // The secret's name must match the "caldav" given to enableCalendarAutopilot above.
    environment->keychainStore()->save("caldav", "any");
    launch();

    const auto adapter = delegate->recordingAdapter();
    std::optional<RecordingSession> recorded;
    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            // Keeps a copy, because the adapter has no current session after the stop and the job
            // id is still needed then.
            if (const auto session = adapter->currentSession()) recorded = session;
            return recorded.has_value();
        },
        20s));
    EXPECT_EQ(recorded->source, "calendar");
    EXPECT_EQ(recorded->title, "Standup");
    EXPECT_EQ(recorded->autoStopAt, end + seconds(2));

    ASSERT_TRUE(test::waitWithEvents([&] { return !adapter->currentSession().has_value(); }, 40s));
    // The wait above would also accept a recording that stopped too early; this lower bound rules
    // that out.
    EXPECT_GE(system_clock::now(), end + seconds(2));
    const auto job = environment->jobRepository()->get(recorded->jobId);
    ASSERT_TRUE(job);
    // The job may have reached any later stage by now, so only "recording" is excluded.
    EXPECT_NE(job->status, "recording");
}

TEST_F(AutopilotInTheApplication, AMatchedMeetingWindowIsAnnouncedInTheNotificationList) {
    test::XServer server;
    // Set before launch(), so that the application looks at the private X server.
    test::ScopedEnvironment display({{"DISPLAY", server.display()}});
    test::XTestClient client(server.display());
    client.activate(client.create({.windowClass = "zoom", .netName = "Weekly sync", .pid = 7001}));

    AppSettings settings = storedSettings();
    WindowObserverConfig config;
    config.enabled = true;
    config.actionMode = WindowObserverConfig::ActionMode::notify;
    // One second each for polling and for a stable match keeps the announcement well within the 20
    // s wait.
    config.stableMatchSec = 1;
    config.pollIntervalSec = 1;
    config.rules = {WindowObserverRule{.id = "meetings", .name = "Meetings", .applicationPattern = "zoom"}};
    setWindowObserverSettings(settings.automation, config);
    environment->appSettingsStore()->save(settings);
    launch();

    // Searches the whole list, since other notifications may be there too. The expected body joins
    // the window's class and its title, not the rule's name.
    const auto announced = [&] {
        for (const auto& item : environment->inAppNotificationStore()->notifications())
            if (item.title == "Corvane" && item.body == "Window matched: zoom - Weekly sync") return true;
        return false;
    };
    ASSERT_TRUE(test::waitWithEvents(announced, 20s));
    // With the notify action a match is only announced, so no recording may have started.
    EXPECT_FALSE(delegate->recordingAdapter()->currentSession());
}

}  // namespace
}  // namespace corvane
