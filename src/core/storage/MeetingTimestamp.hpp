#pragma once
// The minute stamp that starts every meeting folder's name ("2024-05-14_09-30"): written in
// the local zone with the POSIX digits whatever the user's locale, and read back the same way
// by everyone who sorts, matches or recovers meetings by it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace corvane::MeetingTimestamp {

inline constexpr std::size_t length = 16;

// "yyyy-MM-dd_HH-mm" of the time in the zone.
std::string format(std::chrono::system_clock::time_point time, const date::time_zone* zone);

// The wall-clock minute a name's first 16 characters spell, as minutes since 1970-01-01 00:00
// of local time; none unless they are exactly a stamp (every field its full width, in range).
std::optional<std::int64_t> localMinute(std::string_view name);
// The wall-clock minute of a time in the zone, on the same scale: equal exactly when the
// time's stamp in that zone equals the name's.
std::int64_t localMinute(std::chrono::system_clock::time_point time, const date::time_zone* zone);

// The moment a name's stamp denotes in the zone (the earlier one in an hour a clock change
// repeats, the first after it in one that it skips); none when the name has no stamp.
std::optional<std::chrono::system_clock::time_point> parse(std::string_view name,
                                                           const date::time_zone* zone);

}  // namespace corvane::MeetingTimestamp
