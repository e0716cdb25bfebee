// The dashboard's calendar actions against a real CalDAV server (Radicale on 127.0.0.1), and
// against a scripted loopback server for the refusals Radicale will not give: the setup
// messages, the connection check, the discovery and choice of a calendar, and today's schedule
// with its spacing and its pause, on a monotonic clock moved by hand.
#include <date/date.h>
#include <gtest/gtest.h>

#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "support/LoopbackHTTPServer.hpp"
#include "support/RadicaleServer.hpp"
#include "support/ScopedEnvironment.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using namespace std::chrono;
using test::waitUntil;

// Counts what reaches the network.
class CountingTransport final : public HTTPTransport {
  public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        ++requests;
        return inner_.send(request, stop);
    }
    std::atomic<int> requests = 0;

  private:
    CurlHTTPTransport inner_;
};

std::string stamp(system_clock::time_point time) {
    return date::format("%Y%m%dT%H%M%SZ", date::floor<seconds>(time));
}

std::string event(const std::string& uid, system_clock::time_point start) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//corvane tests//EN\r\nBEGIN:VEVENT\r\n"
           "DTSTAMP:20240101T000000Z\r\nUID:" +
           uid + "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start + minutes(30)) +
           "\r\nSUMMARY:" + uid + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Noon of a fixed day, so the day's window is the same wherever the test runs.
const system_clock::time_point kNoon = date::sys_days(date::year{2024} / 3 / 5) + hours(12);

AppSettings calendarSettings(const std::string& url, bool enabled = true) {
    AppSettings settings = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.enabled = enabled;
    calDAV.config.url = url;
    calDAV.config.username = "alice";
    calDAV.name = "work";
    calDAV.passwordKeychainRef = "caldav-ref";
    setCalDAVSettings(settings.automation, calDAV);
    return settings;
}

class DashboardCalendarActions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work", "home"}));
        ASSERT_EQ(radicale.request("PUT", "/dav/calendars/alice/work/review.ics",
                                   event("review", kNoon + hours(2))),
                  201);
        ASSERT_EQ(radicale.request("PUT", "/dav/calendars/alice/work/soon.ics",
                                   event("soon", system_clock::now() + hours(2))),
                  201);
        rig.clock->set(kNoon);
        rig.keychain->save("caldav-ref", "stored pw");
    }
    std::unique_ptr<DashboardViewModel> makeModel(const AppSettings& stored) {
        rig.settings->save(stored);
        auto d = rig.dependencies();
        d.calendarService = std::make_shared<CalDAVCalendarService>(
            transport, std::make_shared<CalendarFetchCoordinator>(rig.clock));
        auto model = std::make_unique<test::RigViewModel>(rig, d);
        refresh(*model);
        return model;
    }
    void refresh(DashboardViewModel& model) {
        auto done = model.refresh();
        ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 20000));
    }
    void edit(DashboardViewModel& model, const std::function<void(SettingsWorkingCopy&)>& change) {
        SettingsWorkingCopy copy = model.settings().settingsCopy();
        change(copy);
        model.settings().setSettingsCopy(copy);
    }
    void advance(seconds by) {
        rig.advanceMonotonic(by);
        rig.clock->advance(by);
    }
    std::string log() {
        test::settle(100);
        return readFileIfExists(rig.logger->logsDirectoryURL() / LoggingService::logFileName).value_or("");
    }
    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    test::RadicaleServer radicale;
    test::DashboardRig rig;
    std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();
};

