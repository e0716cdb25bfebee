// The calendar routes of the local API against a CalDAV server that misbehaves on loopback.
#include <date/tz.h>
#include <gtest/gtest.h>

#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "localapi/LocalAPICalendarRoutes.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "support/FakeTime.hpp"
#include "support/LoopbackHTTPServer.hpp"
#include "support/RadicaleServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/ShortDeadlineTransport.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using namespace std::chrono;
using Server = test::LoopbackHTTPServer;
using localapi::LocalAPICalendarRoutes;
using localapi::LocalAPIHandlers;

constexpr const char* kKey = "calendar-key";
constexpr std::uint16_t kPort = 47823;

struct Answer {
    int status = 0;
    nlohmann::json body;
};

class CalendarRoutes : private test::LocalAPIRig {
  public:
    // `clock`: the user's now; this computer's by default.
    explicit CalendarRoutes(const std::string& calendarURL,
                            std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : routes(*handlers,
                 std::make_shared<CalDAVCalendarService>(std::make_shared<test::ShortDeadlineTransport>(),
                                                         std::make_shared<CalendarFetchCoordinator>()),
                 std::move(clock)) {
        AppSettings settings = AppSettings::defaultSettings();
        auto api = localHTTPAPISettings(settings.automation);
        api.apiKeyKeychainRef = "local-api-key";
        setLocalHTTPAPISettings(settings.automation, api);
        CalDAVAutomationSettings caldav;
        caldav.enabled = true;
        caldav.name = "work";
        caldav.config = {calendarURL, "alice", ""};
        caldav.passwordKeychainRef = "caldav-password";
        setCalDAVSettings(settings.automation, caldav);
        settingsStore->save(settings);
        keychain->save("local-api-key", kKey);
        keychain->save("caldav-password", "pw");
        handlers->addRoute({"GET", "/calendar/today", false, [this](const localapi::HTTPRequest& r) {
                                return routes.handleCalendarToday(r);
                            }});
        handlers->addRoute({"POST", "/calendar/sync", false,
                            [this](const localapi::HTTPRequest& r) { return routes.handleCalendarSync(r); }});
    }

    Answer call(const std::string& method, const std::string& path) {
        localapi::HTTPRequest request;
        request.method = method;
        request.path = path;
        request.headers = {{"host", "127.0.0.1:" + std::to_string(kPort)}, {"x-api-key", kKey}};
        request.localPort = kPort;
        const auto response = handlers->handle(request);
        return {response.statusCode, nlohmann::json::parse(response.body)};
    }

  private:
    std::shared_ptr<LocalAPIHandlers> handlers =
        std::make_shared<LocalAPIHandlers>(settingsStore, keychain, logging);
    // Its own cache, so nothing one case fetched answers another.
    LocalAPICalendarRoutes routes;
};

std::string eventNow(const std::string& uid, const std::string& title) {
    const auto start = floor<minutes>(system_clock::now());
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + formatTimeUTC(start, "%Y%m%dT%H%M%SZ") +
           "\r\nDTEND:" + formatTimeUTC(start + 10min, "%Y%m%dT%H%M%SZ") + "\r\nSUMMARY:" + title +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string multistatus(const std::vector<std::string>& calendars) {
    std::string body = R"(<d:multistatus xmlns:d="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)";
    for (const auto& calendar : calendars)
        body += "<d:response><C:calendar-data>" + calendar + "</C:calendar-data></d:response>";
    return body + "</d:multistatus>";
}

// The dashboard's text for each cause, in English.
TEST(CalendarRoutesAgainstAHostileServer, FailuresAnswerWithTheTextTheDashboardShows) {
    struct Case {
        const char* name;
        Server::Reply reply;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"server error", Server::Reply::text(500, "oops"), "CalDAV request failed with HTTP 500."},
        {"refusal", Server::Reply::text(401, "no"),
         "The server refused the user name or password (HTTP 401)."},
        {"not XML", Server::Reply::text(207, "<d:multistatus"), "CalDAV response could not be parsed."},
        {"bytes dripped for ever", Server::Reply::trickle(207, multistatus({}), 1s),
         "The server did not answer in time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.setHandler([&](const Server::Request&) { return c.reply; });
        CalendarRoutes api(server.url("/dav"));
        const auto started = steady_clock::now();
        for (const auto& [method, path] : {std::pair{"GET", "/calendar/today"}, {"POST", "/calendar/sync"}}) {
            const auto answer = api.call(method, path);
            EXPECT_EQ(answer.status, 500) << path;
            EXPECT_EQ(answer.body["error"]["code"], "internal_error") << path;
            EXPECT_EQ(answer.body["error"]["message"], c.message) << path;
        }
        // The second route got the same failure from the cache without waiting again.
        EXPECT_EQ(server.requestCount(), 1u);
        EXPECT_LT(steady_clock::now() - started, 10s);
    }
}

TEST(CalendarRoutesAgainstAHostileServer, AnEventWithIllFormedTextDoesNotCostTheOthers) {
    Server server;
    server.setHandler([](const Server::Request&) {
        return Server::Reply::text(207,
                                   multistatus({eventNow("good", "Planning"), eventNow("bad", "Caf\xE9")}));
    });
    CalendarRoutes api(server.url("/dav"));
    const auto answer = api.call("GET", "/calendar/today");
    ASSERT_EQ(answer.status, 200) << answer.body;
    std::set<std::string> titles;
    for (const auto& item : answer.body["items"]) titles.insert(item["title"].get<std::string>());
    EXPECT_EQ(titles, (std::set<std::string>{"Planning", "Caf\uFFFD"}));
}

// The address the user typed, with the calendar chosen from its list ("work"), whatever layout
// the server keeps its calendars in.
TEST(CalendarRoutesAgainstRadicale, SyncReadsTheChosenCalendarFromAHomeOrAServerAddress) {
    using Rights = test::RadicaleServer::Rights;
    struct Case {
        Rights rights;
        const char* calendar;  // where the server keeps "work"
        const char* address;
    };
    const Case cases[] = {
        {Rights::anyPath, "/dav/calendars/alice/work/", "/dav/calendars/alice/"},
        {Rights::ownerOnly, "/alice/work/", "/alice/"},
        {Rights::ownerOnly, "/alice/work/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        test::RadicaleServer radicale(c.rights);
        if (c.rights == Rights::anyPath) {
            ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
        } else {
            ASSERT_EQ(radicale.request("MKCALENDAR", c.calendar), 201);
        }
        ASSERT_EQ(radicale.request("PUT", std::string(c.calendar) + "now.ics", eventNow("now", "Planning")),
                  201);
        CalendarRoutes api(radicale.url(c.address));
        const auto answer = api.call("POST", "/calendar/sync");
        ASSERT_EQ(answer.status, 200) << answer.body;
        ASSERT_EQ(answer.body["items"].size(), 1u) << answer.body;
        EXPECT_EQ(answer.body["items"][0]["title"], "Planning");
    }
}

// A user in Denver at six in the evening: the server reads the day's all-day event and a meeting
// written without a zone as UTC, which puts both before the hour behind and the day ahead the
// sync asks for; the sync still brings both, as today's schedule does, and nothing outside its range.
TEST(CalendarRoutesAgainstRadicale, WestOfUTCInTheEveningTheSyncBringsTheDaysAllDayAndFloatingEvents) {
    test::RadicaleServer radicale;
    ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
    const auto put = [&](const std::string& uid, const std::string& lines) {
        return radicale.request("PUT", "/dav/calendars/alice/work/" + uid + ".ics",
                                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//corvane tests//EN\r\n"
                                "BEGIN:VEVENT\r\nUID:" +
                                    uid + "\r\nDTSTAMP:20300101T000000Z\r\n" + lines +
                                    "END:VEVENT\r\nEND:VCALENDAR\r\n");
    };
    ASSERT_EQ(
        put("offsite", "DTSTART;VALUE=DATE:20300115\r\nDTEND;VALUE=DATE:20300116\r\nSUMMARY:Offsite\r\n"),
        201);
    ASSERT_EQ(put("retro", "DTSTART:20300115T192000\r\nDTEND:20300115T200000\r\nSUMMARY:Retro\r\n"), 201);
    ASSERT_EQ(put("lunch", "DTSTART:20300115T120000\r\nDTEND:20300115T130000\r\nSUMMARY:Lunch\r\n"), 201);
    test::ScopedEnvironment environment;
    environment.set("TZ", "America/Denver");
    const auto evening =
        date::locate_zone("America/Denver")->to_sys(date::local_days(date::year{2030} / 1 / 15) + 18h);
    CalendarRoutes api(radicale.url("/dav"), std::make_shared<test::ManualClock>(evening));
    const auto titles = [&](const char* method, const char* path) {
        const auto answer = api.call(method, path);
        EXPECT_EQ(answer.status, 200) << answer.body;
        std::vector<std::string> found;
        for (const auto& item : answer.body["items"]) found.push_back(item["title"].get<std::string>());
        return found;
    };
    EXPECT_EQ(titles("GET", "/calendar/today"), (std::vector<std::string>{"Offsite", "Lunch", "Retro"}));
    EXPECT_EQ(titles("POST", "/calendar/sync"), (std::vector<std::string>{"Offsite", "Retro"}));
}

// A holiday written as holiday calendars write it, its DTEND on its DTSTART: for a user in Denver
// or in Tokyo, or at either end of the zones, the sync brings it from the day's first minutes to
// its last, and no longer once the day and the hour the sync looks behind are over.
TEST(CalendarRoutesAgainstRadicale, AnAllDayEventThatEndsWhereItStartsIsInTheSyncAllDay) {
    test::RadicaleServer radicale;
    ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
    ASSERT_EQ(radicale.request("PUT", "/dav/calendars/alice/work/holiday.ics",
                               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//corvane tests//Holidays//EN\r\n"
                               "BEGIN:VEVENT\r\nUID:founders-day\r\nDTSTAMP:20300101T000000Z\r\n"
                               "DTSTART;VALUE=DATE:20300115\r\nDTEND;VALUE=DATE:20300115\r\n"
                               "SUMMARY:Founders' Day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
              201);
    for (const auto* zoneName : {"America/Denver", "Asia/Tokyo", "Etc/GMT+12", "Pacific/Kiritimati"}) {
        test::ScopedEnvironment environment;
        environment.set("TZ", zoneName);
        const auto* zone = date::locate_zone(zoneName);
        const auto holiday = date::local_days(date::year{2030} / 1 / 15);
        const std::vector<date::local_time<minutes>> moments = {holiday + 2min, holiday + 12h,
                                                                holiday + 23h + 50min, holiday + 25h + 30min};
        for (const auto local : moments) {
            const bool during = local < holiday + 24h;
            SCOPED_TRACE(std::string(zoneName) + " at " + date::format("%F %R", local));
            // Fresh routes for each moment, as the sync is rate-limited.
            CalendarRoutes api(radicale.url("/dav"),
                               std::make_shared<test::ManualClock>(zone->to_sys(local)));
            const auto answer = api.call("POST", "/calendar/sync");
            ASSERT_EQ(answer.status, 200) << answer.body;
            ASSERT_EQ(answer.body["items"].size(), during ? 1U : 0U) << answer.body;
            if (!during) continue;
            const auto& item = answer.body["items"][0];
            EXPECT_EQ(item["title"], "Founders' Day");
            EXPECT_EQ(item["startAt"], LocalAPIHandlers::iso8601(zone->to_sys(holiday)));
            EXPECT_EQ(item["endAt"], LocalAPIHandlers::iso8601(zone->to_sys(holiday + 24h)));
        }
    }
}

// A calendar ID the account lacks is told as such, with the ones it has, not as the status of
// the place first asked.
TEST(CalendarRoutesAgainstRadicale, AMissingCalendarIsNamedWithTheAccountsCalendars) {
    test::RadicaleServer radicale;
    ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"home"}));
    CalendarRoutes api(radicale.url("/dav"));
    const auto answer = api.call("POST", "/calendar/sync");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body["error"]["message"],
              "No calendar with the ID \"work\" was found. The account's calendars: home.");
}

// Radicale as it comes, its principal's address typed: the address guessed for "work" is refused,
// and the account's home, read, holds no calendar: that is what is told, not the refusal.
TEST(CalendarRoutesAgainstRadicale, AnEmptyAccountIsToldItHasNoCalendars) {
    test::RadicaleServer radicale(test::RadicaleServer::Rights::ownerOnly);
    CalendarRoutes api(radicale.url("/alice/"));
    const auto answer = api.call("GET", "/calendar/today");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body["error"]["message"],
              "No calendar with the ID \"work\" was found. No CalDAV calendars were found for this account.");
}

}  // namespace
}  // namespace corvane
