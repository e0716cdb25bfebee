#pragma once
// Dates that name files and folders or go into stored files: Gregorian calendar and the
// POSIX locale whatever the user's locale is.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace corvane {

using TimePoint = std::chrono::system_clock::time_point;

// The zone named by TZ when it is a known zone name, else the system's zone, else UTC.
const date::time_zone* currentTimeZone();

// "2026-12-14T16:15:38+03:00", or "…Z" when the offset is zero; whole seconds.
std::string formatISO8601(TimePoint time, const date::time_zone* zone);
// "2026-12-14T13:15:38Z".
std::string formatISO8601UTC(TimePoint time);
// The same text appended to `out`, without a string of its own: for writers of many dates.
void appendISO8601UTC(std::string& out, TimePoint time);
// "2026-12-14T13:15:38.250Z": milliseconds, the rest dropped.
std::string formatISO8601UTCMilliseconds(TimePoint time);
// Reads an ISO-8601 date-time with "Z" or a "+hh:mm"/"+hhmm" offset and optional fraction.
std::optional<TimePoint> parseISO8601(std::string_view text);
// strftime-like pattern (date::format) in the given zone, seconds truncated to whole.
std::string formatTime(TimePoint time, const date::time_zone* zone, const char* pattern);
std::string formatTimeUTC(TimePoint time, const char* pattern);

}  // namespace corvane
