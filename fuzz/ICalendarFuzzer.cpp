// The calendar-data of a CalDAV reply, expanded over a year: any bytes give occurrences that
// keep the rules the autopilot and the dashboard rely on (an end after the start, inside the
// asked range, an occurrence uid made from the event's own), and never crash the reader.
#include <date/tz.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calendar/CalDAVCalendarParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    // The first byte picks the system zone, so floating times meet gaps and odd offsets too.
    static constexpr std::array<const char*, 4> kZones = {"UTC", "Europe/Berlin", "America/New_York",
                                                          "Australia/Lord_Howe"};
    const auto* zone = date::locate_zone(kZones[size == 0 ? 0 : data[0] % kZones.size()]);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from = CalendarEvent::Instant(date::sys_days(date::year{2023} / 12 / 1).time_since_epoch());
    const auto to = from + std::chrono::days(400);
    for (const auto& event : CalDAVCalendarParser::events(text, "Fuzz", from, to, zone)) {
        const bool sound = event.endAt >= event.startAt + std::chrono::seconds(60) && event.endAt > from &&
                           event.startAt < from + CalDAVCalendarParser::kLongestExpandedRange &&
                           event.uid.size() == event.originalUID.size() + 17 &&
                           event.uid.compare(0, event.originalUID.size(), event.originalUID) == 0 &&
                           event.participantCount >= 1 &&
                           (event.meetingURLs.empty() || event.hasMeetingURL) && !event.title.empty() &&
                           event.calendarName == "Fuzz";
        if (!sound) __builtin_trap();
    }
    return 0;
}
