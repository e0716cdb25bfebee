#pragma once
// One input of the iCalendar fuzz target: any bytes as a calendar object, expanded over a
// year in a zone the first byte picks. Aborts when an occurrence breaks a rule every reader
// of events relies on; the corpus replay test and a libFuzzer target both call it.
#include <date/tz.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar/CalDAVCalendarParser.hpp"

namespace corvane::test {

inline void fuzzICalendar(const std::uint8_t* data, std::size_t size) {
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
        if (!sound) std::abort();
    }
}

}  // namespace corvane::test
