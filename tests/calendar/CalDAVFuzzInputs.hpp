#pragma once
// The inputs of the calendar fuzz targets: any bytes as an iCalendar object or as a CalDAV
// XML reply. Each aborts when its result breaks a rule its callers rely on; the corpus replay
// test and libFuzzer targets call them.
#include <date/tz.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalendarSyncError.hpp"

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

// The bytes as a REPORT reply and as a PROPFIND reply: either an error of the calendar
// source's own, or occurrences sorted by start and calendars listed once each.
inline void fuzzCalDAVReply(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto from = CalendarEvent::Instant(date::sys_days(date::year{2023} / 12 / 1).time_since_epoch());
    try {
        const auto events = CalDAVCalendarParser::parseEvents(
            body, "Fuzz", from, from + std::chrono::days(60), date::locate_zone("UTC"));
        for (std::size_t i = 1; i < events.size(); ++i) {
            if (events[i].startAt < events[i - 1].startAt) std::abort();
        }
    } catch (const CalendarSyncError&) {
    }
    try {
        std::set<std::string> ids;
        for (const auto& calendar : CalDAVCalendarParser::parseCalendarList(body)) {
            if (calendar.id.empty() || calendar.displayName.empty() || !ids.insert(calendar.id).second)
                std::abort();
        }
    } catch (const CalendarSyncError&) {
    }
}

}  // namespace corvane::test
