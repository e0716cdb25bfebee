// A CalDAV fetch round trip through the client against a real Radicale on loopback, next to
// the curl tool sending the same REPORT; and reading a 10 MB multistatus reply, next to a bare
// expat scan of the same bytes. Prints each pair's ratio.
#include <benchmark/benchmark.h>
#include <date/tz.h>
#include <expat.h>

#include <cstdio>
#include <memory>

#include "RatioReporter.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/settings/AppSettings.hpp"
#include "support/ChildProcess.hpp"
#include "support/RadicaleServer.hpp"

namespace {
using namespace corvane;
using namespace std::chrono;

// Midnight UTC on 4 March 2024; kTo is midnight on 11 March. event() puts its starts on days 4 to
// 10, so every generated event falls inside this window. Moving one means moving the other.
const auto kFrom = system_clock::time_point((date::sys_days(date::year{2024} / 3 / 4)).time_since_epoch());
const auto kTo = kFrom + days(7);

// Spreads events over the week by cycling day, hour and minute separately: i = 13 gives day 4 + 6
// = 10, hour 8 + 3 = 11 and minute 91 % 60 = 31, so 20240310T113100Z. Starts lie between 08:00 and
// 17:59, so no half-hour event crosses midnight. The UID carries i and so differs for each event.
// The text holds no & or <, which lets largeReply() embed it in XML unescaped.
std::string event(int i) {
    char start[32];
    std::snprintf(start, sizeof start, "202403%02dT%02d%02d00Z", 4 + i % 7, 8 + i % 10, (i * 7) % 60);
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:bench\r\nBEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
           "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + start + "\r\nDURATION:PT30M\r\nSUMMARY:Meeting " +
           std::to_string(i) + "\r\nDESCRIPTION:Join at https://meet.example.com/r" + std::to_string(i) +
           "\r\nATTENDEE;CN=Ann:mailto:ann@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The collections are made from the outside in, because WebDAV refuses to create one whose parent
// does not exist. The events can be put only once the calendar is there.
struct Radicale {
    test::RadicaleServer server;
    Radicale() {
        for (const auto* path : {"/dav/", "/dav/calendars/", "/dav/calendars/alice/"})
            server.request("MKCOL", path);
        server.request("MKCALENDAR", "/dav/calendars/alice/work/");
        for (int i = 0; i < 50; ++i)
            server.request("PUT", "/dav/calendars/alice/work/e" + std::to_string(i) + ".ics", event(i));
    }
};

// The server starts on the first call and is then shared. Both callers reach it before their timed
// loop, so starting and seeding stay out of the measurements.
Radicale& radicale() {
    static Radicale instance;
    return instance;
}

void BM_ServiceFetch(benchmark::State& state) {
    AppSettings settings = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.url = radicale().server.url("/dav");
    calDAV.config.username = "alice";
    calDAV.name = "work";
    // calDAV is a separate object, so the changes above reach settings only through this call.
    setCalDAVSettings(settings.automation, calDAV);
    std::size_t count = 0;
    for (auto _ : state) {
        // A cache of its own each time: every iteration goes to the server.
        const CalDAVCalendarService service(nullptr, std::make_shared<CalendarFetchCoordinator>(),
                                            [] { return date::locate_zone("UTC"); });
        count = service.fetchEvents(settings, std::string("pw"), kFrom, kTo).size();
    }
    // The number from the last iteration, to be held against the 50 seeded events: a ratio means
    // little if the fetch returned fewer.
    state.counters["events"] = static_cast<double>(count);
}

void BM_CurlReport(benchmark::State& state) {
    // The query comes from the client's own builder, so both sides ask for the same week.
    const auto body = CalDAVCalendarService::calendarQueryBody(kFrom, kTo);
    const auto url = radicale().server.url("/dav/calendars/alice/work/");
    for (auto _ : state) {
        // Depth: 1 extends the report to the calendar's members. The time includes starting the
        // curl process.
        const auto result =
            test::runCommand({"curl", "-s", "-X", "REPORT", "-u", "alice:pw", "-H", "Depth: 1", "-H",
                              "Content-Type: application/xml; charset=utf-8", "--data-binary", body, url});
        benchmark::DoNotOptimize(result.output);
    }
}

const std::string& largeReply() {
    static const std::string body = [] {
        std::string out = R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" )"
                          R"(xmlns:C="urn:ietf:params:xml:ns:caldav">)";
        // The size is tested before each append, so the body ends less than one response past
        // 10,000,000 bytes, plus the closing tag.
        for (int i = 0; out.size() < 10'000'000; ++i)
            out +=
                "<d:response><d:href>/dav/calendars/alice/work/e" + std::to_string(i) +
                ".ics</d:href><d:propstat><d:prop><C:calendar-data>" + event(i) +
                "</C:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        return out + "</d:multistatus>";
    }();
    return body;
}

void BM_ParseLargeReply(benchmark::State& state) {
    const auto* zone = date::locate_zone("UTC");
    for (auto _ : state) {
        auto events = CalDAVCalendarParser::parseEvents(largeReply(), "work", kFrom, kTo, zone);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(largeReply().size()));
}

void BM_BareExpat(benchmark::State& state) {
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        std::size_t characters = 0;
        XML_SetUserData(parser, &characters);
        // Expat may deliver one text in several pieces, so the lengths are added up. The lambda
        // captures nothing, as a C callback requires, and reaches the counter through the user
        // data.
        XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char*, int length) {
            *static_cast<std::size_t*>(user) += static_cast<std::size_t>(length);
        });
        // The whole body goes in as one final chunk; its size fits easily in the int that expat
        // takes.
        XML_Parse(parser, largeReply().data(), static_cast<int>(largeReply().size()), XML_TRUE);
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(largeReply().size()));
}

// main() looks the results up by these function names, so renaming one means changing its string
// there too.
BENCHMARK(BM_ServiceFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLargeReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExpat)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return corvane::bench::runWithRatios(argc, argv, [](const corvane::bench::RatioReporter& reporter) {
        reporter.printRatio("BM_ServiceFetch", "BM_CurlReport",
                            "fetch round trip, our time over curl -X REPORT's (goal: at most 1.10)");
        reporter.printRatio("BM_ParseLargeReply", "BM_BareExpat",
                            "10 MB reply read and expanded, our time over a bare expat scan's");
    });
}
