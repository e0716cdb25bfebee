/*
 * Checks the date writers and the reader against fixed texts and then against slower stream-based
 * counterparts kept in the reference namespace. The same input goes through both forms and the
 * results must agree, refusals included. Reading is compared over a hand-picked list of valid,
 * malformed and extreme texts, writing over chosen instants and a repeatable pseudo-random series
 * in several time zones. Texts on which the stream reader cannot serve as a measure are checked
 * for refusal alone.
 */
#include "core/common/TimeFormat.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(TimeFormat, IsoFormsRoundTripInFixedZones) {
    const auto moscow = date::locate_zone("Europe/Moscow");
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'721'738)) +
                   std::chrono::milliseconds(900);
    EXPECT_EQ(formatISO8601UTC(t), "2025-12-14T14:15:38Z");
    EXPECT_EQ(formatISO8601(t, moscow), "2025-12-14T17:15:38+03:00");
    // A zero offset is written as Z, not as +00:00.
    EXPECT_EQ(formatISO8601(t, date::locate_zone("UTC")), "2025-12-14T14:15:38Z");
    EXPECT_EQ(formatTime(t, moscow, "%Y-%m-%d_%H-%M"), "2025-12-14_17-15");
    EXPECT_EQ(formatTimeUTC(t, "%Y%m%d-%H%M%S"), "20251214-141538");
    EXPECT_EQ(parseISO8601("2025-12-14T17:15:38+03:00"), std::chrono::floor<std::chrono::seconds>(t));
    // Here the fraction is read back: .9 gives the 900 ms that the writers leave out.
    EXPECT_EQ(parseISO8601("2025-12-14T14:15:38.9Z"), t);
    EXPECT_EQ(parseISO8601("yesterday"), std::nullopt);
    EXPECT_EQ(parseISO8601("2025-12-14T14:15:38"), std::nullopt);
}

// The stream-based reader and writer the stored files were always read and written with: the
// quicker forms must accept, refuse and write exactly what these did.
// date's parser leaves a local unset on paths where it also sets failbit; GCC cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace reference {

std::string formatISO8601UTC(TimePoint time) {
    // Flooring matters before 1970: one nanosecond before the epoch is 23:59:59 on 1969-12-31,
    // where a cast towards zero would give 00:00:00 on the next day.
    return date::format("%Y-%m-%dT%H:%M:%SZ", std::chrono::floor<std::chrono::seconds>(time));
}

std::string formatISO8601(TimePoint time, const date::time_zone* zone) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto info = zone->get_info(seconds);
    // The sign is printed separately, so the division works on the absolute value: 3 hours 30
    // minutes west is 12,600 seconds, which gives 3 and 30 and is written as -03:30.
    const auto total = std::abs(info.offset.count());
    char offset[32] = "Z";
    if (info.offset.count() != 0)
        std::snprintf(offset, sizeof offset, "%c%02lld:%02lld", info.offset.count() < 0 ? '-' : '+',
                      static_cast<long long>(total / 3600), static_cast<long long>((total % 3600) / 60));
    // Adding the offset first makes the UTC formatter print the zone's wall-clock time.
    return date::format("%Y-%m-%dT%H:%M:%S", seconds + info.offset) + offset;
}

