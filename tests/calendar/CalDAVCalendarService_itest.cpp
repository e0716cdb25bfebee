// The CalDAV client against a real Radicale on 127.0.0.1, and against a scripted loopback
// server for what Radicale will not do (refusals, odd prefixes, broken replies, slow answers).
#include <date/tz.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "calendar/CalDAVErrorText.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "core/networking/URLComponents.hpp"
#include "core/settings/AppSettings.hpp"
#include "support/FakeTime.hpp"
#include "support/LoopbackHTTPServer.hpp"
#include "support/PathPrefixProxy.hpp"
#include "support/RadicaleServer.hpp"
#include "support/ShortDeadlineTransport.hpp"

namespace corvane {
namespace {
using namespace std::chrono;
using Server = test::LoopbackHTTPServer;

system_clock::time_point at(int y, unsigned m, unsigned d, int h = 0) {
    return system_clock::time_point((date::sys_days(date::year{y} / m / d) + hours(h)).time_since_epoch());
}

AppSettings settings(const std::string& url, const std::string& user, const std::string& calendar,
                     std::optional<std::int64_t> autopilotPoll = std::nullopt) {
    AppSettings value = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(value.automation);
    calDAV.config.url = url;
    calDAV.config.username = user;
    calDAV.name = calendar;
    setCalDAVSettings(value.automation, calDAV);
    if (autopilotPoll) {
        auto autopilot = calendarAutopilotSettings(value.automation);
        autopilot.enabled = true;
        autopilot.pollIntervalSec = *autopilotPoll;
        setCalendarAutopilotSettings(value.automation, autopilot);
    }
    return value;
}

// Each test has its own cache, so nothing one test fetched answers another.
CalDAVCalendarService service(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>()) {
    return CalDAVCalendarService(nullptr, std::make_shared<CalendarFetchCoordinator>(std::move(clock)),
                                 [] { return date::locate_zone("Europe/Berlin"); });
}

// As calendar programs store it: with the definition of the zone its times name, which the
// server needs for its own time-range filter (the reader looks zones up by name instead).
std::string ics(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//corvane tests//EN\r\n"
           "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
           "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
           "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
           "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
           "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
           "END:VTIMEZONE\r\n" +
           body + "END:VCALENDAR\r\n";
}

std::string vevent(const std::string& lines) {
    return "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

std::vector<std::string> uids(const std::vector<CalendarEvent>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.uid);
    return out;
}

class CalDAVAgainstRadicale : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work", "Team%20Calendar"}));
        put("work", "standup",
            vevent("UID:standup\r\nDTSTART;TZID=Europe/Berlin:20240304T093000\r\n"
                   "DTEND;TZID=Europe/Berlin:20240304T094500\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"
                   "SUMMARY:Standup\r\n") +
                vevent("UID:standup\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240305T093000\r\n"
                       "DTSTART;TZID=Europe/Berlin:20240305T110000\r\n"
                       "DTEND;TZID=Europe/Berlin:20240305T111500\r\nSUMMARY:Standup (late)\r\n"));
        put("work", "review",
            vevent("UID:review\r\nDTSTART:20240305T140000Z\r\nDTEND:20240305T150000Z\r\n"
                   "SUMMARY:Review\r\nATTENDEE;CN=Bob:mailto:bob@example.com\r\n"
                   "DESCRIPTION:https://meet.example.com/review\r\n"));
        put("work", "next-month", vevent("UID:next-month\r\nDTSTART:20240405T140000Z\r\nSUMMARY:Later\r\n"));
    }

    void put(const std::string& calendar, const std::string& uid, const std::string& events) {
        ASSERT_EQ(
            radicale.request("PUT", "/dav/calendars/alice/" + calendar + "/" + uid + ".ics", ics(events)),
            201);
    }

    test::RadicaleServer radicale;
};

TEST_F(CalDAVAgainstRadicale, DiscoversTheCalendarsOfTheAccount) {
    // The user named in the base is replaced by the configured one.
    const auto calendars =
        service().discoverCalendars(radicale.url("/dav/calendars/bob/") + " ", " alice ", std::string("pw"));
    std::vector<std::string> ids;
    for (const auto& calendar : calendars) ids.push_back(calendar.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"Team Calendar", "work"}));
}

TEST_F(CalDAVAgainstRadicale, FetchesTheOccurrencesOfARangeSortedByStart) {
    const auto events = service().fetchEvents(settings(radicale.url("/dav"), "alice", "work"),
                                              std::string("pw"), at(2024, 3, 5), at(2024, 3, 6, 12));
    EXPECT_EQ(uids(events), (std::vector<std::string>{"standup-20240305T100000Z", "review-20240305T140000Z",
                                                      "standup-20240306T083000Z"}));
    EXPECT_EQ(events[0].title, "Standup (late)");
    ASSERT_TRUE(events[0].recurrenceID);
    EXPECT_EQ(*events[0].recurrenceID, at(2024, 3, 5, 8) + 30min);
    EXPECT_EQ(events[1].participantCount, 1);
    EXPECT_TRUE(events[1].hasMeetingURL);
    EXPECT_EQ(events[2].timeZone, "Europe/Berlin");
    EXPECT_EQ(events[2].calendarName, "work");
}

TEST_F(CalDAVAgainstRadicale, AConnectionCheckCountsTheNextDaysEvents) {
    const auto soon = floor<seconds>(system_clock::now() + 2h);
    const auto stamp = [](system_clock::time_point t) {
        return date::format("%Y%m%dT%H%M%SZ", floor<seconds>(t));
    };
    put("Team%20Calendar", "soon",
        vevent("UID:soon\r\nDTSTART:" + stamp(soon) + "\r\nDTEND:" + stamp(soon + 1h) +
               "\r\nSUMMARY:Soon\r\n"));
    EXPECT_EQ(service().testConnection(radicale.url("/dav"), "alice", std::string("pw"), "Team Calendar"),
              1U);
    EXPECT_EQ(service().testConnection(radicale.url("/dav"), "alice", std::string("pw"), "work"), 0U);
    try {
        service().testConnection(radicale.url("/dav"), "alice", std::string("pw"), "missing");
        ADD_FAILURE() << "a missing calendar was read";
    } catch (const CalendarSyncError& error) {
        EXPECT_EQ(error.kind(), CalendarSyncError::Kind::calendarNotFound);
    }
}

