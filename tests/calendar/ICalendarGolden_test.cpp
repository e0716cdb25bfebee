// Walks tests/calendar/golden/<case>/: "calendar.ics" is one calendar object as a server
// returns it, "request.json" the system zone ("TZ"), the calendar name and the range asked
// for, and "occurrences.json" the events expected, in order, with times as UTC ISO-8601 texts.
// CORVANE_UPDATE_GOLDEN=1 writes what the reader gives instead (review it before committing).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calendar/CalDAVCalendarParser.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/TimeFormat.hpp"
#include "support/GoldenFolders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestPaths.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;

const fs::path kGoldenRoot = ::corvane::test::testDataDirectory() / "calendar" / "golden";

TimePoint instant(const json& text) {
    const auto parsed = parseISO8601(text.get<std::string>());
    if (!parsed) throw std::runtime_error("not an ISO-8601 time: " + text.dump());
    return *parsed;
}

// The event's own JSON form with its instants as readable texts.
json readable(const CalendarEvent& event) {
    json j = event;
    j["startAt"] = formatISO8601UTC(event.startAt);
    j["endAt"] = formatISO8601UTC(event.endAt);
    if (event.recurrenceID) j["recurrenceID"] = formatISO8601UTC(*event.recurrenceID);
    return j;
}

class ICalendarGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(ICalendarGolden, ExpandsToTheExpectedOccurrences) {
    const fs::path dir = kGoldenRoot / GetParam();
    const auto request = json::parse(test::readGoldenFile(dir / "request.json"));
    test::ScopedEnvironment environment({{"TZ", request.at("TZ").get<std::string>()}});

    const auto events = CalDAVCalendarParser::events(
        test::readGoldenFile(dir / "calendar.ics"), request.at("calendarName").get<std::string>(),
        instant(request.at("rangeStart")), instant(request.at("rangeEnd")), currentTimeZone());
    json actual = json::array();
    for (const auto& event : events) actual.push_back(readable(event));

    if (const char* update = std::getenv("CORVANE_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        writeFileAtomically(dir / "occurrences.json", actual.dump(2) + "\n");
        GTEST_SKIP() << "rewrote " << (dir / "occurrences.json");
    }
    const auto expected = json::parse(test::readGoldenFile(dir / "occurrences.json"));
    EXPECT_EQ(actual.dump(2), expected.dump(2));
}

INSTANTIATE_TEST_SUITE_P(Cases, ICalendarGolden, ::testing::ValuesIn(test::goldenCaseNames(kGoldenRoot)),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvane
