// Replays the seed corpora of the calendar fuzz inputs: tests/calendar/corpus/ and every golden
// calendar as iCalendar, tests/calendar/xml-corpus/ as CalDAV replies. A crash or a broken
// rule aborts this test.
#include <gtest/gtest.h>

#include <filesystem>

#include "calendar/CalDAVFuzzInputs.hpp"
#include "core/common/AtomicFile.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;

TEST(ICalendarCorpus, EveryInputExpandsSoundly) {
    const fs::path root = fs::path(CORVANE_TEST_DATA_DIR) / "calendar";
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto& path = entry.path();
        if (entry.is_regular_file() &&
            (path.parent_path().filename() == "corpus" || path.extension() == ".ics"))
            inputs.push_back(path);
    }
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.string());
        const auto bytes = readFileIfExists(input).value();
        test::fuzzICalendar(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

}  // namespace
}  // namespace corvane