// Radicale compares all-day dates and floating times with the range as if they were UTC; the
// user reads them in their own zone. West of UTC in the evening the day's all-day event and that
// evening's meeting lie before the range in UTC; east of UTC in the morning, that evening's and
// tomorrow's lie after it. What the wider question brings back from outside the user's range is
// left out.
TEST_F(CalDAVAgainstRadicale, AllDayAndFloatingEventsFollowTheUsersZone) {
    struct Case {
        const char* zone;
        date::local_seconds now;
        std::vector<std::pair<std::string, std::string>> events;  // summary, DTSTART and DTEND lines
        std::vector<std::string> read;
    };
    const auto on = [](int day, int hour, int minute = 0) {
        return date::local_days(date::year{2030} / 1 / day) + hours(hour) + minutes(minute);
    };
    const Case cases[] = {
        {"America/Denver",
         on(15, 18),
         {{"Today", "DTSTART;VALUE=DATE:20300115\r\nDTEND;VALUE=DATE:20300116\r\n"},
          {"Soon", "DTSTART:20300115T192000\r\nDTEND:20300115T200000\r\n"},
          {"Lunch", "DTSTART:20300115T120000\r\nDTEND:20300115T130000\r\n"},
          {"The day after tomorrow", "DTSTART;VALUE=DATE:20300117\r\nDTEND;VALUE=DATE:20300118\r\n"}},
         {"Today", "Soon"}},
        {"Pacific/Kiritimati",
         on(15, 8),
         {{"Yesterday", "DTSTART;VALUE=DATE:20300114\r\nDTEND;VALUE=DATE:20300115\r\n"},
          {"Last night", "DTSTART:20300114T200000\r\nDTEND:20300114T210000\r\n"},
          {"Tonight", "DTSTART:20300115T200000\r\nDTEND:20300115T210000\r\n"},
          {"Tomorrow", "DTSTART;VALUE=DATE:20300116\r\nDTEND;VALUE=DATE:20300117\r\n"}},
         {"Tonight", "Tomorrow"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const auto home = "/dav/calendars/alice/" + std::string(c.zone).substr(0, 4) + "/";
        ASSERT_EQ(radicale.request("MKCALENDAR", home), 201);
        int n = 0;
        for (const auto& [summary, times] : c.events) {
            const auto uid = "e" + std::to_string(++n);
            ASSERT_EQ(
                radicale.request("PUT", home + uid + ".ics",
                                 ics(vevent("UID:" + uid + "\r\n" + times + "SUMMARY:" + summary + "\r\n"))),
                201);
        }
        const auto* zone = date::locate_zone(c.zone);
        const CalDAVCalendarService client(nullptr, std::make_shared<CalendarFetchCoordinator>(),
                                           [zone] { return zone; });
        const auto now = zone->to_sys(c.now);
        std::vector<std::string> read;
        for (const auto& event : client.fetchEvents(settings(radicale.url(home), "alice", ""),
                                                    std::string("pw"), now - 1h, now + 24h))
            read.push_back(event.title);
        EXPECT_EQ(read, c.read);
    }
}

TEST(CalDAVAgainstAStub, AnEventQueryIsAReportWithEscapedPathBasicAuthAndTheTimeRange) {
    Server server;
    server.enqueue(Server::Reply::text(207, R"(<d:multistatus xmlns:d="DAV:"/>)"));
    const auto events = service().fetchEvents(settings(server.url("/dav") + "  ", "  a/b ", " .. "),
                                              std::string(" p:w "), at(2024, 3, 5, 8), at(2024, 3, 6, 9));
    EXPECT_TRUE(events.empty());
    // Nothing found: the address is asked whether it is a calendar (the stub does not say).
    ASSERT_EQ(server.requestCount(), 2U);
    EXPECT_EQ(server.requests()[1].method, "PROPFIND");
    EXPECT_EQ(server.requests()[1].header("Depth"), "0");
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "REPORT");
    EXPECT_EQ(request.target, "/dav/calendars/a%2Fb/%2E%2E/");
    EXPECT_EQ(request.header("Depth"), "1");
    EXPECT_EQ(request.header("Content-Type"), "application/xml; charset=utf-8");
    EXPECT_EQ(request.header("Authorization"), "Basic YS9iOiBwOncg");  // "a/b: p:w "
    EXPECT_EQ(request.body,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
              "<c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">\n"
              "  <d:prop>\n    <c:calendar-data />\n  </d:prop>\n  <c:filter>\n"
              "    <c:comp-filter name=\"VCALENDAR\">\n      <c:comp-filter name=\"VEVENT\">\n"
              // Widened by the largest zone offset, as the server reads dates and floating times as
              // UTC, and at the start by a day more, for an all-day event that ends where it starts.
              "        <c:time-range start=\"20240303T180000Z\" end=\"20240306T230000Z\"/>\n"
              "      </c:comp-filter>\n    </c:comp-filter>\n  </c:filter>\n</c:calendar-query>");
}

TEST_F(CalDAVAgainstRadicale, AnAddressThatNamesNoCalendarSaysSo) {
    for (const auto* address : {"/dav/calendars/alice/", "/dav/calendars/"}) {
        SCOPED_TRACE(address);
        try {
            const auto events = service().fetchEvents(settings(radicale.url(address), "alice", ""),
                                                      std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
            ADD_FAILURE() << events.size() << " events from an address that holds no calendar";
        } catch (const CalendarSyncError& error) {
            EXPECT_EQ(error.kind(), CalendarSyncError::Kind::notACalendar);
            EXPECT_NE(std::string(error.what()).find("holds no calendar"), std::string::npos);
            EXPECT_TRUE(error.shouldThrottleAutomaticRetries());
        }
    }
    // An empty calendar is no error.
    EXPECT_TRUE(service()
                    .fetchEvents(settings(radicale.url("/dav/calendars/alice/work/"), "alice", ""),
                                 std::string("pw"), at(2030, 3, 5), at(2030, 3, 6))
                    .empty());
}

TEST_F(CalDAVAgainstRadicale, AHomeOrAnotherCalendarsAddressReadsTheCalendarChosen) {
    const auto home = radicale.url("/dav/calendars/alice/");
    const auto listed = service().discoverCalendars(home, "alice", std::string("pw"));
    ASSERT_TRUE(std::any_of(listed.begin(), listed.end(), [](const auto& c) { return c.id == "work"; }));
    for (const auto& address : {home, radicale.url("/dav/calendars/alice/Team%20Calendar/")}) {
        SCOPED_TRACE(address);
        const auto events = service().fetchEvents(settings(address, "alice", "work"), std::string("pw"),
                                                  at(2024, 3, 5), at(2024, 3, 6, 12));
        EXPECT_EQ(uids(events),
                  (std::vector<std::string>{"standup-20240305T100000Z", "review-20240305T140000Z",
                                            "standup-20240306T083000Z"}));
    }
    // A calendar the account does not have is named so, with those it has; not an empty
    // calendar, nor the status of the place first asked.
    for (const auto& address : {home, radicale.url("/dav")}) {
        SCOPED_TRACE(address);
        try {
            service().fetchEvents(settings(address, "alice", "gone"), std::string("pw"), at(2024, 3, 5),
                                  at(2024, 3, 6));
            ADD_FAILURE() << "a calendar the account lacks was read";
        } catch (const CalendarSyncError& error) {
            EXPECT_STREQ(
                error.what(),
                "No calendar with the ID \"gone\" was found. The account's calendars: Team Calendar, "
                "work.");
        }
    }
}

// Sends each request through libcurl and keeps its method and path.
class RecordingTransport : public HTTPTransport {
  public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        {
            const std::lock_guard lock(mutex_);
            sent_.push_back(request.method + " " + URLComponents::split(request.url).path);
        }
        return CurlHTTPTransport::shared()->send(request, stop);
    }
    std::vector<std::string> takeSent() {
        const std::lock_guard lock(mutex_);
        return std::exchange(sent_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> sent_;
};

// Radicale as it comes: each user's principal and calendar home at /<user>/, calendars below.
class CalDAVAgainstRadicalesOwnLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto* path : {"/alice/work/", "/alice/Team%20Calendar/"})
            ASSERT_EQ(radicale.request("MKCALENDAR", path), 201) << path;
        ASSERT_EQ(radicale.request("PUT", "/alice/work/review.ics",
                                   ics(vevent("UID:review\r\nDTSTART:20240305T140000Z\r\n"
                                              "DTEND:20240305T150000Z\r\nSUMMARY:Review\r\n"))),
                  201);
    }
    test::RadicaleServer radicale{test::RadicaleServer::Rights::ownerOnly};
};

TEST_F(CalDAVAgainstRadicalesOwnLayout, ListsTheCalendarsFromTheServerThePrincipalOrOneCalendar) {
    for (const auto* address : {"/", "/alice/", "/alice/work/"}) {
        SCOPED_TRACE(address);
        const auto calendars = service().discoverCalendars(radicale.url(address), "alice", std::string("pw"));
        std::vector<std::string> ids;
        for (const auto& calendar : calendars) ids.push_back(calendar.id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{"Team Calendar", "work"}));
    }
}

