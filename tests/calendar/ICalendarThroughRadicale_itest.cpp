// Calendar files the reader once misread, stored in a real Radicale on 127.0.0.1 and fetched
// by the CalDAV client: what the autopilot sees is the meeting at its real time.
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/settings/AppSettings.hpp"
#include "support/GoldenFolders.hpp"
#include "support/RadicaleServer.hpp"
#include "support/TestPaths.hpp"

namespace corvane {
namespace {
using namespace std::chrono;

// Midnight UTC at the start of the given day, whatever zone the test gives the user, so the ranges
// below are UTC ranges.
system_clock::time_point at(int y, unsigned m, unsigned d) {
    return system_clock::time_point(date::sys_days(date::year{y} / m / d).time_since_epoch());
}

// Stores the text as one calendar object, reads it back through the CalDAV client for a user in
// the given zone, and returns title and UTC start of each event in the order the service gives
// them. The server must already hold the "work" calendar.
std::vector<std::pair<std::string, std::string>> fetched(test::RadicaleServer& radicale,
                                                         const std::string& text, const char* zone,
                                                         system_clock::time_point from,
                                                         system_clock::time_point to) {
    // 201 means a newly created resource, so each call needs a server on which event.ics does not
    // exist yet. The check is EXPECT because gtest's fatal ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_EQ(radicale.request("PUT", "/dav/calendars/alice/work/event.ics", text), 201);
    AppSettings settings = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(settings.automation);
    // The user and the calendar name have to match the path of the PUT above, or the client would
    // look elsewhere than where the event was stored.
    calDAV.config.url = radicale.url("/dav");
    calDAV.config.username = "alice";
    calDAV.name = "work";
    setCalDAVSettings(settings.automation, calDAV);
    // The user's zone comes in through this callback, so the test does not depend on the zone of
    // the machine it runs on.
    CalDAVCalendarService service(nullptr,
                                  std::make_shared<CalendarFetchCoordinator>(std::make_shared<SystemClock>()),
                                  [zone] { return date::locate_zone(zone); });
    std::vector<std::pair<std::string, std::string>> result;
    // Without the floor to seconds, %T would also print the clock's fractional digits and no
    // expected text would match.
    for (const auto& event : service.fetchEvents(settings, std::string("pw"), from, to))
        result.emplace_back(event.title, date::format("%FT%TZ", floor<seconds>(event.startAt)));
    return result;
}

TEST(ICalendarThroughRadicale, AZoneWhoseRulesNameTheHourKeepsDaylightSaving) {
    test::RadicaleServer radicale;
    // Stops the test here if the calendar could not be made, since the PUT in fetched needs it.
    ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
    // Lotus Notes writes the hour of the change into the zone's own rules.
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Lotus Development Corporation//NONSGML Notes "
        "9.0.1//EN_C\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Eastern\r\n"
        "BEGIN:STANDARD\r\nDTSTART:19501105T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
        "RRULE:FREQ=YEARLY;BYMINUTE=0;BYHOUR=2;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19500312T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
        "RRULE:FREQ=YEARLY;BYMINUTE=0;BYHOUR=2;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:review\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=\"Eastern\":"
        "20240110T100000\r\n"
        "DTEND;TZID=\"Eastern\":20240110T110000\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=10\r\nSUMMARY:Review\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // The June occurrence falls under the daylight rule, so 10:00 at -0400 is 14:00Z; with the
    // standard offset of -0500 it would come out as 15:00Z. The range holds only the 10th of June.
    EXPECT_EQ(fetched(radicale, text, "Europe/Berlin", at(2024, 6, 1), at(2024, 7, 1)),
              (std::vector<std::pair<std::string, std::string>>{{"Review", "2024-06-10T14:00:00Z"}}));
}

TEST(ICalendarThroughRadicale, AMovedOccurrenceWrittenInUTCLeavesNoPhantom) {
    test::RadicaleServer radicale;
    ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
    // The golden test and the libical comparison read this file too, so an edit to it affects all
    // three.
    const auto text = test::readGoldenFile(test::testDataDirectory() / "calendar" / "golden" /
                                           "overrides_in_utc" / "calendar.ics");
    const auto occurrences = fetched(radicale, text, "America/Los_Angeles", at(2024, 1, 15), at(2024, 1, 22));
    // Comparing the whole list also proves that no second event is left in the week. 03:30Z on the
    // 19th is 19:30 on the 18th in Los Angeles, at -0800.
    EXPECT_EQ(occurrences, (std::vector<std::pair<std::string, std::string>>{
                               {"Weekly sync (moved to 19:30)", "2024-01-19T03:30:00Z"}}));
}

// A server that writes a TZID on every all-day date: for a user east of that zone the series
// stays on its Thursdays, each from midnight of the user's day.
TEST(ICalendarThroughRadicale, AnAllDaySeriesWrittenWithAZoneStaysOnItsDays) {
    test::RadicaleServer radicale;
    ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//All-day//EN\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:America/Denver\r\n"
        "BEGIN:STANDARD\r\nDTSTART:19701101T020000\r\nTZOFFSETFROM:-0600\r\nTZOFFSETTO:-0700\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19700308T020000\r\nTZOFFSETFROM:-0700\r\nTZOFFSETTO:-0600\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\n"
        "UID:thursdays\r\nDTSTAMP:20261101T000000Z\r\nDTSTART;TZID=America/Denver;VALUE=DATE:20261203\r\n"
        "DTEND;TZID=America/Denver;VALUE=DATE:20261204\r\nRRULE:FREQ=WEEKLY;BYDAY=TH\r\n"
        "SUMMARY:Remote day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // The range leaves out the 3rd and the 24th, so two Thursdays remain. Midnight in Berlin on 10
    // December, at +0100, is 23:00Z on the 9th; midnight in Denver would have given 07:00Z on the
    // 10th.
    EXPECT_EQ(fetched(radicale, text, "Europe/Berlin", at(2026, 12, 7), at(2026, 12, 21)),
              (std::vector<std::pair<std::string, std::string>>{{"Remote day", "2026-12-09T23:00:00Z"},
                                                                {"Remote day", "2026-12-16T23:00:00Z"}}));
}

}  // namespace
}  // namespace corvane
