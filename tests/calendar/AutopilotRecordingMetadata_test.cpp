/*
 * Checks how the metadata file in a recording's folder is read back. Each test writes
 * .corvane-autopilot.json into a temporary folder and passes that folder to
 * readAutopilotRecordingMetadata. Absent or null fields leave their members unset, but a value of
 * the wrong type makes the whole result nullopt.
 */
#include "calendar/AutopilotRecordingMetadata.hpp"

#include <gtest/gtest.h>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
using namespace std::chrono;

// The file as the recorder writes it: compact, slashes escaped, whole seconds as integers.
constexpr const char* kWrittenByTheRecorder =
    R"({"calendarEventUID":"evt-1","systemSpeakersOverride":3,"calendarEvent":{"uid":"evt-1",)"
    R"("originalUID":"evt","calendarName":"Work","title":"Sync","startAt":60,"endAt":3660.5,)"
    R"("timeZone":"Europe\/Berlin","attendees":[{"name":"Ann","email":"ann@example.com","rsvp":true},{}],)"
    R"("meetingURLs":["https:\/\/meet.example.com\/x"],"participantCount":2,"hasMeetingURL":true,)"
    R"("recurrenceID":null}})";

TEST(AutopilotRecordingMetadataFile, ReadsTheRecordersFile) {
    test::TempDir folder;
    writeFileAtomically(folder.path() / ".corvane-autopilot.json", kWrittenByTheRecorder);
    const auto metadata = readAutopilotRecordingMetadata(folder.path());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->calendarEventUID, "evt-1");
    EXPECT_EQ(metadata->systemSpeakersOverride, 3);
    ASSERT_TRUE(metadata->calendarEvent);
    // Dates in the file count seconds from 2001-01-01 00:00 UTC, given here as Unix time. So
    // startAt 60 is 00:01:00 that day, and endAt 3660.5 is 01:01:00.5, which is why the half
    // second is checked in milliseconds.
    const auto referenceDate = system_clock::from_time_t(978'307'200);
    EXPECT_EQ(metadata->calendarEvent->startAt, referenceDate + 60s);
    EXPECT_EQ(metadata->calendarEvent->endAt, referenceDate + 3660500ms);
    EXPECT_EQ(metadata->calendarEvent->timeZone, "Europe/Berlin");
    EXPECT_EQ(metadata->calendarEvent->meetingURLs, std::vector<std::string>{"https://meet.example.com/x"});
    EXPECT_FALSE(metadata->calendarEvent->recurrenceID);
}

TEST(AutopilotRecordingMetadataFile, AnythingUnreadableIsNoMetadata) {
    struct Case {
        const char* name;
        // Without a value no file is written at all, which is a different case from a file with no
        // bytes.
        std::optional<std::string> content;
        std::optional<AutopilotRecordingMetadata> expected;
    };
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, std::nullopt},
        {"empty object", "{}", AutopilotRecordingMetadata{}},
        {"unknown key and nulls", R"({"other":[1],"calendarEventUID":null,"systemSpeakersOverride":2})",
         AutopilotRecordingMetadata{{}, 2, {}}},
        {"count as text", R"({"systemSpeakersOverride":"2"})", std::nullopt},
        {"uid as number", R"({"calendarEventUID":7})", std::nullopt},
        {"event without time zone", R"({"calendarEvent":{"uid":"a"}})", std::nullopt},
        {"not an object", "[]", std::nullopt},
        {"not JSON", "{\"calendarEventUID\":", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the file of one case from being read by the next.
        test::TempDir folder;
        if (c.content) writeFileAtomically(folder.path() / ".corvane-autopilot.json", *c.content);
        // Compares the optionals themselves, so metadata with no field set is not taken for
        // nullopt.
        EXPECT_EQ(readAutopilotRecordingMetadata(folder.path()), c.expected);
    }
    test::TempDir folder;
    // Here the name exists but is a directory, so finding the path is not enough to count as
    // metadata.
    std::filesystem::create_directory(folder.path() / ".corvane-autopilot.json");
    EXPECT_EQ(readAutopilotRecordingMetadata(folder.path()), std::nullopt);
}

}  // namespace
}  // namespace corvane
