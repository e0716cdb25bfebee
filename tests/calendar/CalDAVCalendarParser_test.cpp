// The reader's line rules, dates and rules, as tables; whole calendars are in the golden test.
#include "calendar/CalDAVCalendarParser.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>

#include "core/common/TimeFormat.hpp"
#include "core/logging/LoggingService.hpp"

namespace corvane {
namespace {
namespace parser = CalDAVCalendarParser;
using namespace std::chrono;
using parser::DateOnly;
using parser::Seconds;

const date::time_zone* zone(const char* name) {
    return date::locate_zone(name);
}
const date::time_zone* const kNewYork = zone("America/New_York");
const parser::ICSTimeZone kBerlin = parser::ICSTimeZone::of(zone("Europe/Berlin"));

Seconds utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return Seconds(date::sys_days(date::year{y} / m / d)) + hours(hh) + minutes(mm) + seconds(ss);
}

std::string event(const std::string& lines) {
    return "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\n";
}

std::vector<CalendarEvent> expand(const std::string& text, Seconds from, Seconds to,
                                  const date::time_zone* systemZone = kNewYork) {
    return parser::events(text, "Work", from, to, systemZone);
}

TEST(ICalendarLines, UnfoldingJoinsContinuationsAndDropsBlankLines) {
    EXPECT_EQ(parser::unfoldICSLines("A:1\r\n B\r\n\tC\r\n  D\r\n\r\n   \r\nE:2\rF\n"),
              (std::vector<std::string>{"A:1BC D  ", "E:2\rF"}));  // a blank continuation still continues
    // A continuation before any line is a line of its own, leading space kept.
    EXPECT_EQ(parser::unfoldICSLines(" X:1\nY:2"), (std::vector<std::string>{" X:1", "Y:2"}));
    EXPECT_TRUE(parser::unfoldICSLines("\r\n \r\n").empty());
}

// A file whose lines end in CR alone is read as the same file with CR LF (and logged), zone
// definition and folding included; a lone CR inside a file with line feeds is no line break.
TEST(ICalendarLines, AFileWithCarriageReturnsAloneIsReadAsWithLineFeeds) {
    const std::string withLineFeeds =
        "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Team Zone\r\nBEGIN:STANDARD\r\n"
        "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:returns-only\r\nSUMMARY:Weekly\r\n  review\r\n"
        "DTSTART;TZID=Team Zone:20240108T120000\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    std::string returnsOnly = withLineFeeds;
    std::erase(returnsOnly, '\n');
    const auto expected = expand(withLineFeeds, utc(2024, 1, 1), utc(2024, 2, 1));
    ASSERT_EQ(expected.size(), 2U);
    EXPECT_EQ(expected[0].title, "Weekly review");
    EXPECT_EQ(expected[0].startAt, utc(2024, 1, 8, 9));
    EXPECT_EQ(expand(returnsOnly, utc(2024, 1, 1), utc(2024, 2, 1)), expected);

    std::ifstream file(LoggingService::shared()->logsDirectoryURL() / "app.log");
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(
        log.find("Calendar event returns-only read leniently: lines that end in a carriage return alone"),
        std::string::npos);
}

TEST(ICalendarLines, NamesValuesAndParameters) {
    struct Case {
        std::string line;
        std::string name;
        std::optional<std::string> value;
        std::optional<std::string> cn;
    };
    const std::vector<Case> cases = {
        {"summary:Hello", "SUMMARY", "Hello", {}},
        {"SUMMARY:", "SUMMARY", {}, {}},
        {"SUMMARY", "SUMMARY", {}, {}},
        {":SUMMARY:late:r", "SUMMARY", "late:r", {}},
        {";X;CN=a:v", "X", "v", "a"},
        {"SUMMARY::x", "SUMMARY", ":x", {}},
        {"DESCRIPTION:a\\,b\\;c\\nd\\Ne\\\\f", "DESCRIPTION", "a,b;c\nd\\Ne\\\\f", {}},
        {"SUMMARY:Review \\\"Q3\\\"", "SUMMARY", "Review \"Q3\"", {}},
        {"ATTENDEE;cn=\"Ann, Lee\";ROLE=CHAIR:mailto:a@b", "ATTENDEE", "mailto:a@b", "Ann, Lee"},
        {"ATTENDEE;CN=;CN=Second:x", "ATTENDEE", "x", "Second"},
        {"ATTENDEE;CN==x:y", "ATTENDEE", "y", "=x"},
        {"ATTENDEE;=CN=z:y", "ATTENDEE", "y", "z"},
        {"ATTENDEE;CN=\"\":y", "ATTENDEE", "y", ""},
        // Quoted values keep their ":" and ";".
        {"ATTENDEE;SENT-BY=\"mailto:boss@x\";CN=\"Lee; Ann\":mailto:a@x", "ATTENDEE", "mailto:a@x",
         "Lee; Ann"},
        {"ATTENDEE;DELEGATED-FROM=\"mailto:b@x\",\"mailto:c@x\";CN=A:mailto:a@x", "ATTENDEE", "mailto:a@x",
         "A"},
        {"ATTENDEE;CN=\"open:y", "ATTENDEE", "y", "open"},  // a quote that never closes
        {"", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parser::propertyName(c.line), c.name);
        EXPECT_EQ(parser::propertyValue(c.line), c.value);
        EXPECT_EQ(parser::parameterValue("CN", c.line), c.cn);
    }
}

TEST(ICalendarDates, ReadsEachFormInItsZone) {
    struct Case {
        std::string line;
        std::optional<Seconds> instant;
        std::string zone;
    };
    const std::vector<Case> cases = {
        {"DTSTART;VALUE=DATE:20240105", utc(2024, 1, 5, 5), "America/New_York"},
        {"DTSTART;TZID=Europe/Berlin;VALUE=DATE:20240105", utc(2024, 1, 5, 5), "Europe/Berlin"},
        {"DTSTART;TZID=Europe/Berlin:20240105T090000", utc(2024, 1, 5, 8), "Europe/Berlin"},
        {"DTSTART;TZID=\"Europe/Berlin\":20240105T090000", utc(2024, 1, 5, 8), "Europe/Berlin"},
        {"DTSTART;TZID=W. Europe Standard Time:20240105T090000", utc(2024, 1, 5, 8), "Europe/Berlin"},
        // The global form of a database name, and a vendor's path that ends in one.
        {"DTSTART;TZID=/Europe/Berlin:20240105T090000", utc(2024, 1, 5, 8), "Europe/Berlin"},
        {"DTSTART;TZID=/citadel.org/20190914_1/Europe/Berlin:20240105T090000", utc(2024, 1, 5, 8),
         "Europe/Berlin"},
        // Spaces some writers leave around a date are read past.
        {"DTSTART:20240105T090000Z  ", utc(2024, 1, 5, 9), "UTC"},
        {"DTSTART;TZID=Europe/Berlin: 20240105T090000\t", utc(2024, 1, 5, 8), "Europe/Berlin"},
        {"DTSTART;TZID=Nowhere Standard Time:20240105T090000", utc(2024, 1, 5, 14), "America/New_York"},
        // Quotes protect the colon and the commas of a display name used as a TZID.
        {"DTSTART;TZID=\"(UTC+01:00) Amsterdam, Berlin\":20240105T090000", utc(2024, 1, 5, 14),
         "America/New_York"},
        {"DTSTART;TZID=../../../etc/passwd:20240105T090000", utc(2024, 1, 5, 14), "America/New_York"},
        {"DTSTART:20240105T090000Z", utc(2024, 1, 5, 9), "UTC"},
        {"DTSTART:20240105T090000", utc(2024, 1, 5, 14), "America/New_York"},
        // 02:30 does not exist on this day in Berlin: read with the offset before the gap.
        {"DTSTART;TZID=Europe/Berlin:20240331T023000", utc(2024, 3, 31, 1, 30), "Europe/Berlin"},
        // 02:30 occurs twice: the first, still in summer time.
        {"DTSTART;TZID=Europe/Berlin:20241027T023000", utc(2024, 10, 27, 0, 30), "Europe/Berlin"},
        {"DTSTART:20240105T090000z", {}, "America/New_York"},
        {"DTSTART:20240105T250000Z", {}, "UTC"},
        {"DTSTART:20230229", {}, "America/New_York"},
        {"DTSTART:2024-01-05", {}, "America/New_York"},
        {"DTSTART:00000101", {}, "America/New_York"},
        {"DTSTART:99991231T000000Z", {}, "UTC"},  // beyond what an instant can hold
        {"DTSTART:", {}, "America/New_York"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parser::icalDate(c.line, kNewYork), c.instant);
        EXPECT_EQ(parser::timeZone(c.line, kNewYork).identifier(), c.zone);
    }
}

TEST(ICalendarDates, ExclusionsAreInstantsOrTheDaysWritten) {
    const auto read = [&](std::vector<std::string> lines) {
        return parser::exclusions(lines, zone("Europe/Berlin"));
    };
    // A UTC or zoned time names one occurrence by its instant, whatever day it falls on.
    const auto zoned = read({"EXDATE;TZID=America/New_York:20240105T190000,20240112T190000",
                             "EXDATE:20240105T030000Z", "EXDATE:20240105T030000Z "});
    EXPECT_EQ(zoned.starts, (std::vector<Seconds>{utc(2024, 1, 5, 3), utc(2024, 1, 6), utc(2024, 1, 13)}));
    EXPECT_TRUE(zoned.days.empty());
    // A date or floating time names its day even when the system zone is far from the event's.
    const auto days =
        read({"EXDATE;VALUE=DATE:20240105,,20240107", "EXDATE:20240109T010000", "EXDATE:junk,20240105"});
    EXPECT_EQ(days.days, (std::vector<DateOnly>{{2024, 1, 5}, {2024, 1, 7}, {2024, 1, 9}}));
    EXPECT_TRUE(days.starts.empty());
    const auto none = read({"EXDATE:", "EXDATE"});
    EXPECT_TRUE(none.days.empty() && none.starts.empty());
}

TEST(ICalendarPeople, ParticipantFieldsAndRSVP) {
    struct Case {
        std::string line;
        CalendarParticipant expected;
    };
    const std::vector<Case> cases = {
        {"ATTENDEE;RSVP=true:mailto:a@example.com", {{}, "a@example.com", {}, {}, true}},
        {"ATTENDEE;RSVP=True:MailTo:a@example.com", {{}, "a@example.com", {}, {}, true}},
        {"ATTENDEE;RSVP=FALSE:a@example.com", {{}, "a@example.com", {}, {}, false}},
        {"ATTENDEE;RSVP=yes:a@example.com", {{}, "a@example.com", {}, {}, false}},
        {"ATTENDEE;CN=\" Ann \";ROLE=\"CHAIR\";PARTSTAT=accepted: mailto:A@Example.COM ",
         {"Ann", "A@Example.COM", "CHAIR", "accepted", {}}},
        {"ATTENDEE;CN=Room:mailto:", {"Room", {}, {}, {}, {}}},
        {"ATTENDEE;SENT-BY=\"mailto:boss@example.com\";CN=Ann:mailto:ann@example.com",
         {"Ann", "ann@example.com", {}, {}, {}}},
        {"ORGANIZER:", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parser::participant(c.line), c.expected);
    }
}

TEST(ICalendarPeople, CountsDistinctAddressesAndNamedPeople) {
    const auto person = [](std::optional<std::string> name, std::optional<std::string> email) {
        return CalendarParticipant{std::move(name), std::move(email), {}, {}, {}};
    };
    const std::vector<CalendarParticipant> attendees = {
        person({}, "ann@example.com"),
        person("Ann", "ANN@example.com"),
        person("Room", {}),
        person("Room", {}),  // names are not compared: two rooms
        person("", {}),      // neither name nor address: not counted
        person("Émile", "ÉMILE@example.com")};
    EXPECT_EQ(parser::participantCount(attendees, person({}, "émile@example.com")), 4);
    EXPECT_EQ(parser::participantCount({}, std::nullopt), 1);
    EXPECT_EQ(parser::participantCount({person({}, "a@x")}, std::nullopt), 1);
    EXPECT_EQ(parser::participantCount({person({}, "a@x")}, person({}, "b@x")), 2);
}

TEST(ICalendarLinks, FindsDistinctLinksInValuesAndBareLines) {
    const std::vector<std::string> lines = {
        "DESCRIPTION:See https://meet.example.com/abc.\\nmore text https://meet.example.com/abc",
        "LOCATION:HTTP://Example.org/Room\xC2\xA0(fallback) (https://x.example/a) \"https://q.example/\"",
        "X-LINK https://cut.example/path",  // its own colon makes "//cut…" the value
        "URL:https://",
        "COMMENT:https://a.example/\\,b;",
        "X-NOTE:httpx://no https//no",
    };
    EXPECT_EQ(
        parser::meetingURLs(lines),
        (std::vector<std::string>{"https://meet.example.com/abc", "HTTP://Example.org/Room",
                                  "https://x.example/a", "https://q.example/", "https://a.example/,b"}));
}

TEST(ICalendarEvents, AnEventWithoutUIDKeepsOneIdentityAcrossFetches) {
    const auto text = [](const std::string& start, const std::string& summary) {
        return event("DTSTART" + start + "\r\nSUMMARY:" + summary + "\r\n");
    };
    const auto uid = [&](const std::string& body, const std::string& calendar = "Work") {
        return parser::parseEvent(body, calendar, kNewYork)->uid;
    };
    const auto first = uid(text(":20240105T090000Z", "Standup"));
    EXPECT_EQ(first, uid(text(":20240105T090000Z", "Standup")));
    EXPECT_EQ(first.size(), 36U);
    EXPECT_EQ(first[8], '-');
    EXPECT_EQ(first, uid(text(":20240105T090000Z", "Standup"), " Work "));  // the trimmed name
    const std::set<std::string> others = {first, uid(text(":20240105T090000Z", "Standup"), "Home"),
                                          uid(text(":20240105T100000Z", "Standup")),
                                          uid(text(";TZID=Europe/Berlin:20240105T090000Z", "Standup")),
                                          uid(text(":20240105T090000Z", "Standup 2"))};
    EXPECT_EQ(others.size(), 5U);
    // A UID that is there is used without the blanks around it, or the stray carriage return a
    // line may end in (libical reads both so too).
    EXPECT_EQ(uid(event("UID: spaced \r\nDTSTART:20240105T090000Z\r\n")), "spaced");
    EXPECT_EQ(uid(event("UID:stray-return\r\r\nDTSTART:20240105T090000Z\r\n")), "stray-return");
    EXPECT_EQ(uid(event("UID:\r\r\nDTSTART:20240105T090000Z\r\n")).size(), 36U);
}

// Component names in any letter case (some mail invitations write "BEGIN:vEvent") read as the
// same calendar in capitals, zone definition included; a calendar object with VEVENT lines
// that gives no event is logged, one with none is not.
TEST(ICalendarEvents, ComponentNamesInAnyCaseAndCalendarsWithoutAReadableEvent) {
    const std::string capitals =
        "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Team Zone\r\nBEGIN:STANDARD\r\n"
        "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Team Zone:20240108T120000\r\n"
        "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:b\r\nDTSTART:20240109T120000Z\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    const auto expected = expand(capitals, utc(2024, 1, 1), utc(2024, 2, 1));
    ASSERT_EQ(expected.size(), 2U);
    EXPECT_EQ(expected[0].startAt, utc(2024, 1, 8, 9));
    // BEGIN, END and the names of the calendar, the zone and the event, as other writers spell them.
    const std::vector<std::array<std::string, 5>> spellings = {
        {"BEGIN:", "END:", "vCalendar", "vTimezone", "vEvent"},
        {"Begin:", "End:", "VCALENDAR", "VTIMEZONE", "VEVENT"},
        {"begin:", "end:", "vcalendar", "Vtimezone", "vevent"},
    };
    for (const auto& spelling : spellings) {
        std::string text = capitals;
        const auto replace = [&](const std::string& from, const std::string& to) {
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        };
        replace("BEGIN:", spelling[0]);
        replace("END:", spelling[1]);
        replace("VCALENDAR", spelling[2]);
        replace("VTIMEZONE", spelling[3]);
        replace("VEVENT", spelling[4]);
        SCOPED_TRACE(text);
        EXPECT_EQ(expand(text, utc(2024, 1, 1), utc(2024, 2, 1)), expected);
    }

    EXPECT_TRUE(expand(event("UID:no-start\r\nSUMMARY:Lunch\r\n"), utc(2024, 1, 1), utc(2024, 2, 1)).empty());
    EXPECT_TRUE(
        expand("BEGIN:VTODO\r\nUID:a-task\r\nEND:VTODO\r\n", utc(2024, 1, 1), utc(2024, 2, 1)).empty());
    std::ifstream file(LoggingService::shared()->logsDirectoryURL() / "app.log");
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(
        log.find("Calendar object no-start of Work holds VEVENT lines but no event that can be read; it "
                 "is left out"),
        std::string::npos);
    EXPECT_EQ(log.find("Calendar object a-task"), std::string::npos);
}

TEST(Recurrence, MatchesTheRuleOnEachDay) {
    const auto monday = utc(2024, 1, 1, 9);  // 10:00 in Berlin
    struct Case {
        std::string rule;
        DateOnly day;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"FREQ=WEEKLY;BYDAY=MO,WE", {2024, 1, 1}, true},
        {"FREQ=WEEKLY;BYDAY=MO,WE", {2024, 1, 3}, true},
        {"FREQ=WEEKLY;BYDAY=MO,WE", {2024, 1, 2}, false},
        {"FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2", {2024, 1, 8}, false},
        {"FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2", {2024, 1, 17}, true},
        {"FREQ=WEEKLY;BYDAY=SU;INTERVAL=2", {2024, 1, 7}, true},  // weeks begin on Monday
        {"FREQ=WEEKLY;BYDAY=SU;INTERVAL=2", {2024, 1, 14}, false},
        {"FREQ=WEEKLY;BYDAY=TU", {2024, 1, 1}, false},
        {"FREQ=WEEKLY", {2024, 1, 8}, true},
        {"FREQ=WEEKLY", {2024, 1, 9}, false},
        {"FREQ=WEEKLY;BYDAY=1MO", {2024, 1, 8}, false},
        {"FREQ=WEEKLY;BYDAY=mo", {2024, 1, 8}, true},
        {"FREQ=DAILY", {2023, 12, 31}, false},
        {"FREQ=DAILY;UNTIL=20240110T225959Z", {2024, 1, 10}, true},
        // UNTIL is an instant: 23:00Z is already 11 January in Berlin, but 10:00 that day is later.
        {"FREQ=DAILY;UNTIL=20240110T230000Z", {2024, 1, 11}, false},
        {"FREQ=DAILY;UNTIL=20240111T090000Z", {2024, 1, 11}, true},
        {"FREQ=DAILY;UNTIL=20240110", {2024, 1, 11}, false},
        // An end that cannot be read refuses the rule: never a series without end.
        {"FREQ=DAILY;UNTIL=junk", {2030, 1, 1}, false},
        {"FREQ=DAILY;UNTIL=20263112T000000Z", {2024, 1, 2}, false},
        {"FREQ=DAILY;COUNT=3;COUNT=5", {2024, 1, 2}, false},
        {"FREQ=DAILY;INTERVAL=3", {2024, 1, 4}, true},
        {"FREQ=DAILY;INTERVAL=+3", {2024, 1, 4}, true},
        {"FREQ=DAILY;INTERVAL=+-3", {2024, 1, 2}, true},
        {"FREQ=DAILY;INTERVAL=0", {2024, 1, 2}, true},
        {"FREQ=DAILY;INTERVAL=99999999999999999999", {2024, 1, 2}, true},
        {"FREQ=DAILY;INTERVAL=-9223372036854775808", {2024, 1, 2}, false},
        {"FREQ=MONTHLY", {2024, 2, 1}, true},
        {"FREQ=MONTHLY", {2024, 2, 2}, false},
        {"FREQ=MONTHLY;INTERVAL=12", {2025, 1, 1}, true},
        {"FREQ=YEARLY", {2024, 1, 1}, true},
        {"FREQ=YEARLY", {2025, 1, 1}, true},
        {"FREQ=YEARLY", {2024, 2, 1}, false},
        {"INTERVAL=1", {2024, 1, 1}, false},
        {"FREQ=DAILY;COUNT=1", {2024, 1, 1}, true},
        {"FREQ=DAILY;COUNT=1", {2024, 1, 5}, false},
        {"FREQ=DAILY;COUNT=5", {2024, 1, 5}, true},
        {"FREQ=DAILY;COUNT=5", {2024, 1, 6}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule + " " + std::to_string(c.day.month) + "/" + std::to_string(c.day.day));
        EXPECT_EQ(parser::matchesRecurrence(c.rule, monday, c.day, kBerlin), c.matches);
    }
    EXPECT_EQ(parser::recurrenceValue("byday", ";BYDAY=mo,we;;=X=1"), "MO,WE");
    EXPECT_EQ(parser::recurrenceValue("X", "=X=1"), "1");
    EXPECT_EQ(parser::recurrenceValue("FREQ", "FREQ=;FREQ"), std::nullopt);
    EXPECT_EQ(parser::weekdayCode({2024, 1, 7}), "SU");
    EXPECT_EQ(parser::days({2024, 2, 28}, {2024, 3, 1}),
              (std::vector<DateOnly>{{2024, 2, 28}, {2024, 2, 29}, {2024, 3, 1}}));
    EXPECT_TRUE(parser::days({2024, 3, 1}, {2024, 2, 28}).empty());
    EXPECT_EQ(parser::replacingDate(monday, {2024, 7, 1}, kBerlin), utc(2024, 7, 1, 8));
}

