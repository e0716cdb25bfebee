/*
 * Checks that calendar events, and the recording metadata that can embed one, survive being
 * written to JSON and read back. A small builder supplies an event with only the required members
 * set, and each test copies and alters it or its JSON. Together the tests fix the format: absent
 * optional members are left out when written, null and unknown members are accepted when read, and
 * times are seconds since 2001-01-01 UTC.
 */
#include "calendar/CalendarEvent.hpp"

#include <gtest/gtest.h>

#include "calendar/AutopilotRecordingMetadata.hpp"
#include "core/common/JsonRead.hpp"

namespace corvane {
namespace {
using json = nlohmann::json;
using namespace std::chrono;

CalendarEvent event() {
    CalendarEvent e;
    e.uid = "abc-20240305T090000Z";
    e.originalUID = "abc";
    e.calendarName = "work";
    e.title = "Standup";
    e.startAt = sys_days{year{2024} / 3 / 5} + hours{9};
    // A quarter of a second is exact in binary floating point, so the round trip can be compared
    // for equality.
    e.endAt = e.startAt + minutes{30} + milliseconds{250};
    e.timeZone = "Europe/Berlin";
    e.participantCount = 1;
    return e;
}

TEST(CalendarEvent, OptionalMembersAreLeftOutAndTheEventReadsBackEqual) {
    const auto e = event();
    const json written = e;
    for (const auto* key : {"location", "notes", "organizer", "recurrenceRule", "recurrenceID"})
        EXPECT_FALSE(written.contains(key)) << key;
    // Empty lists are written as [] and not left out, because reading requires both keys.
    EXPECT_EQ(written.at("attendees"), json::array());
    EXPECT_EQ(written.at("meetingURLs"), json::array());
    // 8464 days from 1 January 2001 to 5 March 2024 make 731289600 seconds, and nine hours add
    // 32400.
    EXPECT_EQ(written.at("startAt"), 731322000.0);
    EXPECT_EQ(written.get<CalendarEvent>(), e);

    auto full = e;
    full.location = "Room 1";
    full.organizer = CalendarParticipant{
        .name = "Ann", .email = "ann@example.com", .role = {}, .status = {}, .rsvp = true};
    full.attendees = {
        CalendarParticipant{.name = {}, .email = "bob@example.com", .role = {}, .status = {}, .rsvp = {}}};
    full.recurrenceRule = "FREQ=DAILY";
    full.recurrenceID = e.startAt;
    const json fullWritten = full;
    // The same rule holds one level down: a participant with only an email writes only that.
    EXPECT_EQ(fullWritten.at("attendees")[0], json::parse(R"({"email": "bob@example.com"})"));
    EXPECT_EQ(fullWritten.get<CalendarEvent>(), full);
}

TEST(CalendarEvent, RequiredMembersMustBePresentOptionalOnesMayBeNull) {
    const json written = event();
    for (const auto* key : {"uid", "originalUID", "calendarName", "title", "startAt", "endAt", "timeZone",
                            "attendees", "meetingURLs", "participantCount", "hasMeetingURL"}) {
        // A fresh copy each time, so exactly one key is missing.
        auto missing = written;
        missing.erase(key);
        EXPECT_THROW(missing.get<CalendarEvent>(), JsonDecodeError) << key;
    }
    auto withNulls = written;
    withNulls["recurrenceID"] = nullptr;
    withNulls["location"] = nullptr;
    withNulls["unknown"] = 1;
    EXPECT_EQ(withNulls.get<CalendarEvent>(), event());
    auto farAway = written;
    // As seconds this is far beyond what the clock's time point can hold, so it has to be refused
    // before conversion.
    farAway["endAt"] = 1e300;
    EXPECT_THROW(farAway.get<CalendarEvent>(), JsonDecodeError);
    auto wrongType = written;
    wrongType["hasMeetingURL"] = "yes";
    EXPECT_THROW(wrongType.get<CalendarEvent>(), JsonDecodeError);
    EXPECT_THROW(json::parse(R"({"rsvp": "TRUE"})").get<CalendarParticipant>(), JsonDecodeError);
}

TEST(AutopilotRecordingMetadata, WritesOnlyPresentMembers) {
    // Parentheses matter with this library: braces could build an array around the value.
    EXPECT_EQ(json(AutopilotRecordingMetadata{}), json::object());
    const AutopilotRecordingMetadata speakers{
        .calendarEventUID = {}, .systemSpeakersOverride = 2, .calendarEvent = {}};
    EXPECT_EQ(json(speakers), json::parse(R"({"systemSpeakersOverride": 2})"));

    auto e = event();
    e.startAt = sys_days{year{2001} / 1 / 1} + minutes{1};
    const AutopilotRecordingMetadata full{
        .calendarEventUID = e.uid, .systemSpeakersOverride = {}, .calendarEvent = e};
    const json written = full;
    // One minute after the reference date is written as 60.0.
    EXPECT_EQ(written.at("calendarEvent").at("startAt"), 60.0);
    EXPECT_EQ(written.get<AutopilotRecordingMetadata>(), full);

    EXPECT_EQ(json::parse(R"({"extra": true, "calendarEventUID": null})").get<AutopilotRecordingMetadata>(),
              AutopilotRecordingMetadata{});
    // A number inside a string is refused, not converted.
    EXPECT_THROW(json::parse(R"({"systemSpeakersOverride": "2"})").get<AutopilotRecordingMetadata>(),
                 JsonDecodeError);
}

}  // namespace
}  // namespace corvane
