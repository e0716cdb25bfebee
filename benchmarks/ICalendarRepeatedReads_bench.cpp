// The autopilot reads its calendar on every poll for the life of the process: here a REPORT
// reply of 2,000 events (400 recurring ones with EXDATE lists and 200 moved occurrences, 1,600
// one-off meetings, one calendar object each) is read and expanded over 365 days 100 times in
// one process, on a thread of its own, each read timed (wall and CPU) with the minor page faults
// it took. Prints the median of the last ten reads against the median of the first ten (the
// peer: the same reads before the process has aged; goal at most 1.25) and the faults of each.
// `--reads N`, `--recurring N` and `--single N` change the counts;
// CORVANE_BENCH_DEFAULT_ALLOCATOR=1 leaves the allocator's thresholds as glibc sets them.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/SyntheticCalendar.hpp"
#include "core/common/ProcessMemory.hpp"

namespace {
using namespace corvane;

// A REPORT reply as a CalDAV server sends it: one response per event, a recurring event and
// its moved occurrence in one calendar object.
std::string reportReply(int recurring, int single) {
    test::SyntheticCalendar generator(11);
    std::string out = R"(<?xml version="1.0" encoding="utf-8"?>)"
                      R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)";
    const auto add = [&](const std::string& href, const std::string& events) {
        out += "<d:response><d:href>/calendars/user/work/" + href +
               ".ics</d:href><d:propstat><d:prop><c:calendar-data>"
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" +
               events + "END:VCALENDAR\r\n</c:calendar-data></d:prop></d:propstat></d:response>";
    };
    for (int i = 0; i < recurring; ++i) {
        std::string events = generator.recurringEvent(i, true);
        if (i % 2 == 0) events += generator.overrideOfLast();
        add("generated-" + std::to_string(i), events);
    }
    for (int i = 0; i < single; ++i) add("single-" + std::to_string(i), generator.singleEvent(i));
    return out + "</d:multistatus>";
}

struct Read {
    double wallMs;
    double cpuMs;
    long faults;
};

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

template <typename Member>
double median(std::vector<Read> reads, Member member) {
    std::sort(reads.begin(), reads.end(),
              [&](const Read& a, const Read& b) { return a.*member < b.*member; });
    const auto middle = reads.size() / 2;
    return reads.size() % 2 ? reads[middle].*member : (reads[middle - 1].*member + reads[middle].*member) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 100;
    int recurring = 400;
    int single = 1'600;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--reads") == 0) count = std::max(20, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--recurring") == 0) recurring = std::max(0, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--single") == 0) single = std::max(0, std::atoi(argv[i + 1]));
    }
    // As the application does at its start; CORVANE_BENCH_DEFAULT_ALLOCATOR=1 shows the reads without.
    if (!std::getenv("CORVANE_BENCH_DEFAULT_ALLOCATOR")) keepFreedHeapMemory();

    const std::string reply = reportReply(recurring, single);
    const auto* systemZone = date::locate_zone("Europe/Berlin");
    const auto from = date::sys_days(date::year{2024} / 6 / 3) + std::chrono::hours(6);
    const auto until = from + std::chrono::hours(365 * 24);
    std::vector<Read> reads;
    std::size_t occurrences = 0;
    // On a thread of its own, as the autopilot's poll runs: its memory comes from another of
    // the allocator's arenas than the main thread's.
    std::thread reader([&] {
        for (int i = 0; i < count; ++i) {
            const long faultsBefore = minorFaults();
            const double cpuBefore = cpuMs();
            const auto wallBefore = std::chrono::steady_clock::now();
            // The reply arrives in pieces, as the transfer hands them over.
            std::string body;
            for (std::size_t at = 0; at < reply.size(); at += 16'384) body.append(reply, at, 16'384);
            const auto events = CalDAVCalendarParser::parseEvents(body, "Work", from, until, systemZone);
            occurrences = events.size();
            const auto wall =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore);
            reads.push_back({wall.count(), cpuMs() - cpuBefore, minorFaults() - faultsBefore});
        }
    });
    reader.join();

    std::printf("%zu bytes, %zu occurrences a read, %d reads in one process\n", reply.size(), occurrences,
                count);
    std::printf("read   wall ms   cpu ms   minor faults\n");
    for (int i = 0; i < count; ++i) {
        if (i < 3 || i % 10 == 9 || i >= count - 3)
            std::printf("%4d %9.1f %8.1f %10ld\n", i + 1, reads[i].wallMs, reads[i].cpuMs, reads[i].faults);
    }
    const std::vector<Read> first(reads.begin(), reads.begin() + 10);
    const std::vector<Read> last(reads.end() - 10, reads.end());
    const double wallRatio = median(last, &Read::wallMs) / median(first, &Read::wallMs);
    const double cpuRatio = median(last, &Read::cpuMs) / median(first, &Read::cpuMs);
    std::printf("\nlast 10 reads / first 10 reads (medians)   wall %.2fx   cpu %.2fx   goal 1.25x %s\n",
                wallRatio, cpuRatio, wallRatio <= 1.25 ? "" : "(missed)");
    std::printf("minor faults a read, medians: first 10 %.0f, last 10 %.0f\n", median(first, &Read::faults),
                median(last, &Read::faults));
    std::printf("a read, median of all: %.1f ms wall, %.1f ms cpu\n", median(reads, &Read::wallMs),
                median(reads, &Read::cpuMs));
    return 0;
}