// The starts of every occurrence of one event over a range, as "yyyy-mm-dd hh:mm" in UTC.
std::vector<std::string> starts(const std::string& lines, Seconds from, Seconds to,
                                const std::string& calendarHead = "") {
    std::vector<std::string> result;
    for (const auto& occurrence : expand(calendarHead + event("UID:e\r\n" + lines), from, to))
        result.push_back(date::format("%Y-%m-%d %H:%M", floor<minutes>(occurrence.startAt)));
    return result;
}

TEST(Recurrence, ExpandsTheRulesCalendarsWrite) {
    struct Case {
        std::string lines;
        std::vector<std::string> expected;
    };
    const std::string berlin = "DTSTART;TZID=Europe/Berlin:";
    const std::vector<Case> cases = {
        // The third Wednesday and the last Friday of each month.
        {berlin + "20240117T100000\r\nRRULE:FREQ=MONTHLY;BYDAY=3WE\r\n",
         {"2024-01-17 09:00", "2024-02-21 09:00", "2024-03-20 09:00", "2024-04-17 08:00"}},
        {berlin + "20240126T100000\r\nRRULE:FREQ=MONTHLY;BYDAY=-1FR\r\n",
         {"2024-01-26 09:00", "2024-02-23 09:00", "2024-03-29 09:00", "2024-04-26 08:00"}},
        // The last working day of each month; the second to last day of each month.
        {berlin + "20240131T100000\r\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\r\n",
         {"2024-01-31 09:00", "2024-02-29 09:00", "2024-03-29 09:00", "2024-04-30 08:00"}},
        {berlin + "20240130T100000\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=-2;COUNT=3\r\n",
         {"2024-01-30 09:00", "2024-02-28 09:00", "2024-03-30 09:00"}},
        // Every weekday: no weekends; COUNT counts from DTSTART and EXDATE days still count.
        {berlin + "20240105T100000\r\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=4\r\n"
                  "EXDATE;TZID=Europe/Berlin:20240109T100000\r\n",
         {"2024-01-05 09:00", "2024-01-08 09:00", "2024-01-10 09:00"}},
        // UNTIL by instant: the occurrence at 09:00Z on 3 January is after 08:59:59Z.
        {berlin + "20240101T100000\r\nRRULE:FREQ=DAILY;UNTIL=20240103T085959Z\r\n",
         {"2024-01-01 09:00", "2024-01-02 09:00"}},
        // RFC 5545's WKST example: the same rule with weeks from Monday or from Sunday.
        {"DTSTART:20240102T090000Z\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO\r\n",
         {"2024-01-02 09:00", "2024-01-07 09:00", "2024-01-16 09:00", "2024-01-21 09:00"}},
        {"DTSTART:20240102T090000Z\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU\r\n",
         {"2024-01-02 09:00", "2024-01-14 09:00", "2024-01-16 09:00", "2024-01-28 09:00"}},
        // Yearly on the second Sunday of March and on 29 February (leap years only).
        {"DTSTART:20240310T090000Z\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU;COUNT=3\r\n",
         {"2024-03-10 09:00"}},
        {"DTSTART:20240229T090000Z\r\nRRULE:FREQ=YEARLY;UNTIL=20290101T000000Z\r\n", {"2024-02-29 09:00"}},
        // Quarterly in given months; RDATE adds a start (a period brings its own end).
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=MONTHLY;BYMONTH=1,4,7,10;COUNT=3\r\n"
         "RDATE;VALUE=PERIOD:20240220T120000Z/PT2H\r\nRDATE:20240115T090000Z\r\n",
         {"2024-01-15 09:00", "2024-02-20 12:00", "2024-04-15 09:00"}},
        {"DTSTART:20240115T090000Z\r\nRDATE;VALUE=DATE-TIME:20240116T090000Z,20240118T100000Z\r\n",
         {"2024-01-15 09:00", "2024-01-16 09:00", "2024-01-18 10:00"}},
        // Times of day: each day's set is every BYHOUR with every BYMINUTE; BYSETPOS and COUNT
        // count times, not days.
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=DAILY;BYHOUR=17,9;COUNT=3\r\n",
         {"2024-01-15 09:00", "2024-01-15 17:00", "2024-01-16 09:00"}},
        {"DTSTART:20240115T091500Z\r\nRRULE:FREQ=WEEKLY;BYHOUR=9,12;BYMINUTE=15,45;BYSETPOS=2,-1;COUNT=4\r\n",
         {"2024-01-15 09:45", "2024-01-15 12:45", "2024-01-22 09:45", "2024-01-22 12:45"}},
        // Spaces after the commas, and Outlook's "2 TH", are read (and logged).
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO, WE;COUNT=3\r\n",
         {"2024-01-15 09:00", "2024-01-17 09:00", "2024-01-22 09:00"}},
        {"DTSTART:20240111T090000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=2 TH;COUNT=2\r\n",
         {"2024-01-11 09:00", "2024-02-08 09:00"}},
        // A 30th that SKIP moves to 1 March, which the rule gives too, is one start and counts once.
        {"DTSTART:20240130T090000Z\r\nRRULE:RSCALE=GREGORIAN;FREQ=MONTHLY;BYMONTHDAY=1,30;SKIP=FORWARD;COUNT="
         "4\r\n",
         {"2024-01-30 09:00", "2024-02-01 09:00", "2024-03-01 09:00", "2024-03-30 09:00"}},
        // Two rules: the occurrences of both.
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nRRULE:FREQ=MONTHLY;COUNT=2\r\n",
         {"2024-01-15 09:00", "2024-01-22 09:00", "2024-02-15 09:00"}},
        // Refused rules (logged) keep only DTSTART: never a guessed series.
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=HOURLY;COUNT=3\r\n", {"2024-01-15 09:00"}},
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=DAILY;BYHOUR=9,24\r\n", {"2024-01-15 09:00"}},
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=DAILY;BYMINUTE=0,1,2,3,4,5,6,7,8,9;BYSECOND=0,1,2,3,4,5,6,7,"
         "8,9\r\n",
         {"2024-01-15 09:00"}},
        {"DTSTART:20240115T090000Z\r\nRRULE:RRULE:WKST;FREQ=DAILY\r\n", {"2024-01-15 09:00"}},
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=2MO\r\n", {"2024-01-15 09:00"}},
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=XX\r\n", {"2024-01-15 09:00"}},
        // Year days and week numbers (RFC 5545 §3.3.10): the 60th and the last day but 300; the
        // Monday of week 3; every day of week 2 with weeks from Sunday.
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=YEARLY;BYYEARDAY=60,-300\r\n",
         {"2024-02-29 09:00", "2024-03-07 09:00"}},
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=3;BYDAY=MO\r\n", {"2024-01-15 09:00"}},
        {"DTSTART:20240107T090000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=2;WKST=SU;BYMONTHDAY=7,9,14\r\n",
         {"2024-01-07 09:00", "2024-01-09 09:00"}},
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=MONTHLY;BYYEARDAY=1\r\n", {"2024-01-15 09:00"}},
        // EXRULE leaves its starts out; a five-digit time is read with a final 0.
        {"DTSTART:20240115T090000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEXRULE:FREQ=DAILY;INTERVAL=2;COUNT=2\r\n",
         {"2024-01-16 09:00", "2024-01-18 09:00", "2024-01-19 09:00"}},
        {"DTSTART:20240115T09300Z\r\n", {"2024-01-15 09:30"}},
        {"DTSTART:20240115T0930Z\r\n", {}},
        // An event that does not recur is the set DTSTART less EXDATE as well: none when its
        // start, or its day for a date or floating time, is left out.
        {"DTSTART:20240115T090000Z\r\nEXDATE:20240115T090000Z\r\n", {}},
        {"DTSTART:20240115T090000\r\nEXDATE;VALUE=DATE:20240115\r\n", {}},
        {berlin + "20240115T100000\r\nEXDATE:20240115T100000Z\r\n", {"2024-01-15 09:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(starts(c.lines, utc(2024, 1, 1), utc(2024, 5, 1)), c.expected);
    }
    // Later years of the yearly rules: the third of COUNT=3, and 29 February only in leap years.
    const auto secondSunday = "DTSTART:20240310T090000Z\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU;COUNT=3\r\n";
    EXPECT_EQ(starts(secondSunday, utc(2026, 1, 1), utc(2027, 1, 1)),
              std::vector<std::string>{"2026-03-08 09:00"});
    EXPECT_EQ(starts(secondSunday, utc(2027, 1, 1), utc(2028, 1, 1)), std::vector<std::string>{});
    const auto leapDay = "DTSTART:20240229T090000Z\r\nRRULE:FREQ=YEARLY;UNTIL=20290101T000000Z\r\n";
    EXPECT_EQ(starts(leapDay, utc(2028, 1, 1), utc(2029, 1, 1)),
              std::vector<std::string>{"2028-02-29 09:00"});
    EXPECT_EQ(starts(leapDay, utc(2025, 1, 1), utc(2026, 1, 1)), std::vector<std::string>{});
    // A zone named by a path that ends in a database name.
    EXPECT_EQ(starts("DTSTART;TZID=/freeassociation.sourceforge.net/America/New_York:20240105T100000\r\n",
                     utc(2024, 1, 1), utc(2024, 2, 1)),
              std::vector<std::string>{"2024-01-05 15:00"});
    // A night meeting that began the day before the range and still runs is in it.
    EXPECT_EQ(starts("DTSTART:20240101T230000Z\r\nDTEND:20240102T010000Z\r\nRRULE:FREQ=DAILY\r\n",
                     utc(2024, 1, 5), utc(2024, 1, 5, 12)),
              std::vector<std::string>{"2024-01-04 23:00"});
    // Without an end, a date takes up its day in the user's zone (it is still on at noon), a time an hour.
    EXPECT_EQ(starts("DTSTART;VALUE=DATE:20240115\r\n", utc(2024, 1, 15, 12), utc(2024, 1, 15, 13)),
              std::vector<std::string>{"2024-01-15 05:00"});
    EXPECT_EQ(starts("DTSTART:20240115T050000Z\r\n", utc(2024, 1, 15, 12), utc(2024, 1, 15, 13)),
              std::vector<std::string>{});
}