TEST_F(DashboardCalendarActions, SetupMessagesDiscoveryCheckAndChoiceOfACalendar) {
    AppSettings stored = calendarSettings(radicale.url("/dav"), false);
    auto calDAV = calDAVSettings(stored.automation);
    calDAV.name = "";
    setCalDAVSettings(stored.automation, calDAV);
    auto model = makeModel(stored);
    EXPECT_FALSE(model->settings().calendarSetupMessage()) << "CalDAV is off";

    edit(*model, [](auto& c) {
        c.calDAVEnabled = true;
        c.caldavURL = "   ";
    });
    EXPECT_EQ(model->settings().calendarSetupMessage(), "Enter CalDAV URL, username, and password first.");
    edit(*model, [&](auto& c) {
        c.caldavURL = radicale.url("/dav");
        c.caldavPassword = "";
    });
    model->loadCalendars();
    EXPECT_EQ(test::calendarStatusText(*model), "Enter CalDAV URL, username, and password first.");
    EXPECT_TRUE(test::calendarStatusIsError(*model));
    EXPECT_EQ(transport->requests.load(), 0) << "no server is asked";

    edit(*model, [](auto& c) {
        c.caldavPassword = "typed pw";
        c.calDAVCalendarID = "gone";
    });
    EXPECT_EQ(model->settings().calendarSetupMessage(), "Check CalDAV connection before saving.");
    model->saveSettings();
    EXPECT_EQ(test::statusText(*model), "Check CalDAV connection before saving.");
    model->loadCalendars();
    ASSERT_TRUE(waitUntil([&] { return !model->settings().calendarCheck().isLoading; }, 20000));
    EXPECT_EQ(test::statusText(*model), std::nullopt) << "the refusal's cause is mended";
    EXPECT_EQ(test::calendarStatusText(*model), "Found calendars: 2. Select one below.");
    EXPECT_EQ(model->settings().calendarCheck().calendars.size(), 2u);
    EXPECT_EQ(model->settings().settingsCopy().calDAVCalendarID, "")
        << "a calendar the server does not list is dropped";
    EXPECT_TRUE(model->settings().calendarConnectionVerified());
    EXPECT_EQ(model->settings().calendarSetupMessage(), "Select a calendar before saving.");

    const auto work =
        std::ranges::find(model->settings().calendarCheck().calendars, "work", &CalendarInfo::id);
    ASSERT_NE(work, model->settings().calendarCheck().calendars.end());
    model->settings().selectCalendar(*work);
    EXPECT_EQ(test::calendarStatusText(*model), "Calendar ID selected: work");
    EXPECT_FALSE(model->settings().calendarSetupMessage());

    model->testCalendarSettings();
    ASSERT_TRUE(waitUntil([&] { return !model->settings().calendarCheck().isTesting; }, 20000));
    EXPECT_EQ(test::calendarStatusText(*model),
              "Calendar settings are valid. Events in the next 24 hours: 1.");
    EXPECT_FALSE(test::calendarStatusIsError(*model));

    edit(*model, [](auto& c) { c.caldavUsername = "bob"; });
    EXPECT_FALSE(model->settings().calendarConnectionVerified()) << "another account is not the one checked";
    EXPECT_EQ(model->settings().calendarSetupMessage(), "Check CalDAV connection before saving.");

    edit(*model, [](auto& c) { c.caldavURL = "http://127.0.0.1:1/dav"; });
    model->loadCalendars();
    ASSERT_TRUE(waitUntil([&] { return !model->settings().calendarCheck().isLoading; }, 20000));
    EXPECT_TRUE(test::calendarStatusIsError(*model));
    EXPECT_TRUE(model->settings().calendarCheck().calendars.empty());
    EXPECT_FALSE(model->settings().calendarCheck().verifiedSignature);
    EXPECT_NE(log().find("Failed to load CalDAV calendars: "), std::string::npos);
}

TEST_F(DashboardCalendarActions, AMaskedPasswordUsesTheStoredOne) {
    test::LoopbackHTTPServer server;
    server.setHandler([](const test::LoopbackHTTPServer::Request&) {
        return test::LoopbackHTTPServer::Reply::text(401, "no");
    });
    auto model = makeModel(calendarSettings(server.url("/dav"), false));
    edit(*model, [&](auto& c) { c.caldavPassword = "\u2022\u2022 anything"; });
    const std::size_t before = server.requestCount();
    model->testCalendarSettings();
    ASSERT_TRUE(waitUntil([&] { return !model->settings().calendarCheck().isTesting; }, 20000));
    ASSERT_GT(server.requestCount(), before);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Basic YWxpY2U6c3RvcmVkIHB3")
        << "alice:stored pw";
    EXPECT_EQ(test::calendarStatusText(*model), "The server refused the user name or password (HTTP 401).");
}

