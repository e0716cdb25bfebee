// A calendar of 1,000 VEVENTs (800 one-off meetings, 200 recurring ones with EXDATE lists and
// 100 moved occurrences besides) read and expanded over 25 hours and over 365 days, next to
// libical reading the same text and iterating the same rules; both must give the same
// occurrences. Prints our time over libical's (goal: at most a fifth).
#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "RatioReporter.hpp"
#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/SyntheticCalendar.hpp"

namespace {
using namespace corvane;
using namespace std::chrono;

const std::string& calendarText() {
    static const std::string text = [] {
        test::SyntheticCalendar generator(7);
        std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
        for (int i = 0; i < 200; ++i) {
            out += generator.recurringEvent(i, true);
            if (i % 2 == 0) out += generator.overrideOfLast();
        }
        for (int i = 0; i < 800; ++i) out += generator.singleEvent(i);
        return out + "END:VCALENDAR\r\n";
    }();
    return text;
}

const auto kFrom = date::sys_days(date::year{2024} / 6 / 3) + hours(6);
constexpr hours kDay{25};
constexpr hours kYear{365 * 24};

void BM_Ours(benchmark::State& state, hours length) {
    const auto* systemZone = date::locate_zone("Europe/Berlin");
    std::size_t count = 0;
    for (auto _ : state) {
        auto events = CalDAVCalendarParser::events(calendarText(), "Work", kFrom, kFrom + length, systemZone);
        count = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["occurrences"] = static_cast<double>(count);
}

struct Occurrence {
    std::string uid;
    std::string summary;
    time_t start;
    time_t end;
    auto operator<=>(const Occurrence&) const = default;
};

struct Collector {
    icalcomponent* event;
    time_t from;
    time_t to;
    const std::set<std::pair<std::string, time_t>>* overridden;
    std::vector<Occurrence>* out;
};

void collect(icalcomponent*, icaltime_span* span, void* data) {
    const auto* collector = static_cast<Collector*>(data);
    if (span->end <= collector->from || span->start >= collector->to) return;
    const char* uid = icalcomponent_get_uid(collector->event);
    // An occurrence that a RECURRENCE-ID of the same uid replaces is the override's, not the rule's.
    if (icaltime_is_null_time(icalcomponent_get_recurrenceid(collector->event)) &&
        collector->overridden->contains({uid, span->start}))
        return;
    collector->out->push_back(
        Occurrence{uid, icalcomponent_get_summary(collector->event), span->start, span->end});
}

// The override's RECURRENCE-ID as an instant: its TZID names a zone libical has built in, as
// the one it reads the rule's DTSTART in.
time_t recurrenceInstant(icalcomponent* event) {
    const icaltimetype id = icalcomponent_get_recurrenceid(event);
    const icaltimezone* zone = id.zone;
    icalproperty* property = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    if (icalparameter* tzid =
            property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr)
        zone = icaltimezone_get_builtin_timezone(icalparameter_get_tzid(tzid));
    return icaltime_as_timet_with_zone(id, zone ? zone : icaltimezone_get_utc_timezone());
}

// libical reads the whole calendar and gives each VEVENT's occurrences in the range, EXDATE
// applied and the occurrences that an override moves left to the override, as ours does.
std::vector<Occurrence> libicalOccurrences(time_t from, time_t to) {
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    icalcomponent* calendar = icalparser_parse_string(calendarText().c_str());
    std::set<std::pair<std::string, time_t>> overridden;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        if (!icaltime_is_null_time(icalcomponent_get_recurrenceid(event)))
            overridden.emplace(icalcomponent_get_uid(event), recurrenceInstant(event));
    }
    std::vector<Occurrence> occurrences;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        Collector collector{event, from, to, &overridden, &occurrences};
        icalcomponent_foreach_recurrence(event, icaltime_from_timet_with_zone(from - 86'400, 0, utc),
                                         icaltime_from_timet_with_zone(to + 86'400, 0, utc), collect,
                                         &collector);
    }
    icalcomponent_free(calendar);
    return occurrences;
}

std::pair<time_t, time_t> range(hours length) {
    const auto from = static_cast<time_t>(duration_cast<seconds>(kFrom.time_since_epoch()).count());
    return {from, from + static_cast<time_t>(duration_cast<seconds>(length).count())};
}

void BM_Libical(benchmark::State& state, hours length) {
    const auto [from, to] = range(length);
    std::size_t count = 0;
    for (auto _ : state) {
        auto occurrences = libicalOccurrences(from, to);
        count = occurrences.size();
        benchmark::DoNotOptimize(occurrences);
    }
    state.counters["occurrences"] = static_cast<double>(count);
}

// Both sides must give the same occurrences, or the ratio compares unlike work.
bool sameOccurrences(hours length) {
    const auto [from, to] = range(length);
    auto theirs = libicalOccurrences(from, to);
    std::vector<Occurrence> ours;
    for (const auto& event : CalDAVCalendarParser::events(calendarText(), "Work", kFrom, kFrom + length,
                                                          date::locate_zone("Europe/Berlin"))) {
        ours.push_back(Occurrence{event.originalUID, event.title, system_clock::to_time_t(event.startAt),
                                  system_clock::to_time_t(event.endAt)});
    }
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    std::printf("%lld hours: %zu occurrences from us, %zu from libical: %s\n",
                static_cast<long long>(length.count()), ours.size(), theirs.size(),
                ours == theirs ? "the same" : "DIFFERENT");
    return ours == theirs;
}

BENCHMARK_CAPTURE(BM_Ours, 25h, kDay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libical, 25h, kDay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, 365d, kYear)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libical, 365d, kYear)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!sameOccurrences(kDay) || !sameOccurrences(kYear)) return 1;
    return corvane::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_Ours/25h", "BM_Libical/25h", 0.2, "25 hours, our time / libical's"},
         {"BM_Ours/365d", "BM_Libical/365d", 0.2, "365 days, our time / libical's"}});
}