// BYWEEKNO names the weeks of the year's own numbering (week 1 holds four days of January, so
// it may begin in December) and gives DTSTART's weekday unless BYDAY names others; dates as ISO
// weeks give them, for weeks from Monday or from Sunday.
TEST(Recurrence, WeekNumbersAreTheYearsOwnWeeks) {
    const auto overYears = [](const std::string& lines) {
        std::vector<std::string> result;
        for (int year = 2024; year <= 2028; ++year) {
            const auto found = starts(lines, utc(year, 1, 1), utc(year + 1, 1, 1));
            result.insert(result.end(), found.begin(), found.end());
        }
        return result;
    };
    struct Case {
        std::string lines;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"DTSTART:20250101T100000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=1\r\n",
         {"2025-01-01 10:00", "2025-12-31 10:00", "2027-01-06 10:00", "2028-01-05 10:00"}},
        {"DTSTART:20250512T100000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=20\r\n",
         {"2025-05-12 10:00", "2026-05-11 10:00", "2027-05-17 10:00", "2028-05-15 10:00"}},
        // The last week: 2026 has 53, ending in January 2027.
        {"DTSTART:20251228T100000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=-1;BYDAY=SU\r\n",
         {"2025-12-28 10:00", "2027-01-03 10:00", "2028-01-02 10:00", "2028-12-31 10:00"}},
        {"DTSTART:20241230T100000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO,SU\r\n",
         {"2024-12-30 10:00", "2025-01-05 10:00", "2025-12-29 10:00", "2026-01-04 10:00", "2027-01-04 10:00",
          "2027-01-10 10:00", "2028-01-03 10:00", "2028-01-09 10:00"}},
        {"DTSTART:20241229T100000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO,SU;WKST=SU\r\n",
         {"2024-12-29 10:00", "2024-12-30 10:00", "2026-01-04 10:00", "2026-01-05 10:00", "2027-01-03 10:00",
          "2027-01-04 10:00", "2028-01-02 10:00", "2028-01-03 10:00", "2028-12-31 10:00"}},
        {"DTSTART:20250101T100000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=1;COUNT=2\r\n",
         {"2025-01-01 10:00", "2025-12-31 10:00"}},
        // Week 53 only in the years that have one.
        {"DTSTART:20201231T100000Z\r\nRRULE:FREQ=YEARLY;BYWEEKNO=53\r\n", {"2026-12-31 10:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(overYears(c.lines), c.expected);
    }
    // A range that ends on the last day of December still finds the next year's week 1.
    EXPECT_EQ(starts(cases[0].lines, utc(2025, 12, 31), utc(2025, 12, 31, 12)),
              std::vector<std::string>{"2025-12-31 10:00"});
}

TEST(Recurrence, RefusedAndLenientReadingsAreLoggedByName) {
    const auto log = LoggingService::shared()->logsDirectoryURL() / "app.log";
    const auto zone = [](const std::string& rule) {
        return "BEGIN:VTIMEZONE\r\nTZID:Notes Eastern\r\nBEGIN:DAYLIGHT\r\nDTSTART:19500312T020000\r\n"
               "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nRRULE:" +
               rule + "\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    };
    parser::events(
        zone("FREQ=YEARLY;BYEASTER=0") +
            event("UID:e\r\nDTSTART;TZID=Notes Eastern:20240115T090000\r\n"
                  "RRULE:FREQ=MINUTELY;INTERVAL=15\r\n") +
            event("UID:f\r\nDTSTART:20240115T090000Z \r\nSUMMARY:a \\\"b\\\"\r\n"
                  "RRULE:FREQ=DAILY;BYDAY=MO, TU\r\nRRULE:FREQ=DAILY;COUNT=2\r\n") +
            event("UID:g\r\nDTSTART:20240115T09300Z\r\n") + event("UID:h\r\nDTSTART:2024011509\r\n") +
            event("UID:i\r\nDTSTART:20240115T090000Z\r\nRRULE:FREQ=DAILY;COUNT=3;COUNT=5\r\n"
                  "EXRULE:FREQ=DAILY;COUNT=1\r\nEXRULE:FREQ=DAILY;BYDAY=5MO\r\n") +
            event("UID:j\r\nDTSTART:20240115T090000Z\r\nRRULE:FREQ=WEEKLY;UNTIL=20263112T000000Z\r\n") +
            event("UID:k\r\nDTSTART:20240115T090000Z\r\nRECURRENCE-ID:19700101T070000Z\r\n"
                  "RRULE:FREQ=DAILY\r\n") +
            event("UID:l\r\nDTSTART:20240115T090000Z\r\nRRULE:RSCALE=HEBREW;FREQ=YEARLY\r\n") +
            event("UID:m\r\nDTSTART:20240131T090000Z\r\nRRULE:FREQ=MONTHLY;SKIP=FORWARD\r\n") +
            event("UID:n\r\nDTSTART;TZID=America/Denver;VALUE=DATE:20240115\r\nRRULE:FREQ=DAILY\r\n"
                  "EXDATE;TZID=America/Denver;VALUE=DATE:20240116\r\n") +
            event("UID:o\r\nDTSTART:20240115T150000Z\r\nDURATION:PT10M \r\n") +
            event("UID:p\r\nDTSTART;VALUE=DATE:20240101\r\nDTEND;VALUE=DATE:20240101\r\n"),
        "Work", utc(2024, 1, 1), utc(2024, 2, 1), kNewYork);
    std::ifstream file(log);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto* line : {
             "Recurrence rule not supported (FREQ=MINUTELY): FREQ=MINUTELY;INTERVAL=15 of event e; only its "
             "first "
             "occurrence and RDATEs are used",
             "Time zone rule not supported (BYEASTER=0): FREQ=YEARLY;BYEASTER=0 of time zone Notes Eastern; "
             "only its first onset and RDATEs are used",
             "Recurrence rule read leniently (spaces in BYDAY): FREQ=DAILY;BYDAY=MO, TU of event f",
             "Calendar event f read leniently: 2 RRULEs, whose occurrences are joined",
             "Calendar event f read leniently: spaces around the value of DTSTART",
             "Calendar event f read leniently: \\\" in SUMMARY",
             "Calendar event g read leniently: a time of five digits in DTSTART, read with a final 0",
             "Calendar event h: DTSTART 2024011509 cannot be read; the event is left out",
             "Recurrence rule not supported (COUNT given twice): FREQ=DAILY;COUNT=3;COUNT=5 of event i; only "
             "its first occurrence and RDATEs are used",
             "Calendar event i read leniently: EXRULE, which RFC 5545 no longer has, leaves out its starts",
             "Exclusion rule not supported (BYDAY with a number in a daily or weekly rule): "
             "FREQ=DAILY;BYDAY=5MO of event i; it leaves nothing out",
             "Recurrence rule not supported (UNTIL=20263112T000000Z): FREQ=WEEKLY;UNTIL=20263112T000000Z of "
             "event j; only its first occurrence and RDATEs are used",
             "Calendar event k read leniently: RRULE with RECURRENCE-ID and no master event; the series is "
             "expanded",
             "Recurrence rule not supported (RSCALE=HEBREW): RSCALE=HEBREW;FREQ=YEARLY of event l; only its "
             "first occurrence and RDATEs are used",
             "Recurrence rule not supported (SKIP=FORWARD without RSCALE): FREQ=MONTHLY;SKIP=FORWARD of "
             "event "
             "m; only its first occurrence and RDATEs are used",
             "Calendar event n read leniently: a TZID on a date, read as that day in the local zone",
             "Calendar event o read leniently: spaces around the value of DURATION",
             "Calendar event p read leniently: an all-day event that ends where it starts, read as its whole "
             "day",
         }) {
        EXPECT_NE(content.find(line), std::string::npos) << line;
    }
}

TEST(ICalendarZones, UnknownNamesUseTheFilesDefinitionOrTheWindowsName) {
    // A 10:00 New York call, its zone named as a mail client names it and defined in the file.
    const std::string definition =
        "BEGIN:VTIMEZONE\r\nTZID:(UTC-05:00) Eastern Time (US & Canada)\r\n"
        "BEGIN:STANDARD\r\nDTSTART:16011104T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\n"
        "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:16010311T020000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\n"
        "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    const auto berlin = zone("Europe/Berlin");
    const auto call = [&](const std::string& head, const std::string& tzid) {
        return parser::events(head + event("UID:c\r\nDTSTART;TZID=" + tzid +
                                           ":20240108T100000\r\nRRULE:FREQ=WEEKLY;COUNT=12\r\n"),
                              "Work", utc(2024, 1, 1), utc(2024, 4, 1), berlin);
    };
    const auto quoted = call(definition, "\"(UTC-05:00) Eastern Time (US & Canada)\"");
    ASSERT_EQ(quoted.size(), 12U);
    EXPECT_EQ(quoted[0].startAt, utc(2024, 1, 8, 15));
    EXPECT_EQ(quoted[9].startAt, utc(2024, 3, 11, 14));  // after the change on 10 March
    EXPECT_EQ(quoted[0].timeZone, "(UTC-05:00) Eastern Time (US & Canada)");
    // A Windows name without definition: the database zone ICU maps it to.
    const auto windows = call("", "Eastern Standard Time");
    ASSERT_EQ(windows.size(), 12U);
    EXPECT_EQ(windows[0].startAt, utc(2024, 1, 8, 15));
    EXPECT_EQ(windows[9].startAt, utc(2024, 3, 11, 14));
    EXPECT_EQ(windows[0].timeZone, "America/New_York");
    // Neither: the system zone, as before.
    EXPECT_EQ(call("", "Somewhere Else")[0].startAt, utc(2024, 1, 8, 9));
}

// A definition with a rule the reader cannot expand stands for the database zone it names, so
// that it keeps the offset of each season rather than one all year; with none named it keeps
// its onsets as written.
TEST(ICalendarZones, AnUnreadableDefinitionUsesTheDatabaseZoneItNames) {
    const auto definition = [](const std::string& tzid, const std::string& extra) {
        return "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\n" + extra +
               "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0300\r\nDTSTART:20230428T000000\r\n"
               "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=-1FR\r\nEND:DAYLIGHT\r\n"
               "BEGIN:STANDARD\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0200\r\nDTSTART:20231027T000000\r\n"
               "RRULE:FREQ=YEARLY;BYEASTER=0\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    };
    const auto startsOf = [&](const std::string& tzid, const std::string& extra) {
        std::vector<std::string> result;
        for (const auto& occurrence :
             parser::events(definition(tzid, extra) +
                                event("UID:cairo\r\nDTSTART;TZID=\"" + tzid +
                                      "\":20240108T160000\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=8;COUNT=12\r\n"),
                            "Work", utc(2024, 1, 1), utc(2025, 1, 1), kNewYork))
            result.push_back(date::format("%m %H", floor<hours>(occurrence.startAt)));
        return result;
    };
    const std::vector<std::string> cairo = {"01 14", "02 14", "03 14", "04 14", "05 13", "06 13",
                                            "07 13", "08 13", "09 13", "10 13", "11 14", "12 14"};
    EXPECT_EQ(startsOf("Cairo (published)", "X-LIC-LOCATION:Africa/Cairo\r\n"), cairo);
    EXPECT_EQ(startsOf("/example.org/2019_1/Africa/Cairo", ""), cairo);
    // Nothing named: the onsets written, so daylight time from April on, winter included.
    EXPECT_EQ(startsOf("Cairo (published)", "")[10], "11 13");
    const auto log = LoggingService::shared()->logsDirectoryURL() / "app.log";
    std::ifstream file(log);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(
        content.find("Time zone rule not supported (BYEASTER=0): FREQ=YEARLY;BYEASTER=0 of time zone Cairo "
                     "(published); the zone database's Africa/Cairo is used instead"),
        std::string::npos);
}

TEST(ICalendarZones, DefinedZonesReadGapsAndRepeatsLikeDatabaseZones) {
    const std::string text =
        "BEGIN:VTIMEZONE\r\nTZID:Custom Berlin\r\n"
        "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nDTSTART:19810329T020000\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\n"
        "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19961027T030000\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const parser::FileTimeZones zones(text);
    for (const auto* local : {"20240105T090000", "20240331T023000", "20241027T023000", "20240701T120000"}) {
        SCOPED_TRACE(local);
        const std::string line = std::string("DTSTART;TZID=Custom Berlin:") + local;
        const std::string database = std::string("DTSTART;TZID=Europe/Berlin:") + local;
        EXPECT_EQ(parser::icalDate(line, kNewYork, &zones), parser::icalDate(database, kNewYork));
    }
    EXPECT_EQ(zones.find("Other"), nullptr);
}
TEST(Recurrence, ALongRangeIsCutAYearAfterItsStart) {
    const auto daily = event("UID:d\r\nDTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY\r\n") +
                       event("UID:single\r\nDTSTART:20260101T090000Z\r\n");
    const auto from = utc(2024, 1, 1);
    const auto occurrences = expand(daily, from, utc(2027, 1, 1));
    ASSERT_EQ(occurrences.size(), 366U);  // 2024 is a leap year: every day of it, and no later event
    EXPECT_EQ(occurrences.back().startAt, utc(2024, 12, 31, 9));
    EXPECT_TRUE(expand(daily, utc(2024, 2, 1), from).empty());
}

TEST(Recurrence, ExtremeValuesNeitherOverflowNorFail) {
    const auto text =
        event(
            "UID:a\r\nDTSTART:20240101T090000Z\r\nDURATION:P10000W\r\nRRULE:FREQ=DAILY;UNTIL=99991231\r\n") +
        event("UID:b\r\nDTSTART:20240101T090000Z\r\nDURATION:P9999999999W\r\n") +
        event("UID:c\r\nDTSTART:20240101T090000Z\r\nDURATION:-P1D\r\n") +
        event("UID:d\r\nDTSTART:99991231T090000Z\r\n");
    // From the earliest instant the range ends a year later, long before any of these.
    EXPECT_TRUE(
        parser::events(text, "Work", CalendarEvent::Instant::min(), CalendarEvent::Instant::max(), kNewYork)
            .empty());
    const auto from = utc(2024, 1, 1);
    const auto some = expand(text, from, from + days(2));
    ASSERT_EQ(some.size(), 4U);  // a on two days, then b and c; d cannot be placed in time
    EXPECT_EQ(some[1].endAt, some[1].startAt + weeks(10000));
    EXPECT_EQ(some[2].endAt, some[2].startAt + hours(1));    // unreadable duration: one hour
    EXPECT_EQ(some[3].endAt, some[3].startAt + minutes(1));  // negative duration: the shortest event
}

TEST(Recurrence, OccurrenceUIDsUseTheUTCStart) {
    EXPECT_EQ(occurrenceUID("abc", utc(2024, 3, 5, 8) + milliseconds(900)), "abc-20240305T080000Z");
    const auto occurrences =
        expand(event("UID:abc\r\nDTSTART;TZID=Europe/Berlin:20240305T090000\r\nRRULE:FREQ=DAILY\r\n"),
               utc(2024, 3, 5), utc(2024, 3, 7));
    ASSERT_EQ(occurrences.size(), 2U);
    EXPECT_EQ(occurrences[0].uid, "abc-20240305T080000Z");
    EXPECT_EQ(occurrences[1].uid, "abc-20240306T080000Z");
    EXPECT_EQ(occurrences[0].originalUID, occurrences[1].originalUID);
    auto second = occurrences[1];
    second.uid = occurrences[0].uid;
    second.startAt = occurrences[0].startAt;
    second.endAt = occurrences[0].endAt;
    EXPECT_EQ(second, occurrences[0]);  // nothing else differs
}

}  // namespace
}  // namespace corvane