std::optional<TimePoint> parseISO8601(std::string_view text) {
    // Date and time take 19 characters when every field has its full width; anything shorter is
    // refused before a stream is built.
    if (text.size() < 19) return std::nullopt;
    std::istringstream in{std::string(text.substr(0, 19))};
    // Keeps the process's global locale from changing how the numbers are read.
    in.imbue(std::locale::classic());
    date::sys_seconds base;
    in >> date::parse("%Y-%m-%dT%H:%M:%S", base);
    if (in.fail()) return std::nullopt;
    // The rest starts at character 19 wherever the stream stopped reading. In
    // "2025-1-4T1:2:3.0000Z" the ".0000" still belongs to the first 19 characters, so only "Z" is
    // left here.
    std::string_view rest = text.substr(19);
    std::chrono::nanoseconds fraction{0};
    if (!rest.empty() && (rest.front() == '.' || rest.front() == ',')) {
        rest.remove_prefix(1);
        // The first fractional digit is worth 100,000,000 ns, and each further one a tenth of
        // that: ",25" adds 200,000,000 and 50,000,000. After nine digits the scale is 0, so longer
        // fractions are read to their end but add nothing.
        long long scale = 100'000'000;
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            fraction += std::chrono::nanoseconds((rest[digits] - '0') * scale);
            scale /= 10;
            ++digits;
        }
        // A point or comma needs at least one digit after it, so "38.Z" is refused.
        if (digits == 0) return std::nullopt;
        rest.remove_prefix(digits);
    }
    std::chrono::seconds offset{0};
    if (rest == "Z" || rest == "z") {
    } else if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
        // Dropping the colons lets "+03:00" and "+0300" take the same path. "+3:00" leaves only
        // three digits and is refused below.
        std::string digits;
        for (char c : rest.substr(1))
            if (c != ':') digits.push_back(c);
        if (digits.size() != 4 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const int hours = std::stoi(digits.substr(0, 2)), minutes = std::stoi(digits.substr(2, 2));
        offset = std::chrono::hours(hours) + std::chrono::minutes(minutes);
        if (rest[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // Local time minus offset is UTC: 14:15:38-05:30 has an offset of -19,800 seconds and becomes
    // 19:45:38Z.
    const std::chrono::seconds seconds = base.time_since_epoch() - offset;
    // The check is made in whole seconds before the conversion to finer ticks, which could
    // overflow. The one second held back leaves room for the fraction added afterwards.
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()) -
                           std::chrono::seconds(1);
    if (seconds > limit || seconds < -limit) return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(seconds) +
                     std::chrono::duration_cast<TimePoint::duration>(fraction));
}

}  // namespace reference
#pragma GCC diagnostic pop

TEST(TimeFormat, ReadsDatesExactlyAsTheStreamReaderDid) {
    const std::vector<std::string> cases = {
        "2025-12-14T14:15:38Z", "2025-12-14T14:15:38z", "2025-12-14T14:15:38.9Z", "2025-12-14T14:15:38,25Z",
        "2025-12-14T14:15:38.123456789Z", "2025-12-14T14:15:38.1234567891234Z", "2025-12-14T14:15:38.Z",
        "2025-12-14T14:15:38+03:00", "2025-12-14T14:15:38-05:30", "2025-12-14T14:15:38+0300",
        "2025-12-14T14:15:38.5+03:00", "2025-12-14T14:15:38+3:00", "2025-12-14T14:15:38+03:0x",
        "2025-12-14T14:15:38+03", "2025-12-14T14:15:38", "2025-12-14T14:15:38ZZ", "2025-12-14T14:15:38 Z",
        // Leap days, and days that do not exist.
        "2024-02-29T00:00:00Z", "2000-02-29T12:00:00Z", "2023-02-29T00:00:00Z", "2100-02-29T00:00:00Z",
        "2025-04-31T00:00:00Z", "2025-12-31T23:59:59Z", "2026-01-01T00:00:00Z",
        // Fields out of range.
        "2025-13-01T00:00:00Z", "2025-00-10T00:00:00Z", "2025-01-00T00:00:00Z", "2025-01-32T00:00:00Z",
        "2025-01-01T24:00:00Z", "2025-01-01T23:60:00Z", "2025-01-01T23:59:60Z", "2025-01-01T23:59:61Z",
        "2025-01-01T99:99:99Z",
        // Fields narrower than their width, signs, spaces and other separators.
        "2025-1-4T1:2:3.0000Z", "2025-1-04T01:02:03Z", "+2025-12-14T14:15:38Z", "-2025-12-14T14:15:3Z",
        " 2025-12-14T14:15:38Z", "2025-12-14 14:15:38Z", "2025-12-14t14:15:38Z", "2025/12/14T14:15:38Z",
        "2025-12-14T14:15:3xZ", "20251214T141538Z", "yesterday", "", "0000-01-01T00:00:00Z",
        // The edges of what the time type holds.
        "1677-09-21T00:12:44Z", "1677-09-21T00:12:43Z", "2262-04-11T23:47:15Z", "2262-04-11T23:47:16Z",
        "1600-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1970-01-01T00:00:00Z", "1969-12-31T23:59:59.5Z",
        "2262-04-11T23:47:15+01:00", "2262-04-12T00:47:15+01:00", "1677-09-20T23:12:44-01:00"};
    // Both sides are optionals, so a text that one reader accepts and the other refuses fails as
    // well.
    for (const auto& text : cases) EXPECT_EQ(parseISO8601(text), reference::parseISO8601(text)) << text;
    // A field that starts with a sign, a space or a bracket: the stream reader turned unset seconds
    // into a number before it saw its own failure, so these are refused without it.
    const std::vector<std::string> refused = {
        "2026-12-28T13:15:-38Z", "2026-12-28T13:15:+38Z", "2026-12-28T13:15: 38Z", "2026-12-28T13:15:[38Z",
        "2026-12-28T13:15:-8ZZ", "2026-12-28T13:15:.5ZZ", "2026-12-28T13:-15:38Z", "2026-12-28T-3:15:38Z",
        "+1999-1-4T01:02:03ZZ",  "2026-12-28T13:15:Z"};
    for (const auto& text : refused) EXPECT_EQ(parseISO8601(text), std::nullopt) << text;
}