TEST_F(CalDAVAgainstRadicalesOwnLayout, ReadsTheChosenCalendarWhateverTheAddress) {
    struct Case {
        const char* address;
        const char* calendar;
    };
    const Case cases[] = {
        {"/", "work"},
        {"/alice/", "work"},
        {"/alice/work/", ""},
        {"/alice/work/", "work"},
        {"/alice/Team%20Calendar/", "work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.calendar);
        const auto events = service().fetchEvents(settings(radicale.url(c.address), "alice", c.calendar),
                                                  std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
        EXPECT_EQ(uids(events), (std::vector<std::string>{"review-20240305T140000Z"}));
    }
    try {
        service().fetchEvents(settings(radicale.url("/alice/"), "alice", ""), std::string("pw"),
                              at(2024, 3, 5), at(2024, 3, 6));
        ADD_FAILURE() << "a calendar home was read as a calendar";
    } catch (const CalendarSyncError& error) {
        EXPECT_EQ(error.kind(), CalendarSyncError::Kind::notACalendar);
    }
}

// As the application has it: the autopilot's client fetches at start-up, and the local API's,
// another client of the same cache, syncs a few seconds later over a range the first did not cover.
TEST_F(CalDAVAgainstRadicalesOwnLayout, TheCalendarFoundOnceIsQueriedAtOnceByEveryClientOfTheCache) {
    const auto transport = std::make_shared<RecordingTransport>();
    const auto clock = std::make_shared<test::ManualClock>(at(2024, 3, 5));
    const auto cache = std::make_shared<CalendarFetchCoordinator>(clock);
    const auto value = settings(radicale.url("/"), "alice", "work");
    const auto fetch = [&](const CalDAVCalendarService& service, seconds later) {
        clock->advance(later);
        return service.fetchEvents(value, std::string("pw"), at(2024, 3, 5) + later, at(2024, 3, 6) + later)
            .size();
    };
    const CalDAVCalendarService first(transport, cache);
    EXPECT_EQ(fetch(first, 0s), 1u);
    const auto found = transport->takeSent();
    EXPECT_EQ(found.back(), "REPORT /alice/work/");
    EXPECT_GT(found.size(), 2u);
    EXPECT_EQ(fetch(CalDAVCalendarService(transport, cache), 3s), 1u);
    EXPECT_EQ(transport->takeSent(), (std::vector<std::string>{"REPORT /alice/work/"}));
    EXPECT_EQ(fetch(first, 61s), 1u);
    EXPECT_EQ(transport->takeSent(), (std::vector<std::string>{"REPORT /alice/work/"}));
    // Another password is another login: it looks for itself, as does a client of another cache.
    clock->advance(61s);
    EXPECT_EQ(first.fetchEvents(value, std::string("other"), at(2024, 3, 5), at(2024, 3, 6)).size(), 1u);
    EXPECT_EQ(transport->takeSent(), found);
    const CalDAVCalendarService elsewhere(transport, std::make_shared<CalendarFetchCoordinator>(clock));
    EXPECT_EQ(fetch(elsewhere, 61s), 1u);
    EXPECT_EQ(transport->takeSent(), found);
    // An empty calendar is told from a calendar home once; later polls ask only for its events.
    const auto empty = settings(radicale.url("/alice/work/"), "alice", "");
    for (int poll = 0; poll < 3; ++poll) {
        clock->advance(61s);
        EXPECT_TRUE(first.fetchEvents(empty, std::string("pw"), at(2030, 3, 5), at(2030, 3, 6)).empty());
    }
    EXPECT_EQ(transport->takeSent(),
              (std::vector<std::string>{"REPORT /alice/work/", "PROPFIND /alice/work/", "REPORT /alice/work/",
                                        "REPORT /alice/work/"}));
}

// The principal's address with an ID the account lacks: Radicale refuses the address asked first
// (nothing lies that deep below a principal), and the account's calendars tell why, or that it
// has none, never the refusal of an address guessed.
TEST_F(CalDAVAgainstRadicalesOwnLayout, AnIDThePrincipalLacksIsToldWithTheAccountsCalendars) {
    const auto failure = [&](const std::string& user, const std::string& calendar) -> std::exception_ptr {
        try {
            service().fetchEvents(settings(radicale.url("/" + user + "/"), user, calendar), std::string("pw"),
                                  at(2024, 3, 5), at(2024, 3, 6));
        } catch (const std::exception&) {
            return std::current_exception();
        }
        return nullptr;
    };
    const auto none = failure("carol", "work");
    ASSERT_TRUE(none);
    EXPECT_EQ(calDAVErrorDescription(none),
              "No calendar with the ID \"work\" was found. No CalDAV calendars were found for this account.");
    const auto others = failure("alice", "standup");
    ASSERT_TRUE(others);
    try {
        std::rethrow_exception(others);
    } catch (const CalendarSyncError& error) {
        EXPECT_EQ(error.kind(), CalendarSyncError::Kind::calendarNotFound);
        auto available = error.available();
        std::ranges::sort(available);
        EXPECT_EQ(available, (std::vector<std::string>{"Team Calendar", "work"}));
    }
}

// An address under which the account has nothing (a prefix taken from another server's
// instructions): Radicale refuses it, and the server root's principal names the account's home.
TEST_F(CalDAVAgainstRadicalesOwnLayout, AnAddressWithoutTheAccountFindsItsCalendarsFromTheServerRoot) {
    const auto value = [&](const std::string& calendar) {
        return settings(radicale.url("/dav/"), "alice", calendar);
    };
    EXPECT_EQ(uids(service().fetchEvents(value("work"), std::string("pw"), at(2024, 3, 5), at(2024, 3, 6))),
              (std::vector<std::string>{"review-20240305T140000Z"}));
    try {
        service().fetchEvents(value("standup"), std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
        ADD_FAILURE() << "a calendar the account lacks was read";
    } catch (const CalendarSyncError&) {
        EXPECT_EQ(
            calDAVErrorDescription(std::current_exception()),
            "No calendar with the ID \"standup\" was found. The account's calendars: Team Calendar, work.");
    }
}

// Radicale with the rights files of its own documentation: each user's calendars below the user's
// principal, which the owner-write rules let every user read. Whatever address is entered, the
// calendar the ID names is read where the login may read it; otherwise the account's calendars
// are named, and "none" is said only of an account whose home was read and is empty.
TEST(CalDAVAgainstRadicalesDocumentedRights, ThePrincipalsAddressReadsTheCalendarTheIDNames) {
    using Rights = test::RadicaleServer::Rights;
    for (const auto rights : {Rights::documentedOwnerOnly, Rights::documentedOwnerWrite}) {
        const bool ownerWrite = rights == Rights::documentedOwnerWrite;
        SCOPED_TRACE(ownerWrite ? "owner write" : "owner only");
        test::RadicaleServer radicale{rights};
        ASSERT_EQ(radicale.request("MKCALENDAR", "/alice/work/"), 201);
        ASSERT_EQ(radicale.request("PUT", "/alice/work/review.ics",
                                   ics(vevent("UID:review\r\nDTSTART:20240305T140000Z\r\n"
                                              "DTEND:20240305T150000Z\r\nSUMMARY:Review\r\n"))),
                  201);
        ASSERT_EQ(radicale.request("MKCALENDAR", "/bob/home/", {}, "text/plain", "bob"), 201);
        ASSERT_EQ(radicale.request("MKCALENDAR", "/alice/bobs/", {}, "text/plain", "bob"), 403);
        const auto told = [&](const std::string& user, const std::string& address, const std::string& id) {
            try {
                return "read " +
                       std::to_string(service()
                                          .fetchEvents(settings(radicale.url(address), user, id),
                                                       std::string("pw"), at(2024, 3, 5), at(2024, 3, 6))
                                          .size());
            } catch (const std::exception&) {
                return calDAVErrorDescription(std::current_exception());
            }
        };
        for (const auto* address : {"/alice/", "/", "/dav/", "/alice/work/"}) {
            SCOPED_TRACE(address);
            EXPECT_EQ(told("alice", address, "work"), "read 1");
            EXPECT_EQ(told("alice", address, "home"),
                      "No calendar with the ID \"home\" was found. The account's calendars: work.");
        }
        // An account without calendars, its home read: that it has none, whether the address
        // guessed was refused or is not there.
        for (const auto* address : {"/", "/carol/"})
            EXPECT_EQ(told("carol", address, "work"),
                      "No calendar with the ID \"work\" was found. No CalDAV calendars were found for this "
                      "account.")
                << address;
        // Another user's principal: its calendars where the login may read them, else the login's own.
        EXPECT_EQ(told("bob", "/alice/", "work"),
                  ownerWrite ? "read 1"
                             : "No calendar with the ID \"work\" was found. The account's calendars: home.");
        std::vector<std::string> ids;
        for (const auto& calendar :
             service().discoverCalendars(radicale.url("/alice/"), "alice", std::string("pw")))
            ids.push_back(calendar.id);
        EXPECT_EQ(ids, std::vector<std::string>{"work"});
    }
}

// Radicale whose rights keep each user's calendars below /calendars/<user>/, while it still names
// /<user>/ as the login's principal and calendar home, which stays empty: the login's home by its
// path holds the account's calendars, whatever address is entered, and never another user's.
TEST(CalDAVAgainstRadicalesCalendarsFolder, AnEmptyNamedHomeLeadsToTheLoginsHomeByItsPath) {
    test::RadicaleServer radicale{test::RadicaleServer::Rights::calendarsFolder};
    const auto make = [&](const char* method, const std::string& path, const std::string& user) {
        ASSERT_EQ(radicale.request(method, path, {}, "text/plain", user), 201) << path;
    };
    const auto put = [&](const std::string& user, const std::string& calendar, const std::string& uid) {
        ASSERT_EQ(radicale.request("PUT", calendar + uid + ".ics",
                                   ics(vevent("UID:" + uid + "\r\nDTSTART:20240305T140000Z\r\n")),
                                   "text/calendar; charset=utf-8", user),
                  201);
    };
    ASSERT_NO_FATAL_FAILURE(make("MKCOL", "/calendars/", "alice"));
    for (const std::string user : {"alice", "bob"}) {
        ASSERT_NO_FATAL_FAILURE(make("MKCOL", "/calendars/" + user + "/", user));
        ASSERT_NO_FATAL_FAILURE(make("MKCALENDAR", "/calendars/" + user + "/work/", user));
    }
    ASSERT_NO_FATAL_FAILURE(make("MKCALENDAR", "/calendars/alice/team%20events/", "alice"));
    ASSERT_NO_FATAL_FAILURE(put("alice", "/calendars/alice/work/", "own"));
    ASSERT_NO_FATAL_FAILURE(put("bob", "/calendars/bob/work/", "bobs"));
    const auto told = [&](const std::string& address, const std::string& id) {
        try {
            const auto events = service().fetchEvents(settings(radicale.url(address), "alice", id),
                                                      std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
            return "read " + (events.empty() ? std::string("nothing") : events[0].uid);
        } catch (const std::exception&) {
            return calDAVErrorDescription(std::current_exception());
        }
    };
    for (const auto* address : {"/alice/", "/", "/calendars/alice/work/"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(told(address, "work"), "read own-20240305T140000Z");
    }
    for (const auto* address : {"/alice/", "/"}) {
        SCOPED_TRACE(address);
        const auto text = told(address, "standup");
        EXPECT_TRUE(
            text ==
                "No calendar with the ID \"standup\" was found. The account's calendars: work, team "
                "events." ||
            text ==
                "No calendar with the ID \"standup\" was found. The account's calendars: team events, work.")
            << text;
        std::vector<std::string> ids;
        for (const auto& calendar :
             service().discoverCalendars(radicale.url(address), "alice", std::string("pw")))
            ids.push_back(calendar.id);
        std::ranges::sort(ids);
        EXPECT_EQ(ids, (std::vector<std::string>{"team events", "work"}));
    }
}

// The same Radicale served under /radicale/ by a front that answers 404 for the host's other paths
// and leads its well-known address to /radicale/: the login's home by its path lies below the root
// the server names, not below the host's. Alice's "work" is read from her principal, the bare server
// name, the prefix and the calendar's own address, and "Load calendars" lists hers, never bob's.
TEST(CalDAVAgainstRadicaleUnderAPathPrefix, ReadsTheLoginsCalendarsBelowTheRootTheServerNames) {
    test::RadicaleServer radicale{test::RadicaleServer::Rights::calendarsFolder};
    const auto make = [&](const char* method, const std::string& path, const std::string& user) {
        ASSERT_EQ(radicale.request(method, path, {}, "text/plain", user), 201) << path;
    };
    ASSERT_NO_FATAL_FAILURE(make("MKCOL", "/calendars/", "alice"));
    for (const std::string user : {"alice", "bob"}) {
        ASSERT_NO_FATAL_FAILURE(make("MKCOL", "/calendars/" + user + "/", user));
        ASSERT_NO_FATAL_FAILURE(make("MKCALENDAR", "/calendars/" + user + "/work/", user));
        ASSERT_EQ(radicale.request("PUT", "/calendars/" + user + "/work/" + user + ".ics",
                                   ics(vevent("UID:" + user + "\r\nDTSTART:20240305T140000Z\r\n")),
                                   "text/calendar; charset=utf-8", user),
                  201);
    }
    ASSERT_NO_FATAL_FAILURE(make("MKCALENDAR", "/calendars/alice/team%20events/", "alice"));
    ASSERT_NO_FATAL_FAILURE(make("MKCALENDAR", "/calendars/bob/bobs%20own/", "bob"));
    const test::PathPrefixProxy front(radicale.url(""), "/radicale");
    const auto told = [&](const std::string& address, const std::string& id) {
        try {
            const auto events = service().fetchEvents(settings(front.url(address), "alice", id),
                                                      std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
            return "read " + (events.empty() ? std::string("nothing") : events[0].uid);
        } catch (const std::exception&) {
            return calDAVErrorDescription(std::current_exception());
        }
    };
    for (const auto* address :
         {"/radicale/alice/", "", "/", "/radicale/", "/radicale/calendars/alice/work/"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(told(address, "work"), "read alice-20240305T140000Z");
    }
    for (const auto* address : {"/radicale/alice/", ""}) {
        SCOPED_TRACE(address);
        std::vector<std::string> ids;
        for (const auto& calendar :
             service().discoverCalendars(front.url(address), "alice", std::string("pw")))
            ids.push_back(calendar.id);
        std::ranges::sort(ids);
        EXPECT_EQ(ids, (std::vector<std::string>{"team events", "work"}));
        EXPECT_TRUE(told(address, "standup")
                        .starts_with("No calendar with the ID \"standup\" was found. The "
                                     "account's calendars: "))
            << told(address, "standup");
    }
    for (const auto& request : front.requests())
        EXPECT_EQ(request.path.find("/bob"), std::string::npos) << request.method << " " << request.path;
}

// Radicale as it comes, with a calendar at its root that any user may read (bob's "work"): from the
// server's root, the account's calendars are those of the home its principal names.
TEST(CalDAVAgainstRadicalesRoot, APublicCalendarAtTheRootIsNotTheAccountsOfThatID) {
    test::RadicaleServer radicale;
    const auto put = [&](const std::string& calendar, const std::string& uid, const std::string& user) {
        ASSERT_EQ(radicale.request("MKCALENDAR", calendar, {}, "text/plain", user), 201) << calendar;
        ASSERT_EQ(radicale.request("PUT", calendar + uid + ".ics",
                                   ics(vevent("UID:" + uid + "\r\nDTSTART:20240305T140000Z\r\n")),
                                   "text/calendar; charset=utf-8", user),
                  201);
    };
    ASSERT_NO_FATAL_FAILURE(put("/work/", "public", "bob"));
    ASSERT_NO_FATAL_FAILURE(put("/alice/work/", "own", "alice"));
    ASSERT_NO_FATAL_FAILURE(put("/carol/personal/", "carols", "carol"));
    const auto told = [&](const std::string& user, const std::string& address, const std::string& id) {
        try {
            const auto events = service().fetchEvents(settings(radicale.url(address), user, id),
                                                      std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
            return "read " + (events.empty() ? std::string("nothing") : events[0].uid);
        } catch (const std::exception&) {
            return calDAVErrorDescription(std::current_exception());
        }
    };
    const std::string outside = "A calendar with the ID \"work\" was found only at " +
                                radicale.url("/work/") +
                                ", outside this account's calendar home, and was not read: it may be another "
                                "user's. Enter that address if it is the right one. ";
    for (const auto* address : {"/", "/alice/"})
        EXPECT_EQ(told("alice", address, "work"), "read own-20240305T140000Z");
    EXPECT_EQ(told("carol", "/", "work"), outside + "The account's calendars: personal.");
    EXPECT_EQ(told("dave", "/", "work"), outside + "No CalDAV calendars were found for this account.");
    EXPECT_EQ(told("dave", "/work/", "work"), "read public-20240305T140000Z");
}

// A team's calendars, which alice may read but not write, in the team's own home.
class CalDAVAgainstATeamHome : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
        ASSERT_EQ(radicale.request("MKCOL", "/dav/calendars/team/", {}, "text/plain", "team"), 201);
        ASSERT_EQ(radicale.request("MKCALENDAR", "/dav/calendars/team/standup/", {}, "text/plain", "team"),
                  201);
        ASSERT_EQ(radicale.request("PUT", "/dav/calendars/team/standup/standup.ics",
                                   ics(vevent("UID:team-standup\r\nDTSTART:20240305T083000Z\r\n"
                                              "DTEND:20240305T084500Z\r\nSUMMARY:Team stand-up\r\n")),
                                   "text/calendar; charset=utf-8", "team"),
                  201);
        ASSERT_EQ(radicale.request("PUT", "/dav/calendars/alice/work/review.ics",
                                   ics(vevent("UID:own-review\r\nDTSTART:20240305T140000Z\r\n"
                                              "DTEND:20240305T150000Z\r\nSUMMARY:Own review\r\n"))),
                  201);
        // The team's home as Radicale lays it out by itself, too.
        ASSERT_EQ(radicale.request("MKCALENDAR", "/team/retro/", {}, "text/plain", "team"), 201);
        ASSERT_EQ(radicale.request("PUT", "/team/retro/retro.ics",
                                   ics(vevent("UID:team-retro\r\nDTSTART:20240305T150000Z\r\n"
                                              "SUMMARY:Retrospective\r\n")),
                                   "text/calendar; charset=utf-8", "team"),
                  201);
        // Alice may read the team's calendars, not write them.
        ASSERT_EQ(radicale.request("PUT", "/dav/calendars/team/standup/x.ics",
                                   ics(vevent("UID:x\r\nDTSTART:20240305T090000Z\r\n"))),
                  403);
    }
    test::RadicaleServer radicale{test::RadicaleServer::Rights::teamReadByAlice};
};

TEST_F(CalDAVAgainstATeamHome, TheHomeTypedIsWhereCalendarsAreListedAndRead) {
    const auto team = radicale.url("/dav/calendars/team/");
    std::vector<std::string> ids;
    for (const auto& calendar : service().discoverCalendars(team, "alice", std::string("pw")))
        ids.push_back(calendar.id);
    EXPECT_EQ(ids, std::vector<std::string>{"standup"});
    const auto read = [&](const std::string& calendar) {
        return uids(service().fetchEvents(settings(team, "alice", calendar), std::string("pw"),
                                          at(2024, 3, 5), at(2024, 3, 6)));
    };
    EXPECT_EQ(read("standup"), std::vector<std::string>{"team-standup-20240305T083000Z"});
    // A calendar the team's home lacks is never the user's own of that name.
    try {
        const auto events = read("work");
        ADD_FAILURE() << events.size() << " events of the user's own calendar";
    } catch (const CalendarSyncError& error) {
        EXPECT_STREQ(error.what(),
                     "No calendar with the ID \"work\" was found. The account's calendars: standup.");
    }
    // The same in Radicale's own layout, where the team's principal is its home.
    const auto teamPrincipal = radicale.url("/team/");
    ids.clear();
    for (const auto& calendar : service().discoverCalendars(teamPrincipal, "alice", std::string("pw")))
        ids.push_back(calendar.id);
    EXPECT_EQ(ids, std::vector<std::string>{"retro"});
    EXPECT_EQ(uids(service().fetchEvents(settings(teamPrincipal, "alice", "retro"), std::string("pw"),
                                         at(2024, 3, 5), at(2024, 3, 6))),
              std::vector<std::string>{"team-retro-20240305T150000Z"});
    // The user's own home still lists and reads the user's own.
    EXPECT_EQ(uids(service().fetchEvents(settings(radicale.url("/dav"), "alice", "work"), std::string("pw"),
                                         at(2024, 3, 5), at(2024, 3, 6))),
              std::vector<std::string>{"own-review-20240305T140000Z"});
}

// A server that takes only Digest (RFC 7616, MD5, qop=auth), as some CalDAV servers are set up.
Server::Reply digestProtected(const Server::Request& request, const std::string& body) {
    const auto md5 = [](const std::string& text) {
        gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), -1);
        std::string hex(sum);
        g_free(sum);
        return hex;
    };
    const auto field = [](const std::string& header, const std::string& name) {
        const auto at = header.find(name + "=");
        if (at == std::string::npos) return std::string();
        auto start = at + name.size() + 1;
        const bool quoted = header[start] == '"';
        if (quoted) ++start;
        const auto end = header.find(quoted ? '"' : ',', start);
        return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    const std::string realm = "calendars";
    const std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    const auto authorization = request.header("Authorization").value_or("");
    if (authorization.rfind("Digest ", 0) == 0 && field(authorization, "username") == "alice" &&
        field(authorization, "nonce") == nonce && field(authorization, "uri") == request.target) {
        const auto ha1 = md5("alice:" + realm + ":pw");
        const auto ha2 = md5(request.method + ":" + request.target);
        const auto expected = md5(ha1 + ":" + nonce + ":" + field(authorization, "nc") + ":" +
                                  field(authorization, "cnonce") + ":auth:" + ha2);
        if (field(authorization, "response") == expected) return Server::Reply::text(207, body);
    }
    auto refusal = Server::Reply::text(401, "Digest only");
    refusal.headers.emplace_back(
        "WWW-Authenticate",
        "Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"" + nonce + "\", algorithm=MD5");
    return refusal;
}

TEST(CalDAVAgainstAStub, AnswersADigestChallenge) {
    const std::string body = R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
                             "<d:response><c:calendar-data>" +
                             ics(vevent("UID:x\r\nDTSTART:20240305T100000Z\r\n")) +
                             "</c:calendar-data></d:response></d:multistatus>";
    Server server;
    server.setHandler([&](const Server::Request& request) { return digestProtected(request, body); });
    const auto events = service().fetchEvents(settings(server.url("/dav"), "alice", "work"),
                                              std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].uid, "x-20240305T100000Z");
    // Basic first, then the answer to the challenge; never a password in the clear after it.
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests.back().header("Authorization").value_or("").rfind("Digest ", 0), 0U);
    // The next poll answers the remembered challenge at once: one request, no refusal first.
    EXPECT_EQ(service()
                  .fetchEvents(settings(server.url("/dav"), "alice", "work"), std::string("pw"),
                               at(2024, 3, 5), at(2024, 3, 6))
                  .size(),
              1U);
    EXPECT_EQ(server.requestCount(), requests.size() + 1);
    // A wrong password stays the server's refusal (see below for how often it is sent).
    Server other;
    other.setHandler([&](const Server::Request& request) { return digestProtected(request, body); });
    try {
        service().fetchEvents(settings(other.url("/dav"), "alice", "work"), std::string("wrong"),
                              at(2024, 3, 5), at(2024, 3, 6));
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const CalendarSyncError& error) {
        EXPECT_EQ(std::string(error.what()), "CalDAV request failed with HTTP 401.");
    }
}

TEST(CalDAVAgainstAStub, AWrongDigestPasswordIsOneRefusedAnswerAPoll) {
    // As many servers do, each refused answer is met with a new nonce.
    Server server;
    std::atomic<int> nonce = 0;
    server.setHandler([&](const Server::Request& request) {
        auto refusal = Server::Reply::text(401, "Digest only");
        if (request.header("Authorization").value_or("").starts_with("Digest ")) ++nonce;
        refusal.headers.emplace_back("WWW-Authenticate",
                                     "Digest realm=\"calendars\", qop=\"auth\", nonce=\"n" +
                                         std::to_string(nonce.load()) + "\", algorithm=MD5");
        return refusal;
    });
    const auto clock = std::make_shared<test::ManualClock>(at(2024, 3, 5));
    const auto client = service(clock);
    const auto digestAnswers = [&] {
        const auto requests = server.requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.header("Authorization").value_or("").starts_with("Digest ");
        });
    };
    for (int poll = 1; poll <= 3; ++poll) {
        SCOPED_TRACE(poll);
        clock->advance(61s);  // past the cached refusal: each poll asks the server
        try {
            client.fetchEvents(settings(server.url("/dav"), "alice", "work"), std::string("wrong"),
                               at(2024, 3, 5), at(2024, 3, 6));
            ADD_FAILURE() << "a wrong password was accepted";
        } catch (const CalendarSyncError& error) {
            EXPECT_STREQ(error.what(), "CalDAV request failed with HTTP 401.");
        }
        EXPECT_EQ(digestAnswers(), poll);
    }
    // The first poll alone also tried Basic, before the server asked for Digest.
    EXPECT_EQ(server.requestCount(), 4U);
}

TEST(CalDAVAgainstAStub, RepliesAndTheirOutcomes) {
    const std::string event = ics(vevent("UID:x\r\nDTSTART:20240305T100000Z\r\n"));
    struct Case {
        const char* name;
        Server::Reply reply;
        std::string expected;  // "events:<n>" or the error text
        std::size_t requests = 1;
    };
    const std::vector<Case> cases = {
        {"401", Server::Reply::text(401, "no"), "CalDAV request failed with HTTP 401."},
        // Refused here: the account's calendars are asked where the chosen one lives, and the
        // server where the login's home is (it names none, nor has one at today's layout); the
        // address refused is named, not the one entered, which answered 404.
        {"403", Server::Reply::text(403, "no"),
         "The server gave this account no access to http://127.0.0.1:<port>/dav/calendars/alice/work/ "
         "(HTTP 403). The account's calendars could not be listed.",
         6},
        {"500", Server::Reply::text(500, "oops"), "CalDAV request failed with HTTP 500."},
        {"redirect, not followed", Server::Reply::redirect(301, "/elsewhere/"),
         "CalDAV request failed with HTTP 301."},
        {"not XML", Server::Reply::text(207, "BEGIN:VCALENDAR"), "CalDAV response could not be parsed."},
        {"larger than 16 MiB", Server::Reply::text(207, std::string(16 * 1024 * 1024 + 1, ' ')),
         "CalDAV response could not be parsed."},
        {"C: prefix",
         Server::Reply::text(207, R"(<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)"
                                  "<D:response><C:calendar-data>" +
                                      event + "</C:calendar-data></D:response></D:multistatus>"),
         "events:1"},
        {"cal: prefix and CDATA",
         Server::Reply::text(200, R"(<multistatus xmlns="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav">)"
                                  "<response><cal:calendar-data><![CDATA[" +
                                      event + "]]></cal:calendar-data></response></multistatus>"),
         "events:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.enqueue(c.reply);
        std::string outcome;
        try {
            outcome =
                "events:" + std::to_string(service()
                                               .fetchEvents(settings(server.url("/dav"), "alice", "work"),
                                                            std::string("pw"), at(2024, 3, 5), at(2024, 3, 6))
                                               .size());
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        auto expected = c.expected;
        if (const auto at = expected.find("http://127.0.0.1:<port>"); at != std::string::npos)
            expected.replace(at, 23, server.url(""));
        EXPECT_EQ(outcome, expected);
        EXPECT_EQ(server.requestCount(), c.requests);
    }
}

TEST(CalDAVAgainstAStub, AServerThatDripsBytesCannotHoldAFetchPastItsDeadline) {
    Server server;
    const std::string reply = R"(<d:multistatus xmlns:d="DAV:"/>)";
    server.setHandler([&](const Server::Request&) { return Server::Reply::trickle(207, reply, 1s); });
    const auto transport = std::make_shared<test::ShortDeadlineTransport>();
    const CalDAVCalendarService client(transport, std::make_shared<CalendarFetchCoordinator>(),
                                       [] { return date::locate_zone("Europe/Berlin"); });
    const auto started = steady_clock::now();
    try {
        client.fetchEvents(settings(server.url("/dav"), "alice", "work"), std::string("pw"), at(2024, 3, 5),
                           at(2024, 3, 6));
        ADD_FAILURE() << "the fetch waited for the whole reply";
    } catch (const HTTPTransportError& error) {
        EXPECT_EQ(error.reason(), HTTPTransportError::Reason::timedOut) << error.what();
    }
    // A byte a second keeps clear of the idle limit, and the whole reply would take 32 s: only
    // the 60 s deadline (2 s here) ends it.
    EXPECT_LT(steady_clock::now() - started, 10s);
    ASSERT_EQ(transport->asked.size(), 1u);
    EXPECT_EQ(transport->asked[0], duration<double>(60));

    // Discovery has the same deadline.
    EXPECT_THROW(client.discoverCalendars(server.url("/dav"), "alice", std::string("pw")),
                 HTTPTransportError);
    ASSERT_EQ(transport->asked.size(), 2u);
    EXPECT_EQ(transport->asked[1], duration<double>(60));
}

TEST(CalDAVAgainstAStub, NothingIsSentWithoutCompleteSettingsOrOverPlainHTTP) {
    Server server;
    const auto fails = [&](const AppSettings& value, std::optional<std::string> password) {
        try {
            service().fetchEvents(value, password, at(2024, 3, 5), at(2024, 3, 6));
            return std::string("fetched");
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    const std::string missing = "CalDAV URL, username, calendar ID, or password is missing.";
    EXPECT_EQ(fails(settings("   ", "alice", "work"), std::string("pw")), missing);
    EXPECT_EQ(fails(settings(server.url("/dav"), " ", "work"), std::string("pw")), missing);
    EXPECT_EQ(fails(settings(server.url("/dav"), "alice", "work"), std::string("")), missing);
    EXPECT_EQ(fails(settings(server.url("/dav"), "alice", "work"), std::nullopt), missing);
    EXPECT_EQ(fails(settings("not a url", "alice", "work"), std::string("pw")), missing);
    EXPECT_EQ(fails(settings("http://dav.example.com/dav", "alice", "work"), std::string("pw")),
              "CalDAV credentials are sent only over https (plain http only to this computer).");
    EXPECT_EQ(server.requestCount(), 0U);
    try {
        service().discoverCalendars(server.url("/"), "alice", std::string(""));
        ADD_FAILURE();
    } catch (const CalendarSyncError& error) {
        EXPECT_EQ(error.kind(), CalendarSyncError::Kind::missingConfiguration);
    }
    // A URL that already names a calendar collection needs no calendar identifier.
    server.enqueue(Server::Reply::text(207, R"(<d:multistatus xmlns:d="DAV:"/>)"));
    EXPECT_EQ(fails(settings(server.url("/dav/calendars/alice/work/"), "alice", ""), std::string("pw")),
              "fetched");
    EXPECT_EQ(server.requests().at(0).path, "/dav/calendars/alice/work/");
}

TEST(CalDAVAgainstAStub, ARefusedAddressIsNamedWithoutTheLoginOrQueryItCarries) {
    Server server;
    server.setHandler([](const Server::Request&) { return Server::Reply::text(403, "no"); });
    auto address = server.url("/dav?token=t0ken#top");
    address.insert(address.find("//") + 2, "bob:s3cret@");
    try {
        service().fetchEvents(settings(address, "alice", ""), std::string("pw"), at(2024, 3, 5),
                              at(2024, 3, 6));
        ADD_FAILURE() << "refused";
    } catch (const CalendarSyncError&) {
        EXPECT_EQ(calDAVErrorLogDescription(std::current_exception()),
                  "The server gave this account no access to " + server.url("/dav") + " (HTTP 403).");
    }
}

TEST(CalDAVAgainstAStub, DiscoveryAsksTheTypedAddressThenTheUsersOwnHome) {
    // The typed address holds nothing, and names no principal: the user's home as today's
    // layout places it is asked next.
    Server server;
    server.setHandler([](const Server::Request& r) {
        if (r.path == "/dav/calendars/bob/")
            return Server::Reply::text(
                207, R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/dav/calendars/bob/</d:href>)"
                     R"(<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>)"
                     R"(</d:prop></d:propstat></d:response></d:multistatus>)");
        return Server::Reply::text(404, "not here");
    });
    try {
        service().discoverCalendars(server.url("/dav/calendars/bob/"), "alice", std::string("pw"));
        ADD_FAILURE();
    } catch (const CalendarSyncError& error) {
        EXPECT_STREQ(error.what(), "No CalDAV calendars were found for this account.");
    }
    const auto requests = server.requests();
    // Then the server's own word on where the login's home is: its well-known address, then its
    // root as discovery from there goes, with the home today's layout places there.
    ASSERT_EQ(requests.size(), 5U);
    EXPECT_EQ(requests[2].path, "/.well-known/caldav");
    EXPECT_EQ(requests[3].path, "/");
    EXPECT_EQ(requests[3].header("Depth"), "1");
    EXPECT_EQ(requests[4].path, "/calendars/alice/");
    EXPECT_EQ(requests[0].method, "PROPFIND");
    EXPECT_EQ(requests[0].path, "/dav/calendars/bob/");
    EXPECT_EQ(requests[0].header("Depth"), "1");
    // One request asks for the calendars there and for the principal and home it names.
    EXPECT_NE(requests[0].body.find("current-user-principal"), std::string::npos);
    EXPECT_NE(requests[0].body.find("xmlns:cs=\"http://calendarserver.org/ns/\""), std::string::npos);
    EXPECT_EQ(requests[1].path, "/dav/calendars/alice/");
    // An address that is not there is told as such.
    try {
        service().discoverCalendars(server.url("/dav/calendar/bob/"), "alice", std::string("pw"));
        ADD_FAILURE();
    } catch (const CalendarSyncError& error) {
        EXPECT_STREQ(error.what(), "CalDAV request failed with HTTP 404.");
    }
}

// A PROPFIND answer for one resource: its resourcetype and, where given, the links discovery reads.
std::string resource(const std::string& href, const std::string& type, const std::string& props = {}) {
    return R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:response><d:href>)" +
           href + "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>" + type +
           "</d:resourcetype>" + props + "</d:prop></d:propstat></d:response></d:multistatus>";
}

// The server's root naming alice's principal, /principals/alice/, which names /home/alice/ as her home.
Server::Reply rootNamingAlicesPrincipal() {
    return Server::Reply::text(
        207,
        resource("/", "",
                 "<d:current-user-principal><d:href>/principals/alice/</d:href></d:current-user-principal>"));
}
Server::Reply alicesPrincipal() {
    return Server::Reply::text(
        207, resource("/principals/alice/", "<d:principal/>",
                      "<c:calendar-home-set><d:href>/home/alice/</d:href></c:calendar-home-set>"));
}

// A REPORT answer holding one calendar object.
std::string calendarData(const std::string& ics) {
    return R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
           "<d:response><c:calendar-data>" +
           ics + "</c:calendar-data></d:response></d:multistatus>";
}

TEST(CalDAVAgainstAStub, ABareServerNameLeadsThroughItsWellKnownAddress) {
    const std::string event = ics(vevent("UID:x\r\nDTSTART:20240305T100000Z\r\n"));
    Server server;
    server.setHandler([&](const Server::Request& r) {
        if (r.path == "/.well-known/caldav") return Server::Reply::redirect(301, "/remote.php/dav/");
        if (r.path == "/remote.php/dav/")
            return Server::Reply::text(
                207, resource(r.path, "",
                              "<d:current-user-principal><d:href>principals/users/alice/</d:href>"
                              "</d:current-user-principal>"));
        if (r.path == "/remote.php/dav/principals/users/alice/")
            return Server::Reply::text(207, resource(r.path, "<d:principal/>",
                                                     "<c:calendar-home-set><d:href>/remote.php/dav/calendars/"
                                                     "alice/</d:href></c:calendar-home-set>"));
        if (r.path == "/remote.php/dav/calendars/alice/" && r.header("Depth") == "1")
            return Server::Reply::text(207,
                                       resource("/remote.php/dav/calendars/alice/work/", "<c:calendar/>"));
        if (r.path == "/remote.php/dav/calendars/alice/work/" && r.method == "REPORT")
            return Server::Reply::text(207, calendarData(event));
        return Server::Reply::text(404, "not here");
    });
    const auto calendars = service().discoverCalendars(server.url(""), "alice", std::string("pw"));
    ASSERT_EQ(calendars.size(), 1U);
    EXPECT_EQ(calendars[0].id, "work");
    EXPECT_EQ(service()
                  .fetchEvents(settings(server.url("/"), "alice", "work"), std::string("pw"), at(2024, 3, 5),
                               at(2024, 3, 6))
                  .size(),
              1U);
}

// A principal's address typed where the server keeps the login's calendars elsewhere, and says
// so only from its root: by the principal it names there (RFC 6764, RFC 4791), by a home at
// today's layout below the root, or by calendars right at the root. A well-known address that
// holds its answer (a proxy that routes it nowhere; held here for 45 s, cut short when the server
// stops) costs a few seconds, not the request's 30, and the root is asked after it. Where the
// server says nothing beyond the address entered, the refusal names the address refused and says
// the calendars could not be listed.
TEST(CalDAVAgainstAStub, APrincipalsAddressFindsWhatDiscoveryFromTheServerRootFinds) {
    enum class Root { namesPrincipal, homeAtTodaysLayout, holdsCalendars, refuses };
    struct Case {
        const char* name;
        Root root;
        const char* calendar;  // where "work" lives
        bool wellKnownHeld = false;
    };
    const Case cases[] = {
        {"principal", Root::namesPrincipal, "/home/alice/work/"},
        {"principal, well-known address held", Root::namesPrincipal, "/home/alice/work/", true},
        {"today's layout", Root::homeAtTodaysLayout, "/calendars/alice/work/"},
        {"at the root", Root::holdsCalendars, "/work/"},
        {"refused", Root::refuses, "/home/alice/work/"},
    };
    const std::string event = ics(vevent("UID:x\r\nDTSTART:20240305T100000Z\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string calendar = c.calendar;
        const auto home = calendar.substr(0, calendar.rfind('/', calendar.size() - 2) + 1);
        Server server;
        server.setHandler([&](const Server::Request& r) {
            if (r.path == "/.well-known/caldav" && c.wellKnownHeld) {
                auto held = Server::Reply::redirect(301, "/");
                held.delayBeforeResponse = 45s;
                return held;
            }
            if (r.path == "/alice/" && r.method == "PROPFIND")
                return Server::Reply::text(207, resource(r.path, ""));
            if (c.root == Root::refuses) return Server::Reply::text(403, "no");
            if (r.path == "/" && c.root == Root::namesPrincipal) return rootNamingAlicesPrincipal();
            if (r.path == "/principals/alice/") return alicesPrincipal();
            if (r.path == home && r.method == "PROPFIND" && r.header("Depth") == "1")
                return Server::Reply::text(207, resource(calendar, "<c:calendar/>"));
            if (r.path == calendar && r.method == "REPORT")
                return Server::Reply::text(207, calendarData(event));
            return Server::Reply::text(r.path == "/" ? 207 : 404, resource("/", ""));
        });
        const auto told = [&](const std::string& id) {
            const auto started = steady_clock::now();
            std::string outcome;
            try {
                outcome = "read " +
                          std::to_string(service()
                                             .fetchEvents(settings(server.url("/alice/"), "alice", id),
                                                          std::string("pw"), at(2024, 3, 5), at(2024, 3, 6))
                                             .size());
            } catch (const std::exception&) {
                outcome = calDAVErrorDescription(std::current_exception());
            }
            EXPECT_LT(steady_clock::now() - started, 20s) << id;
            return outcome;
        };
        if (c.root == Root::refuses) {
            // The address entered answered: the refusal named is that of the address guessed from it.
            EXPECT_EQ(told("work"), "The server gave this account no access to " +
                                        server.url("/alice/calendars/alice/work/") +
                                        " (HTTP 403). The account's calendars could not be listed.");
            continue;
        }
        EXPECT_EQ(told("work"), "read 1");
        EXPECT_EQ(told("home"), "No calendar with the ID \"home\" was found. The account's calendars: work.");
    }
}

// Servers whose root, asked for its members, lists a calendar with the ID the user chose that is
// not the login's (another user's, a public one), while the principal the root names for the login
// has its own home: the account's calendars are that home's. The login's own calendar is read, or,
// where its home lacks it, nothing, and the text says where a calendar of that ID was seen; only
// that calendar's own address reads it. The login never reaches the other user's calendar.
TEST(CalDAVAgainstAStub, ACalendarTheRootListsOutsideTheLoginsHomeIsNeverReadForIt) {
    struct Layout {
        const char* name;
        const char* listedAtRoot;  // the calendar "work" that is not the login's
        const char* home;          // the home the login's principal names
        const char* ownCalendar;   // the login's calendar in it, if any
    };
    const Layout layouts[] = {
        {"another user's calendar, the login's own beside it", "/calendars/bob/work/", "/calendars/alice/",
         "work"},
        {"another user's calendar, the login's home without it", "/calendars/bob/work/", "/calendars/alice/",
         "personal"},
        {"another user's calendar, the login's home empty", "/calendars/bob/work/", "/calendars/alice/",
         nullptr},
        {"a public calendar at the root, the login's own elsewhere", "/work/", "/home/alice/", "work"},
        {"a public calendar at the root, the login's home without it", "/work/", "/home/alice/", "personal"},
    };
    const auto calendarWith = [](const std::string& uid) {
        return calendarData(ics(vevent("UID:" + uid + "\r\nDTSTART:20240305T100000Z\r\n")));
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string other = layout.listedAtRoot;
        const std::string home = layout.home;
        const std::string own = layout.ownCalendar ? home + layout.ownCalendar + "/" : "";
        Server server;
        server.setHandler([&](const Server::Request& r) {
            const bool listing = r.method == "PROPFIND" && r.header("Depth") == "1";
            if (r.path == "/" && r.method == "PROPFIND")
                return Server::Reply::text(
                    207,
                    R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
                    R"(<d:response><d:href>/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>)"
                    R"(</d:resourcetype><d:current-user-principal><d:href>/principals/alice/</d:href>)"
                    R"(</d:current-user-principal></d:prop></d:propstat></d:response><d:response><d:href>)" +
                        other +
                        R"(</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:calendar/>)"
                        R"(</d:resourcetype></d:prop></d:propstat></d:response></d:multistatus>)");
            if (r.path == "/principals/alice/")
                return Server::Reply::text(207, resource(r.path, "<d:principal/>",
                                                         "<c:calendar-home-set><d:href>" + home +
                                                             "</d:href></c:calendar-home-set>"));
            if (r.path == home && listing)
                return Server::Reply::text(207,
                                           own.empty() ? resource(home, "") : resource(own, "<c:calendar/>"));
            if (r.path == own && r.method == "REPORT") return Server::Reply::text(207, calendarWith("own"));
            if (r.path == other && r.method == "REPORT")
                return Server::Reply::text(207, calendarWith("other"));
            if (r.path == other) return Server::Reply::text(207, resource(other, "<c:calendar/>"));
            return Server::Reply::text(404, "not here");
        });
        const auto told = [&](const std::string& address, const std::string& id) {
            try {
                const auto events = service().fetchEvents(settings(server.url(address), "alice", id),
                                                          std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
                return "read " + (events.empty() ? std::string("nothing") : events[0].uid);
            } catch (const std::exception&) {
                return calDAVErrorDescription(std::current_exception());
            }
        };
        const std::string account = !layout.ownCalendar
                                        ? "No CalDAV calendars were found for this account."
                                        : "The account's calendars: " + std::string(layout.ownCalendar) + ".";
        const std::string ownRead = "read own-20240305T100000Z";
        for (const auto* address : {"/alice/", "/"}) {
            SCOPED_TRACE(address);
            if (own.ends_with("/work/")) {
                EXPECT_EQ(told(address, "work"), ownRead);
            } else {
                EXPECT_EQ(told(address, "work"), "A calendar with the ID \"work\" was found only at " +
                                                     server.url(other) +
                                                     ", outside this account's calendar home, and was not "
                                                     "read: it may be another user's. Enter that address if "
                                                     "it is the right one. " +
                                                     account);
            }
        }
        const auto requests = server.requests();
        EXPECT_FALSE(std::any_of(requests.begin(), requests.end(),
                                 [&](const auto& r) { return r.path == other && r.method == "REPORT"; }));
        // "Load calendars" lists the account's calendars alone.
        try {
            const auto calendars = service().discoverCalendars(server.url("/"), "alice", std::string("pw"));
            ASSERT_EQ(calendars.size(), 1U);
            EXPECT_EQ(calendars[0].id, std::string(layout.ownCalendar ? layout.ownCalendar : ""));
        } catch (const CalendarSyncError& error) {
            EXPECT_FALSE(layout.ownCalendar);
            EXPECT_EQ(calDAVErrorDescription(std::current_exception()),
                      "No CalDAV calendars were found for this account.");
        }
        // The address the text names reads that calendar, with or without the ID.
        EXPECT_EQ(told(other, "work"), "read other-20240305T100000Z");
        EXPECT_EQ(told(other, ""), "read other-20240305T100000Z");
    }
}

// A server that names no home for the login (the principal it names is not there) and lists
// calendars at its root: those right at the root or below a folder named after the login are the
// account's, and one is read by its ID only where no other of the account's has that ID; one under
// another login's name is never read, and is no rival. Where none is read, whatever the listing's
// order, the text says where calendars of that ID were seen. "Load calendars" lists what a sync
// reads, and where it lists nothing names what it saw.
TEST(CalDAVAgainstAStub, WhereNoHomeIsNamedTheRootsCalendarsAreNeverPickedByOrderOrOwner) {
    struct Case {
        std::vector<std::string> listed;
        const char* read;  // the calendar read, if any
    };
    const Case cases[] = {
        {{"/cal/bob/work/"}, nullptr},
        {{"/cal/bob/work/", "/cal/alice/work/"}, "/cal/alice/work/"},
        {{"/cal/alice/work/", "/cal/bob/work/"}, "/cal/alice/work/"},
        {{"/cal/alice/standup/", "/cal/bob/work/", "/cal/alice/work/"}, "/cal/alice/work/"},
        {{"/cal/alice/work/"}, "/cal/alice/work/"},
        {{"/work/", "/cal/alice/work/"}, nullptr},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& path : c.listed) trace += path + " ";
        SCOPED_TRACE(trace);
        Server server;
        server.setHandler([&](const Server::Request& r) {
            const bool listed = std::ranges::find(c.listed, r.path) != c.listed.end();
            if (r.path == "/" && r.method == "PROPFIND") {
                std::string body =
                    R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
                    R"(<d:response><d:href>/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>)"
                    R"(</d:resourcetype><d:current-user-principal><d:href>/principals/alice/</d:href>)"
                    R"(</d:current-user-principal></d:prop></d:propstat></d:response>)";
                for (const auto& path : c.listed)
                    body += "<d:response><d:href>" + path +
                            "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:calendar/>"
                            "</d:resourcetype></d:prop></d:propstat></d:response>";
                return Server::Reply::text(207, body + "</d:multistatus>");
            }
            if (listed && r.method == "REPORT")
                return Server::Reply::text(
                    207, calendarData(ics(vevent("UID:" + r.path + "\r\nDTSTART:20240305T100000Z\r\n"))));
            if (listed) return Server::Reply::text(207, resource(r.path, "<c:calendar/>"));
            return Server::Reply::text(404, "not here");
        });
        auto sorted = c.listed;
        std::ranges::sort(sorted);
        std::string seen;
        std::vector<std::string> own;
        for (const auto& path : sorted) {
            seen += (seen.empty() ? "" : ", ") + server.url(path);
            if (path.find("/bob/") == std::string::npos)
                own.push_back(CalDAVCalendarParser::calendarID(path));
        }
        const std::string several = "Calendars with the ID \"work\" were found at " + seen +
                                    ", and none was read: the server names no calendar home for this "
                                    "account, so which one is its own is not known. Enter the address of "
                                    "the right one.";
        for (const auto* address : {"/", "/alice/"}) {
            SCOPED_TRACE(address);
            std::string outcome;
            try {
                const auto events = service().fetchEvents(settings(server.url(address), "alice", "work"),
                                                          std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
                outcome = "read " + (events.empty() ? std::string("nothing") : events[0].uid);
            } catch (const std::exception&) {
                outcome = calDAVErrorDescription(std::current_exception());
            }
            if (c.read)
                EXPECT_EQ(outcome, "read " + std::string(c.read) + "-20240305T100000Z");
            else if (c.listed.size() == 1)
                EXPECT_EQ(outcome, "A calendar with the ID \"work\" was found only at " + seen +
                                       ", outside this account's calendar home, and was not read: it may be "
                                       "another user's. Enter that address if it is the right one. The "
                                       "account's calendars could not be listed.");
            else
                EXPECT_EQ(outcome, several);
        }
        for (const auto& r : server.requests()) {
            if (r.method == "REPORT" && std::ranges::find(c.listed, r.path) != c.listed.end()) {
                EXPECT_EQ(r.path, std::string(c.read ? c.read : "")) << "queried";
            }
        }
        // "Load calendars" lists what a sync reads: the account's, none under another login's name,
        // no ID two of them share; with none, it names what it saw, as the sync does.
        std::vector<std::string> offered;
        std::ranges::copy_if(own, std::back_inserter(offered),
                             [&](const std::string& id) { return std::ranges::count(own, id) == 1; });
        std::ranges::sort(offered);
        for (const auto* address : {"/", "/alice/"}) {
            SCOPED_TRACE(address);
            try {
                std::vector<std::string> ids;
                for (const auto& calendar :
                     service().discoverCalendars(server.url(address), "alice", std::string("pw")))
                    ids.push_back(calendar.id);
                std::ranges::sort(ids);
                EXPECT_EQ(ids, offered);
            } catch (const CalendarSyncError&) {
                EXPECT_TRUE(offered.empty());
                EXPECT_EQ(calDAVErrorDescription(std::current_exception()),
                          !own.empty()
                              ? several
                              : "No calendar of this account was found. The server names no calendar "
                                "home for this account, and the calendars it lists may be another "
                                "user's, so none was listed: " +
                                    seen + ". Enter the address of the right one.");
            }
        }
    }
}

// A server with no working principal (none named, or one that answers without the login) whose
// root lists a calendar in a folder: "Load calendars" names it, as a sync with its ID does, rather
// than telling the account it has none.
TEST(CalDAVAgainstAStub, LoadCalendarsNamesTheCalendarsItSawAndDidNotList) {
    for (const auto* principal :
         {"", "<d:current-user-principal><d:unauthenticated/></d:current-user-principal>"}) {
        SCOPED_TRACE(principal);
        Server server;
        server.setHandler([&](const Server::Request& r) {
            if (r.path == "/" && r.method == "PROPFIND")
                return Server::Reply::text(
                    207,
                    R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
                    R"(<d:response><d:href>/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>)"
                    R"(</d:resourcetype>)" +
                        std::string(principal) +
                        R"(</d:prop></d:propstat></d:response><d:response><d:href>/cal/work/</d:href>)"
                        R"(<d:propstat><d:prop><d:resourcetype><d:collection/><c:calendar/>)"
                        R"(</d:resourcetype></d:prop></d:propstat></d:response></d:multistatus>)");
            return Server::Reply::text(404, "not here");
        });
        for (const auto* address : {"/", "/alice/"}) {
            SCOPED_TRACE(address);
            try {
                service().discoverCalendars(server.url(address), "alice", std::string("pw"));
                ADD_FAILURE() << "listed";
            } catch (const std::exception&) {
                EXPECT_EQ(calDAVErrorDescription(std::current_exception()),
                          "No calendar of this account was found. The server names no calendar home for this "
                          "account, and the calendars it lists may be another user's, so none was listed: " +
                              server.url("/cal/work/") + ". Enter the address of the right one.");
            }
        }
    }
}

// The login's home answers and holds no calendar; the server refuses every address it does not
// have, as Radicale does, or answers it with 200 and no multistatus, as a site that answers any path
// with a page does. From the principal or from the root, the account is told it has no calendars,
// never that it has no access or that an answer could not be read.
TEST(CalDAVAgainstAStub, AnEmptyAccountIsToldItHasNoCalendarsWhereverItIsEntered) {
    for (const auto& [status, page] :
         {std::pair{403, "no"}, {200, ""}, {200, "<html><body>hello</body></html>"}}) {
        SCOPED_TRACE(std::to_string(status) + page);
        Server server;
        server.setHandler([&, status = status, page = page](const Server::Request& r) {
            const std::string principal =
                "<d:current-user-principal><d:href>/alice/</d:href></d:current-user-principal>";
            if (r.method != "PROPFIND") return Server::Reply::text(status, page);
            if (r.path == "/") return Server::Reply::text(207, resource("/", "", principal));
            if (r.path == "/alice/")
                return Server::Reply::text(
                    207, resource("/alice/", "<d:principal/>",
                                  principal + "<c:calendar-home-set><d:href>/home/alice/</d:href>"
                                              "</c:calendar-home-set>"));
            if (r.path == "/home/alice/") return Server::Reply::text(207, resource(r.path, ""));
            return Server::Reply::text(status, page);
        });
        for (const auto* address : {"/alice/", "/"}) {
            SCOPED_TRACE(address);
            try {
                service().fetchEvents(settings(server.url(address), "alice", "work"), std::string("pw"),
                                      at(2024, 3, 5), at(2024, 3, 6));
                ADD_FAILURE() << "read";
            } catch (const std::exception&) {
                EXPECT_EQ(
                    calDAVErrorDescription(std::current_exception()),
                    "No calendar with the ID \"work\" was found. No CalDAV calendars were found for this "
                    "account.");
            }
            try {
                service().discoverCalendars(server.url(address), "alice", std::string("pw"));
                ADD_FAILURE() << "listed";
            } catch (const std::exception&) {
                EXPECT_EQ(calDAVErrorDescription(std::current_exception()),
                          "No CalDAV calendars were found for this account.");
            }
        }
    }
}

TEST(CalDAVAgainstAStub, LinksToAnotherServerAreNeverFollowed) {
    Server elsewhere;
    elsewhere.setHandler(
        [](const Server::Request& r) { return Server::Reply::text(207, resource(r.path, "<c:calendar/>")); });
    Server server;
    server.setHandler([&](const Server::Request& r) {
        if (r.path == "/.well-known/caldav") return Server::Reply::redirect(301, elsewhere.url("/dav/"));
        if (r.path == "/")
            return Server::Reply::text(
                207, resource("/", "",
                              "<d:current-user-principal><d:href>" + elsewhere.url("/alice/") +
                                  "</d:href></d:current-user-principal>"));
        return Server::Reply::text(404, "not here");
    });
    // Said so, with the other server named, rather than as the status of the place first asked.
    const auto pointedElsewhere = "The CalDAV server pointed to another server (" + elsewhere.url("") +
                                  "), which was not followed: the login goes only to the server entered. "
                                  "Enter that server's address if it is the right one.";
    for (const auto& [address, calendar] : {std::pair{"/", ""}, {"/", "work"}}) {
        try {
            const auto events = service().fetchEvents(settings(server.url(address), "alice", calendar),
                                                      std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
            ADD_FAILURE() << events.size() << " events";
        } catch (const CalendarSyncError& error) {
            if (*calendar) {
                EXPECT_EQ(error.what(), pointedElsewhere);
            }
        }
    }
    try {
        service().discoverCalendars(server.url("/"), "alice", std::string("pw"));
        ADD_FAILURE();
    } catch (const CalendarSyncError& error) {
        EXPECT_EQ(error.what(), pointedElsewhere);
    }
    EXPECT_EQ(elsewhere.requestCount(), 0U);
}

// The calendar queries a stub saw (an empty answer is followed by a look at the address).
std::size_t reports(const Server& server) {
    const auto requests = server.requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "REPORT"; }));
}

TEST(CalDAVAgainstAStub, CachesByTheAutopilotsPollIntervalAndSharesSlowLoads) {
    Server server;
    server.setHandler([](const Server::Request&) {
        auto reply = Server::Reply::text(207, R"(<d:multistatus xmlns:d="DAV:"/>)");
        reply.delayBeforeResponse = 300ms;
        return reply;
    });
    auto clock = std::make_shared<test::ManualClock>(at(2024, 3, 5));
    const auto client = service(clock);
    const auto fetch = [&](const AppSettings& value) {
        client.fetchEvents(value, std::string("pw"), at(2024, 3, 5), at(2024, 3, 6));
    };
    // Two callers at once: one REPORT.
    std::thread other([&] { fetch(settings(server.url("/dav"), "alice", "work", 5)); });
    fetch(settings(server.url("/dav"), "alice", "work", 5));
    other.join();
    EXPECT_EQ(reports(server), 1U);
    // Poll interval 5 s: cached for 10 s.
    clock->advance(8s);
    fetch(settings(server.url("/dav"), "alice", "work", 5));
    EXPECT_EQ(reports(server), 1U);
    clock->advance(4s);
    fetch(settings(server.url("/dav"), "alice", "work", 5));
    EXPECT_EQ(reports(server), 2U);
    // Autopilot off: 60 s whatever the poll interval says.
    clock->advance(30s);
    fetch(settings(server.url("/dav"), "alice", "work"));
    EXPECT_EQ(reports(server), 2U);
}

// A sync of another range, asked while the start-up search waits on a slow well-known address,
// waits for that search instead of running a second one, and then asks the calendar once.
TEST(CalDAVAgainstAStub, ASyncDuringTheStartUpSearchWaitsForItRatherThanSearchingAgain) {
    const std::string event = ics(vevent("UID:x\r\nDTSTART:20240305T100000Z\r\n"));
    Server server;
    server.setHandler([&](const Server::Request& r) {
        if (r.path == "/.well-known/caldav") {
            auto held = Server::Reply::text(404, "not here");
            held.delayBeforeResponse = 2s;
            return held;
        }
        if (r.path == "/" && r.method == "PROPFIND") return rootNamingAlicesPrincipal();
        if (r.path == "/principals/alice/") return alicesPrincipal();
        if (r.path == "/home/alice/" && r.method == "PROPFIND")
            return Server::Reply::text(207, resource("/home/alice/work/", "<c:calendar/>"));
        if (r.path == "/home/alice/work/" && r.method == "REPORT")
            return Server::Reply::text(207, calendarData(event));
        return Server::Reply::text(404, "not here");
    });
    const auto cache = std::make_shared<CalendarFetchCoordinator>();
    const auto zone = [] { return date::locate_zone("Europe/Berlin"); };
    const auto value = settings(server.url("/alice/"), "alice", "work");
    std::thread startUp([&] {
        EXPECT_EQ(CalDAVCalendarService(nullptr, cache, zone)
                      .fetchEvents(value, std::string("pw"), at(2024, 3, 5), at(2024, 3, 6))
                      .size(),
                  1U);
    });
    const auto asked = [&](const std::string& method, const std::string& path) {
        const auto requests = server.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto& r) { return r.method == method && r.path == path; });
    };
    const auto until = steady_clock::now() + 10s;
    while (asked("PROPFIND", "/.well-known/caldav") == 0 && steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    // The local API's sync: another client, a wider range.
    EXPECT_EQ(CalDAVCalendarService(nullptr, cache, zone)
                  .fetchEvents(value, std::string("pw"), at(2024, 3, 4), at(2024, 3, 7))
                  .size(),
              1U);
    startUp.join();
    EXPECT_EQ(asked("PROPFIND", "/.well-known/caldav"), 1);
    EXPECT_EQ(asked("PROPFIND", "/"), 1);
    EXPECT_EQ(asked("REPORT", "/alice/calendars/alice/work/"), 1);
    EXPECT_EQ(asked("REPORT", "/home/alice/work/"), 2);
}

TEST(CalDAVAgainstAStub, ACachedRefusalDoesNotOutliveTheCorrectedPassword) {
    Server server;
    server.setHandler([](const Server::Request& request) {
        if (request.header("Authorization") != "Basic YWxpY2U6cmlnaHQ=")  // alice:right
            return Server::Reply::text(401, "no");
        return Server::Reply::text(207, R"(<d:multistatus xmlns:d="DAV:"/>)");
    });
    const auto client = service();
    const auto value = settings(server.url("/dav"), "alice", "work");
    EXPECT_THROW(client.fetchEvents(value, std::string("wrong"), at(2024, 3, 5), at(2024, 3, 6)),
                 CalendarSyncError);
    EXPECT_THROW(client.fetchEvents(value, std::string("wrong"), at(2024, 3, 5), at(2024, 3, 6)),
                 SuppressedCalendarFetchError);
    EXPECT_NO_THROW(client.fetchEvents(value, std::string("right"), at(2024, 3, 5), at(2024, 3, 6)));
    // And the result fetched with the right password is not handed to the wrong one.
    EXPECT_THROW(client.fetchEvents(value, std::string("wrong"), at(2024, 3, 5), at(2024, 3, 6)),
                 SuppressedCalendarFetchError);
    EXPECT_EQ(reports(server), 2U);
}

}  // namespace
}  // namespace corvane
