// Our reader against libical: the occurrence starts of generated recurring events over random
// ranges, and the occurrences (start and end) of the public calendar files in
// tests/calendar/corpus, of the small cases in tests/calendar/libical-cases and of some golden
// calendars over the years they use, with every
// disagreement that remains listed below with who is right by RFC 5545; and the days of the
// all-day events in tests/calendar/all-day-zoned for users in four zones. With
// CORVANE_OUTSIDE_CALENDARS naming a folder, the .ics files below it are surveyed the same way
// and the share of libical's starts the reader finds is printed.
#include <date/tz.h>
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/SyntheticCalendar.hpp"
#include "support/GoldenFolders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestPaths.hpp"

namespace corvane {
namespace {
using namespace std::chrono;

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

struct Collector {
    std::vector<std::pair<std::int64_t, std::int64_t>>* spans;
};

void collect(icalcomponent*, icaltime_span* span, void* data) {
    static_cast<Collector*>(data)->spans->emplace_back(span->start, span->end);
}

icaltimetype icalUTC(std::int64_t unixSeconds) {
    return icaltime_from_timet_with_zone(static_cast<time_t>(unixSeconds), 0,
                                         icaltimezone_get_utc_timezone());
}

// libical's occurrences that overlap [from, to), by the reader's strict rule.
std::vector<std::int64_t> libicalStarts(const std::string& text, std::int64_t from, std::int64_t to) {
    const Component calendar(
        icalparser_parse_string(("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + text + "END:VCALENDAR\r\n").c_str()));
    if (!calendar) throw std::runtime_error("libical could not read the event");
    icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    Collector data{&spans};
    icalcomponent_foreach_recurrence(event, icalUTC(from - 86'400), icalUTC(to + 86'400), collect, &data);
    std::vector<std::int64_t> starts;
    for (const auto& [start, end] : spans) {
        if (end > from && start < to) starts.push_back(start);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

std::vector<std::int64_t> ourStarts(const std::string& text, std::int64_t from, std::int64_t to) {
    const auto events = CalDAVCalendarParser::events(text, "Work", system_clock::from_time_t(from),
                                                     system_clock::from_time_t(to), date::locate_zone("UTC"));
    std::vector<std::int64_t> starts;
    for (const auto& event : events)
        starts.push_back(duration_cast<seconds>(event.startAt.time_since_epoch()).count());
    std::sort(starts.begin(), starts.end());
    return starts;
}

TEST(RecurrenceAgainstLibical, SameOccurrenceStartsForGeneratedEvents) {
    test::SyntheticCalendar generator(20240101);
    int occurrences = 0;
    for (int i = 0; i < 400; ++i) {
        const auto text = generator.recurringEvent(i);
        // Ranges from a day to four months, starting before or after the first occurrence, at odd
        // seconds so that no occurrence touches a range end.
        const auto from =
            (date::sys_days(date::year{2024} / 1 / 1) + date::days(generator.below(420)) + seconds(7))
                .time_since_epoch()
                .count();
        const auto to = from + 86'400 * (1 + static_cast<std::int64_t>(generator.below(120)));
        const auto ours = ourStarts(text, from, to);
        const auto theirs = libicalStarts(text, from, to);
        EXPECT_EQ(ours, theirs) << text << "range " << from << " to " << to;
        occurrences += static_cast<int>(theirs.size());
    }
    EXPECT_GT(occurrences, 1000);  // the ranges hit many occurrences, not only empty spans
}

// --- The public calendar files ---

using Span = std::pair<std::int64_t, std::int64_t>;

// Years 1990 to 2030, a year at a time (the reader expands at most a year per call).
constexpr std::int64_t kCorpusFrom = 631'152'000;  // 1990-01-01T00:00:00Z
constexpr std::int64_t kCorpusTo = 1'893'456'000;  // 2030-01-01T00:00:00Z
constexpr std::int64_t kYear = 365 * 86'400;

// Every occurrence of the file, by start: events without UID cannot be matched by UID.
std::vector<Span> ourSpans(const std::string& text) {
    std::vector<Span> spans;
    for (auto from = kCorpusFrom; from < kCorpusTo; from += kYear) {
        const auto to = std::min(from + kYear, kCorpusTo);
        for (const auto& event :
             CalDAVCalendarParser::events(text, "Work", system_clock::from_time_t(from),
                                          system_clock::from_time_t(to), date::locate_zone("UTC"))) {
            const auto start = duration_cast<seconds>(event.startAt.time_since_epoch()).count();
            // An occurrence that crosses a year boundary is found in both years.
            if (start < from && from != kCorpusFrom) continue;
            spans.emplace_back(start, duration_cast<seconds>(event.endAt.time_since_epoch()).count());
        }
    }
    std::sort(spans.begin(), spans.end());
    return spans;
}

// libical's occurrences: the masters' series without the instances that a RECURRENCE-ID
// component replaces, and those components at their own times.
std::vector<Span> libicalSpans(const std::string& text) {
    // Some files hold a bare VEVENT, as a server's calendar object never does; component names
    // may be in any letter case.
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    const bool bare = upper.find("BEGIN:VCALENDAR") == std::string::npos;
    const Component calendar(icalparser_parse_string(
        (bare ? "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + text + "END:VCALENDAR\r\n" : text).c_str()));
    std::vector<Span> spans;
    if (!calendar) return spans;
    // Several VCALENDARs in one file come back under one XROOT.
    std::vector<icalcomponent*> events;
    const auto addEvents = [&](icalcomponent* parent) {
        for (auto* event = icalcomponent_get_first_component(parent, ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(parent, ICAL_VEVENT_COMPONENT))
            events.push_back(event);
    };
    if (icalcomponent_isa(calendar.get()) == ICAL_XROOT_COMPONENT) {
        for (auto* part = icalcomponent_get_first_component(calendar.get(), ICAL_VCALENDAR_COMPONENT); part;
             part = icalcomponent_get_next_component(calendar.get(), ICAL_VCALENDAR_COMPONENT))
            addEvents(part);
    } else {
        addEvents(calendar.get());
    }
    std::map<std::string, std::set<std::int64_t>> replaced;
    for (auto* event : events) {
        const char* uid = icalcomponent_get_uid(event);
        const auto id = icalcomponent_get_recurrenceid(event);
        if (uid && !icaltime_is_null_time(id)) replaced[uid].insert(icaltime_as_timet_with_zone(id, id.zone));
    }
    for (auto* event : events) {
        const char* uidText = icalcomponent_get_uid(event);
        const std::string uid = uidText ? uidText : "";
        std::vector<std::pair<std::int64_t, std::int64_t>> all;
        Collector collector{&all};
        icalcomponent_foreach_recurrence(event, icalUTC(kCorpusFrom - 86'400), icalUTC(kCorpusTo + 86'400),
                                         collect, &collector);
        const bool isInstance = !icaltime_is_null_time(icalcomponent_get_recurrenceid(event));
        for (const auto& [start, end] : all) {
            if (!(end > kCorpusFrom && start < kCorpusTo)) continue;
            if (!isInstance && replaced.count(uid) && replaced[uid].count(start)) continue;
            spans.emplace_back(start, end);
        }
    }
    std::sort(spans.begin(), spans.end());
    return spans;
}

std::string describe(const std::vector<Span>& spans) {
    std::ostringstream out;
    for (const auto& [start, end] : spans) out << " " << start << "–" << end;
    return spans.empty() ? " none" : out.str();
}

// Where the two still differ, and who is right by RFC 5545.
struct KnownDisagreement {
    std::string file;
    std::string why;
};
const std::string kNoEnd =
    "no DTEND or DURATION: RFC 5545 §3.6.1 ends such an event at its start, as libical does; the reader "
    "gives it an hour on purpose, so that the autopilot has something to record (libical is right by the "
    "RFC)";
const std::vector<KnownDisagreement> kKnownDisagreements = {
    {"corpus/python3-icalendar/america_new_york.ics", kNoEnd},
    {"corpus/python3-icalendar/pacific_fiji.ics", kNoEnd},
    {"corpus/python3-icalendar/timezone_rdate.ics", kNoEnd},
    {"corpus/evolution-data-server/event-0.ics", kNoEnd},
    {"corpus/python3-icalendar/multiple.ics",
     "not valid iCalendar: empty lines inside folded properties break the content-line grammar of RFC 5545 "
     "§3.1, and libical reads nothing of the first of its two calendars; the reader, tolerant by design, "
     "reads "
     "all three events as written (the RFC requires neither)"},
    {"libical-cases/unreadable_until.ics",
     "UNTIL=20263112T000000Z names month 31, which RFC 5545 §3.3.4 does not have: the reader keeps the first "
     "occurrence only and logs the rule, as an end it cannot read must never make a series endless; libical "
     "reads the date as 31 December (neither reading is the RFC's; the reader guesses nothing)"},
    {"libical-cases/exclusion_rule.ics",
     "EXRULE (RFC 2445 §4.8.5.2, dropped by RFC 5545) leaves out every start it gives, 7, 9 and 11 December, "
     "as the reader does; libical leaves out only the first (the reader is right)"},
    {"corpus/evolution-data-server/invite-5.ics",
     "an all-day weekly series, DTEND one day after DTSTART: each occurrence lasts that one day (RFC 5545 "
     "§3.6.1, §3.8.5.3), as the reader says; libical ends each two days later, less a second (the reader is "
     "right)"},
};

// The calendar files below `root`, by their paths from `root`'s parent.
std::vector<std::pair<std::string, std::filesystem::path>> calendarFiles(const std::filesystem::path& root) {
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".ics")
            files.emplace_back(std::filesystem::relative(entry.path(), root.parent_path()).string(),
                               entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(RecurrenceAgainstLibical, PublicAndGoldenCalendarFilesGiveTheSameOccurrences) {
    test::ScopedEnvironment utc(std::map<std::string, std::string>{{"TZ", "UTC"}});
    const auto data = ::corvane::test::testDataDirectory() / "calendar";
    auto files = calendarFiles(data / "corpus");
    // Small cases written for the reader's own faults, each with libical's answer.
    const auto cases = calendarFiles(data / "libical-cases");
    files.insert(files.end(), cases.begin(), cases.end());
    // The golden calendars made from outside files that the reader once misread; the others
    // hold cases where the reader differs from libical on purpose (an event without end).
    for (const auto* name : {"begin_quoted_in_a_value", "duration_with_trailing_blank", "global_tzid",
                             "lenient_lines", "overrides_in_utc", "zone_rules_with_byhour"}) {
        const auto path = data / "golden" / name / "calendar.ics";
        files.emplace_back(std::filesystem::relative(path, data).string(), path);
    }
    std::set<std::string> disagreements;
    int occurrences = 0;
    for (const auto& [file, path] : files) {
        const auto text = test::readGoldenFile(path);
        const auto ours = ourSpans(text);
        const auto libical = libicalSpans(text);
        occurrences += static_cast<int>(ours.size());
        if (ours == libical) continue;
        disagreements.insert(file);
        const bool known = std::any_of(kKnownDisagreements.begin(), kKnownDisagreements.end(),
                                       [&](const auto& k) { return k.file == file; });
        EXPECT_TRUE(known) << file << "\n  ours:   " << describe(ours) << "\n  libical:" << describe(libical);
    }
    // Every listed disagreement still occurs: a mended one leaves the table.
    for (const auto& known : kKnownDisagreements)
        EXPECT_TRUE(disagreements.count(known.file)) << known.file << " agrees now";
    EXPECT_GT(files.size(), 25U);
    EXPECT_GT(occurrences, 100);
}

// --- All-day events: series whose dates carry a TZID, and days that end where they start ---

using Days = std::pair<std::int64_t, std::int64_t>;  // first day and the day after, since 1970

std::int64_t dayNumber(const icaltimetype& time) {
    return date::sys_days(date::year{time.year} / time.month / time.day).time_since_epoch().count();
}

// libical's days of every occurrence: a master's series less the days its modified instances
// replace, and those instances' own days. libical reads a date as midnight UTC, whatever its
// TZID, so its span starts name the days; where DTEND is not after DTSTART, its span (to the
// day's last second) gives the length.
std::vector<Days> libicalDays(const std::string& text, std::int64_t from, std::int64_t to) {
    const Component calendar(icalparser_parse_string(text.c_str()));
    if (!calendar) throw std::runtime_error("libical could not read the calendar");
    std::vector<icalcomponent*> events;
    std::set<std::int64_t> replaced;
    for (auto* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        events.push_back(event);
        const auto id = icalcomponent_get_recurrenceid(event);
        if (!icaltime_is_null_time(id)) replaced.insert(dayNumber(id));
    }
    std::vector<Days> days;
    for (auto* event : events) {
        const bool isInstance = !icaltime_is_null_time(icalcomponent_get_recurrenceid(event));
        const auto written =
            dayNumber(icalcomponent_get_dtend(event)) - dayNumber(icalcomponent_get_dtstart(event));
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        Collector collector{&spans};
        icalcomponent_foreach_recurrence(event, icalUTC(from), icalUTC(to), collect, &collector);
        for (const auto& span : spans) {
            const auto day = span.first / 86'400;
            if (!isInstance && replaced.count(day)) continue;
            const auto length = written > 0 ? written : (span.second + 1 - span.first) / 86'400;
            days.emplace_back(day, day + length);
        }
    }
    std::sort(days.begin(), days.end());
    return days;
}

std::string localTime(const date::time_zone* zone, system_clock::time_point instant) {
    return date::format("%F %T", date::make_zoned(zone, date::floor<seconds>(instant)).get_local_time());
}

TEST(RecurrenceAgainstLibical, AllDayEventsAreTheirDaysInTheUsersZone) {
    test::ScopedEnvironment utc(std::map<std::string, std::string>{{"TZ", "UTC"}});
    // The fixtures' occurrences lie well inside the year, wherever the user is.
    const auto from = date::sys_days(date::year{2026} / 5 / 1);
    const auto to = date::sys_days(date::year{2027} / 5 / 1);
    const auto files = calendarFiles(::corvane::test::testDataDirectory() / "calendar" / "all-day-zoned");
    ASSERT_FALSE(files.empty());
    for (const auto& [file, path] : files) {
        const auto text = test::readGoldenFile(path);
        const auto theirs = libicalDays(text, system_clock::to_time_t(from), system_clock::to_time_t(to));
        ASSERT_FALSE(theirs.empty()) << file;
        for (const auto* zoneName : {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/Denver"}) {
            const auto* zone = date::locate_zone(zoneName);
            const auto midnight = [&](std::int64_t day) {
                return localTime(zone,
                                 date::make_zoned(zone, date::local_days(date::days(day))).get_sys_time());
            };
            std::vector<std::pair<std::string, std::string>> expected;
            for (const auto& [first, after] : theirs) expected.emplace_back(midnight(first), midnight(after));
            std::vector<std::pair<std::string, std::string>> ours;
            for (const auto& event : CalDAVCalendarParser::events(text, "Work", from, to, zone))
                ours.emplace_back(localTime(zone, event.startAt), localTime(zone, event.endAt));
            std::sort(ours.begin(), ours.end());
            EXPECT_EQ(ours, expected) << file << " for a user in " << zoneName;
        }
    }
}

// A survey, not a check: outside files hold what no one has looked at yet.
TEST(RecurrenceAgainstLibical, OutsideCalendarFilesSurvey) {
    const char* folder = std::getenv("CORVANE_OUTSIDE_CALENDARS");
    if (!folder || !*folder) GTEST_SKIP() << "CORVANE_OUTSIDE_CALENDARS names no folder";
    test::ScopedEnvironment utc(std::map<std::string, std::string>{{"TZ", "UTC"}});
    std::size_t theirs = 0;
    std::size_t found = 0;
    std::size_t extra = 0;
    int differing = 0;
    const auto files = calendarFiles(std::filesystem::path(folder) / "");
    for (const auto& [file, path] : files) {
        const auto text = test::readGoldenFile(path);
        std::multiset<std::int64_t> ours;
        for (const auto& span : ourSpans(text)) ours.insert(span.first);
        std::multiset<std::int64_t> libical;
        for (const auto& span : libicalSpans(text)) libical.insert(span.first);
        std::vector<std::int64_t> common;
        std::set_intersection(ours.begin(), ours.end(), libical.begin(), libical.end(),
                              std::back_inserter(common));
        theirs += libical.size();
        found += common.size();
        extra += ours.size() - common.size();
        if (ours != libical) {
            ++differing;
            std::vector<std::int64_t> missing;
            std::set_difference(libical.begin(), libical.end(), common.begin(), common.end(),
                                std::back_inserter(missing));
            std::cout << file << ": " << common.size() << " of libical's " << libical.size() << " starts, "
                      << ours.size() - common.size() << " more; missing:";
            for (std::size_t i = 0; i < std::min<std::size_t>(missing.size(), 5); ++i)
                std::cout << " " << missing[i];
            std::cout << "\n";
        }
    }
    std::cout << files.size() << " files, " << differing << " differ; the reader finds " << found
              << " of libical's " << theirs << " starts, and " << extra << " that libical does not give\n";
}

}  // namespace
}  // namespace corvane
