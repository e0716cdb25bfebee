// The reader's line rules, dates and rules, as tables; whole calendars are in the golden test.
#include "calendar/CalDAVCalendarParser.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <set>

#include "core/common/TimeFormat.hpp"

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
        {"ATTENDEE;cn=\"Ann, Lee\";ROLE=CHAIR:mailto:a@b", "ATTENDEE", "mailto:a@b", "Ann, Lee"},
        {"ATTENDEE;CN=;CN=Second:x", "ATTENDEE", "x", "Second"},
        {"ATTENDEE;CN==x:y", "ATTENDEE", "y", "=x"},
        {"ATTENDEE;=CN=z:y", "ATTENDEE", "y", "z"},
        {"ATTENDEE;CN=\"\":y", "ATTENDEE", "y", ""},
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
        {"DTSTART;TZID=W. Europe Standard Time:20240105T090000", utc(2024, 1, 5, 14), "America/New_York"},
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

TEST(ICalendarDates, ExcludedDaysAreTheDaysWritten) {
    const auto newYork = parser::ICSTimeZone::of(kNewYork);
    const auto days = [&](std::vector<std::string> lines, const parser::ICSTimeZone& eventZone) {
        return parser::excludedDates(lines, eventZone, zone("Europe/Berlin"));
    };
    EXPECT_EQ(days({"EXDATE;TZID=Europe/Berlin:20240105T090000,20240112T090000"}, newYork),
              (std::vector<DateOnly>{{2024, 1, 5}, {2024, 1, 12}}));
    // A UTC time lands on its day in the event's zone (or in the line's zone with a TZID).
    EXPECT_EQ(days({"EXDATE:20240105T030000Z"}, newYork), (std::vector<DateOnly>{{2024, 1, 4}}));
    EXPECT_EQ(days({"EXDATE;TZID=Europe/Berlin:20240105T230000Z"}, newYork),
              (std::vector<DateOnly>{{2024, 1, 6}}));
    // A date or floating time names its day even when the system zone is far from the event's.
    EXPECT_EQ(days({"EXDATE;VALUE=DATE:20240105,,20240107", "EXDATE:20240109T010000", "EXDATE:junk,20240105"},
                   newYork),
              (std::vector<DateOnly>{{2024, 1, 5}, {2024, 1, 7}, {2024, 1, 9}}));
    EXPECT_TRUE(days({"EXDATE:", "EXDATE"}, kBerlin).empty());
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
    // A UID that is there is used as written.
    EXPECT_EQ(uid(event("UID: spaced \r\nDTSTART:20240105T090000Z\r\n")), " spaced ");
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
        {"FREQ=DAILY;UNTIL=20240110T230000Z", {2024, 1, 11}, true},
        {"FREQ=DAILY;UNTIL=20240110", {2024, 1, 11}, false},
        {"FREQ=DAILY;UNTIL=junk", {2030, 1, 1}, true},
        {"FREQ=DAILY;INTERVAL=3", {2024, 1, 4}, true},
        {"FREQ=DAILY;INTERVAL=+3", {2024, 1, 4}, true},
        {"FREQ=DAILY;INTERVAL=+-3", {2024, 1, 2}, true},
        {"FREQ=DAILY;INTERVAL=0", {2024, 1, 2}, true},
        {"FREQ=DAILY;INTERVAL=99999999999999999999", {2024, 1, 2}, true},
        {"FREQ=DAILY;INTERVAL=-9223372036854775808", {2024, 1, 2}, false},
        {"FREQ=MONTHLY", {2024, 2, 1}, true},
        {"FREQ=MONTHLY", {2024, 2, 2}, false},
        {"FREQ=MONTHLY;INTERVAL=12", {2025, 1, 1}, true},
        {"FREQ=YEARLY", {2024, 1, 1}, false},
        {"INTERVAL=1", {2024, 1, 1}, false},
        {"FREQ=DAILY;COUNT=1", {2024, 1, 5}, true},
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