TEST_F(DashboardCalendarActions, TodaysScheduleLoadsAtMostOnceAMinuteOnTheMonotonicClock) {
    auto model = makeModel(calendarSettings(radicale.url("/dav")));
    ASSERT_EQ(model->schedule().todayAutopilotEvents().size(), 1u);
    EXPECT_EQ(model->schedule().todayAutopilotEvents().front().title, "review");
    EXPECT_FALSE(model->schedule().calendarScheduleError());
    const int afterFirst = transport->requests.load();
    ASSERT_GT(afterFirst, 0);

    advance(seconds(59));
    refresh(*model);
    EXPECT_EQ(transport->requests.load(), afterFirst) << "59 seconds later";
    advance(seconds(1));
    refresh(*model);
    const int afterSecond = transport->requests.load();
    EXPECT_GT(afterSecond, afterFirst) << "60 seconds later";

    // The wall clock jumps an hour ahead ten seconds later: only ten seconds have passed.
    rig.clock->advance(hours(1));
    rig.advanceMonotonic(seconds(10));
    refresh(*model);
    EXPECT_EQ(transport->requests.load(), afterSecond);
    EXPECT_EQ(model->schedule().todayAutopilotEvents().size(), 1u);
}

TEST_F(DashboardCalendarActions, AnErrorThatRetryingCannotCurePausesLoadingForFifteenMinutes) {
    test::LoopbackHTTPServer server;
    std::atomic<int> status = 401;
    server.setHandler([&](const test::LoopbackHTTPServer::Request&) {
        return test::LoopbackHTTPServer::Reply::text(status.load(), "no");
    });
    const std::string pauseLine =
        "Failed to load today's calendar schedule: The server refused the user name or password (HTTP 401). "
        "Pausing dashboard calendar refresh for 15 minutes.";
    auto model = makeModel(calendarSettings(server.url("/dav")));
    EXPECT_EQ(model->schedule().calendarScheduleError(),
              "The server refused the user name or password (HTTP 401).");
    const std::size_t first = server.requestCount();
    ASSERT_GT(first, 0u);
    EXPECT_EQ(occurrences(log(), pauseLine), 1u);

    advance(seconds(60));
    refresh(*model);
    EXPECT_EQ(server.requestCount(), first) << "paused";
    EXPECT_EQ(model->schedule().calendarScheduleError(),
              "The server refused the user name or password (HTTP 401).");
    advance(seconds(840));
    refresh(*model);
    const std::size_t resumed = server.requestCount();
    EXPECT_GT(resumed, first) << "900 seconds after the error";
    EXPECT_EQ(occurrences(log(), pauseLine), 1u) << "the same error is logged once";

    rig.keychain->save("caldav-ref", "corrected pw");
    advance(seconds(60));
    refresh(*model);
    EXPECT_GT(server.requestCount(), resumed) << "other settings end the pause";

    status = 500;
    const std::size_t beforeServerError = server.requestCount();
    model->schedule().clearCalendarScheduleBackoff();
    advance(seconds(60));
    refresh(*model);
    advance(seconds(60));
    refresh(*model);
    EXPECT_GE(server.requestCount(), beforeServerError + 2) << "a server error pauses nothing";
    EXPECT_EQ(model->schedule().calendarScheduleError(), "CalDAV request failed with HTTP 500.");

    rig.settings->save(calendarSettings(server.url("/dav"), false));
    advance(seconds(60));
    refresh(*model);
    EXPECT_TRUE(model->schedule().todayAutopilotEvents().empty());
    EXPECT_FALSE(model->schedule().calendarScheduleError()) << "CalDAV switched off";
}

