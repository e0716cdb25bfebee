// The occurrence starts of generated recurring events, from our reader and from libical, over
// the same ranges. Both read the zones from the system's zone database.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/SyntheticCalendar.hpp"

namespace corvane {
namespace {
using namespace std::chrono;

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

struct Span {
    std::vector<std::pair<std::int64_t, std::int64_t>>* spans;
};

void collect(icalcomponent*, icaltime_span* span, void* data) {
    static_cast<Span*>(data)->spans->emplace_back(span->start, span->end);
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
    Span data{&spans};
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
    EXPECT_GT(occurrences, 2000);  // the ranges hit many occurrences, not only empty spans
}

}  // namespace
}  // namespace corvane
