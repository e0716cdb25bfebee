// A CalDAV server's XML reply, read as a REPORT, as a PROPFIND listing and as a discovery
// answer: any bytes give either the calendar source's own error, or occurrences sorted by
// start, calendars listed once each with an id and a name, and links trimmed.
#include <date/tz.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "calendar/CalDAVCalendarParser.hpp"
#include "calendar/CalendarSyncError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto from = CalendarEvent::Instant(date::sys_days(date::year{2023} / 12 / 1).time_since_epoch());
    try {
        const auto events = CalDAVCalendarParser::parseEvents(
            body, "Fuzz", from, from + std::chrono::days(60), date::locate_zone("UTC"));
        for (std::size_t i = 1; i < events.size(); ++i)
            if (events[i].startAt < events[i - 1].startAt) __builtin_trap();
    } catch (const CalendarSyncError&) {
    }
    try {
        std::set<std::string> ids;
        for (const auto& calendar : CalDAVCalendarParser::parseCalendarList(body))
            if (calendar.id.empty() || calendar.displayName.empty() || !ids.insert(calendar.id).second)
                __builtin_trap();
    } catch (const CalendarSyncError&) {
    }
    try {
        const auto links = CalDAVCalendarParser::parseResourceLinks(body);
        const auto trimmed = [](const std::string& href) {
            return href.empty() || (!std::isspace(static_cast<unsigned char>(href.front())) &&
                                    !std::isspace(static_cast<unsigned char>(href.back())));
        };
        if (!trimmed(links.currentUserPrincipal) || !trimmed(links.calendarHomeSet)) __builtin_trap();
    } catch (const CalendarSyncError&) {
    }
    return 0;
}
