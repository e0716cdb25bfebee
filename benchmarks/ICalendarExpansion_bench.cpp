// A calendar of 1,000 VEVENTs (800 one-off meetings, 200 recurring ones with EXDATE lists and
// 100 moved occurrences besides) read and expanded over 25 hours and over 365 days, next to
// libical reading the same text and iterating the same rules. Prints our time over libical's.
#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <cstdio>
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
};

struct Collector {
    icalcomponent* event;
    time_t from;
    time_t to;
    std::vector<Occurrence>* out;
};

void collect(icalcomponent*, icaltime_span* span, void* data) {
    const auto* collector = static_cast<Collector*>(data);
    if (span->end <= collector->from || span->start >= collector->to) return;
    collector->out->push_back(Occurrence{icalcomponent_get_uid(collector->event),
                                         icalcomponent_get_summary(collector->event), span->start,
                                         span->end});
}

// libical reads the whole calendar and gives each VEVENT's occurrences in the range, EXDATE
// applied; its result carries uid, title and times, as ours does.
void BM_Libical(benchmark::State& state, hours length) {
    const auto from = static_cast<time_t>(duration_cast<seconds>(kFrom.time_since_epoch()).count());
    const auto to = from + static_cast<time_t>(duration_cast<seconds>(length).count());
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    std::size_t count = 0;
    for (auto _ : state) {
        icalcomponent* calendar = icalparser_parse_string(calendarText().c_str());
        std::vector<Occurrence> occurrences;
        for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            Collector collector{event, from, to, &occurrences};
            icalcomponent_foreach_recurrence(event, icaltime_from_timet_with_zone(from - 86'400, 0, utc),
                                             icaltime_from_timet_with_zone(to + 86'400, 0, utc), collect,
                                             &collector);
        }
        count = occurrences.size();
        benchmark::DoNotOptimize(occurrences);
        icalcomponent_free(calendar);
    }
    state.counters["occurrences"] = static_cast<double>(count);
}

BENCHMARK_CAPTURE(BM_Ours, 25h, kDay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libical, 25h, kDay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, 365d, kYear)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libical, 365d, kYear)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return corvane::bench::runWithRatios(argc, argv, [](const corvane::bench::RatioReporter& reporter) {
        reporter.printRatio("BM_Libical/25h", "BM_Ours/25h",
                            "25 hours, libical's time over ours (goal: at least 2)");
        reporter.printRatio("BM_Libical/365d", "BM_Ours/365d",
                            "365 days, libical's time over ours (goal: at least 2)");
    });
}