TEST(TimeFormat, WritesDatesExactlyAsTheStreamWriterDid) {
    using namespace std::chrono;
    std::vector<TimePoint> times = {
        TimePoint{},
        TimePoint{} - nanoseconds(1),
        TimePoint{} - milliseconds(1500),
        TimePoint::min(),
        TimePoint::max(),
        date::sys_days{date::year{2024} / 2 / 29} + hours(23) + minutes(59) + seconds(59),
        date::sys_days{date::year{2000} / 2 / 29},
        date::sys_days{date::year{1900} / 3 / 1} - nanoseconds(1),
        date::sys_days{date::year{2025} / 12 / 31} + hours(23) + milliseconds(999)};
    // A fixed seed gives the same 2,000 instants in each run, so a failure can be repeated.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < 2000; ++i) {
        // An xorshift step: started from a non-zero state it never reaches zero. The bits are then
        // taken as a signed tick count, so instants before 1970 come up as well as later ones.
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        times.push_back(TimePoint{TimePoint::duration{static_cast<std::int64_t>(state)}});
    }
    // Zones west and east of Greenwich, with half- and quarter-hour offsets and daylight time.
    const std::vector<const date::time_zone*> zones = {
        date::locate_zone("UTC"), date::locate_zone("Europe/Moscow"), date::locate_zone("America/St_Johns"),
        date::locate_zone("Asia/Kathmandu"), date::locate_zone("Pacific/Chatham")};
    for (const auto time : times) {
        EXPECT_EQ(formatISO8601UTC(time), reference::formatISO8601UTC(time))
            << time.time_since_epoch().count();
        // The zones' rules reach only a few centuries either side; the extremes are the UTC writer's.
        if (time == TimePoint::min() || time == TimePoint::max()) continue;
        // The offset is looked up per instant, so one zone can be checked under both its standard
        // and its daylight time.
        for (const auto* zone : zones)
            EXPECT_EQ(formatISO8601(time, zone), reference::formatISO8601(time, zone))
                << zone->name() << " " << time.time_since_epoch().count();
    }
}

}  // namespace
}  // namespace corvane
