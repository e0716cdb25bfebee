#include "core/common/TimeFormat.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

TEST(TimeFormat, IsoFormsRoundTripInFixedZones) {
    const auto moscow = date::locate_zone("Europe/Moscow");
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'721'738)) +
                   std::chrono::milliseconds(900);
    EXPECT_EQ(formatISO8601UTC(t), "2025-12-14T14:15:38Z");
    EXPECT_EQ(formatISO8601(t, moscow), "2025-12-14T17:15:38+03:00");
    EXPECT_EQ(formatISO8601(t, date::locate_zone("UTC")), "2025-12-14T14:15:38Z");
    EXPECT_EQ(formatTime(t, moscow, "%Y-%m-%d_%H-%M"), "2025-12-14_17-15");
    EXPECT_EQ(formatTimeUTC(t, "%Y%m%d-%H%M%S"), "20251214-141538");
    EXPECT_EQ(parseISO8601("2025-12-14T17:15:38+03:00"), std::chrono::floor<std::chrono::seconds>(t));
    EXPECT_EQ(parseISO8601("2025-12-14T14:15:38.9Z"), t);
    EXPECT_EQ(parseISO8601("yesterday"), std::nullopt);
    EXPECT_EQ(parseISO8601("2025-12-14T14:15:38"), std::nullopt);
}

}  // namespace
}  // namespace corvane