TEST_F(DashboardCalendarActions,
       AFailedTransferIsToldInTheInterfaceLanguageAndLoggedInEnglishWithTheLibrarysWords) {
    auto model = makeModel(calendarSettings(radicale.url("/dav"), false));
    edit(*model, [](auto& c) {
        c.calDAVEnabled = true;
        c.caldavURL = "http://127.0.0.1:1/dav";
        c.caldavPassword = "typed pw";
        c.calDAVCalendarID = "work";
    });
    test::ScopedEnvironment language{{{"LANGUAGE", "ru"}}};
    model->testCalendarSettings();
    ASSERT_TRUE(waitUntil([&] { return !model->settings().calendarCheck().isTesting; }, 20000));
    EXPECT_EQ(test::calendarStatusText(*model), "Не удалось подключиться к серверу.");
    EXPECT_TRUE(test::calendarStatusIsError(*model));
    model->loadCalendars();
    ASSERT_TRUE(waitUntil([&] { return !model->settings().calendarCheck().isLoading; }, 20000));
    EXPECT_EQ(test::calendarStatusText(*model), "Не удалось подключиться к серверу.");

    const std::string logged = log();
    for (const std::string lead : {"CalDAV settings check failed: ", "Failed to load CalDAV calendars: "}) {
        const auto at = logged.find(lead);
        ASSERT_NE(at, std::string::npos) << lead;
        const std::string line = logged.substr(at, logged.find('\n', at) - at);
        EXPECT_TRUE(line.starts_with(lead + "Could not connect to the server. (")) << line;
        EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << "the library's own text: " << line;
    }
}

TEST_F(DashboardCalendarActions, TodaysScheduleTellsAFailedTransferInTheInterfaceLanguageAlsoWhenRepeated) {
    // The autopilot's five-minute checks keep a failure that long, so the next minute's load
    // gets the cache's repeat of it rather than a new attempt.
    AppSettings stored = calendarSettings("http://127.0.0.1:1/dav");
    auto autopilot = calendarAutopilotSettings(stored.automation);
    autopilot.enabled = true;
    autopilot.pollIntervalSec = 300;
    setCalendarAutopilotSettings(stored.automation, autopilot);
    test::ScopedEnvironment language{{{"LANGUAGE", "ru"}}};
    auto model = makeModel(stored);
    const int attempts = transport->requests.load();
    ASSERT_GT(attempts, 0);
    EXPECT_EQ(model->schedule().calendarScheduleError(), "Не удалось подключиться к серверу.");

    advance(seconds(60));
    refresh(*model);
    EXPECT_EQ(transport->requests.load(), attempts) << "a repeat, not a new attempt";
    EXPECT_EQ(model->schedule().calendarScheduleError(), "Не удалось подключиться к серверу.");

    const std::string lead = "Failed to load today's calendar schedule: ";
    const std::string logged = log();
    EXPECT_EQ(occurrences(logged, lead), 1u) << "the repeat is not logged again";
    const auto at = logged.find(lead);
    ASSERT_NE(at, std::string::npos);
    const std::string line = logged.substr(at, logged.find('\n', at) - at);
    EXPECT_TRUE(line.starts_with(lead + "Could not connect to the server. (")) << line;
    EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << "the library's own text: " << line;
}

// Radicale as it comes, its principal's address typed with a calendar ID the account lacks:
// today's schedule and the log say that the account has no calendars, as the local API does.
TEST_F(DashboardCalendarActions, AnEmptyAccountReadsTheSameOnTheDashboardAndInTheLog) {
    test::RadicaleServer ownLayout(test::RadicaleServer::Rights::ownerOnly);
    test::ScopedEnvironment language{{{"LANGUAGE", "en"}}};
    auto model = makeModel(calendarSettings(ownLayout.url("/alice/")));
    const std::string text =
        "No calendar with the ID \"work\" was found. No CalDAV calendars were found for this account.";
    EXPECT_EQ(model->schedule().calendarScheduleError(), text);
    EXPECT_EQ(occurrences(log(), "Failed to load today's calendar schedule: " + text +
                                     " Pausing dashboard calendar refresh for 15 minutes."),
              1u);
}

TEST_F(DashboardCalendarActions, AMissingPasswordIsNotConfigured) {
    rig.keychain->remove("caldav-ref");
    auto model = makeModel(calendarSettings(radicale.url("/dav")));
    EXPECT_EQ(model->schedule().calendarScheduleError(),
              "The CalDAV password is missing. Enter it in Settings › Calendar.");
    EXPECT_EQ(transport->requests.load(), 0);
}

}  // namespace
}  // namespace corvane
