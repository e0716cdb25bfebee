/*
 * Pins the JSON text that LocalAPIHandlers produces for jobs, calendar events and the current
 * recording, along with its permission labels. The expected texts list their keys alphabetically
 * because nlohmann::json keeps object keys sorted. Times are counted from t0 and need the zone to
 * be set before the first date is formatted. jobPayload is checked against literal texts and then
 * serves as the reference for appendJobPayload, which builds the same bytes by hand.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "calendar/CalendarEvent.hpp"
#include "core/storage/Job.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "recording/RecordingSession.hpp"

using namespace corvane;
using namespace corvane::localapi;
using namespace std::chrono;

namespace {

// The API's zone is fixed at its first date; this binary makes that UTC.
const bool utc = [] { return ::setenv("TZ", "UTC", 1) == 0; }();

const auto t0 = system_clock::time_point(seconds(1'765'720'800));  // 2025-12-14T14:00:00Z

TEST(Payloads, JobWithAndWithoutItsOptionalValues) {
    // Stops here if the zone could not be set, since the literal Z times below rest on it.
    ASSERT_TRUE(utc);
    Job job{"j1", "m1",    "queued",     "recording", std::nullopt, "manual",
            t0,   t0 + 5s, std::nullopt, 0,           std::nullopt, {}};
    EXPECT_EQ(
        LocalAPIHandlers::jobPayload(job).dump(),
        R"({"completedAt":null,"createdAt":"2025-12-14T14:00:00Z","error":null,"id":"j1","meetingId":"m1",)"
        R"("progressPercent":0,"source":"manual","stage":"recording","status":"queued",)"
        R"("updatedAt":"2025-12-14T14:00:05Z","warnings":[]})");
    // Now the optional values are filled: t0 + 60s must read 14:01:00Z, and an error without a
    // stage must still carry that key, as null.
    job.progressPercent = 40;
    job.completedAt = t0 + 60s;
    job.error = Job::ErrorState{"transcription_failed", "stt failed", std::nullopt, true};
    job.warnings = {"w"};
    const auto payload = LocalAPIHandlers::jobPayload(job);
    EXPECT_EQ(payload["progressPercent"], 40);
    EXPECT_EQ(payload["completedAt"], "2025-12-14T14:01:00Z");
    EXPECT_EQ(payload["error"].dump(),
              R"({"code":"transcription_failed","message":"stt failed","retryable":true,"stage":null})");
    EXPECT_EQ(payload["warnings"], nlohmann::json::array({"w"}));
}

// A page of jobs is written without the JSON library; the bytes must be the library's.
TEST(Payloads, JobWrittenDirectlyIsTheLibrarysBytes) {
    ASSERT_TRUE(utc);
    Job plain{"j1", "m1",    "queued",     "recording", std::nullopt, "manual",
              t0,   t0 + 5s, std::nullopt, 0,           std::nullopt, {}};
    Job full = plain;
    full.progressPercent = -7;
    // One nanosecond before the full second gives both writers a fraction that they must cut the
    // same way.
    full.completedAt = t0 - 1ns;
    // Mixes characters JSON must escape (newline, quote, tab, backslash, \x01) with \x7f, which
    // may stand as it is.
    full.error =
        Job::ErrorState{"transcription_failed", "line\n\"quoted\"\t\\ \x01\x7f", "summarizing", false};
    full.warnings = {"w", "", "Привет, 会議 🎙", "\u2028"};
    Job failedWithoutStage = full;
    failedWithoutStage.error->stage.reset();
    failedWithoutStage.error->retryable = true;
    failedWithoutStage.warnings.clear();
    for (const Job& job : {plain, full, failedWithoutStage}) {
        // Text already in the buffer shows that the writer appends and does not overwrite.
        std::string out = "prefix";
        ASSERT_TRUE(LocalAPIHandlers::appendJobPayload(out, job));
        EXPECT_EQ(out, "prefix" + LocalAPIHandlers::jobPayload(job).dump(-1, ' ', false)) << job.id;
    }
    // Malformed UTF-8 is left to the library, which replaces it.
    Job malformed = plain;
    // \xC3 opens a two-byte sequence that \x28 cannot continue. The valid entry before it lets the
    // failure come after bytes were written, and the buffer must still end up as it was.
    malformed.warnings = {"ok", "\xC3\x28"};
    std::string out = "prefix";
    EXPECT_FALSE(LocalAPIHandlers::appendJobPayload(out, malformed));
    EXPECT_EQ(out, "prefix");
}

TEST(Payloads, CalendarEventRecordingAndPermissionLabels) {
    CalendarEvent event;
    event.uid = "u-1";
    event.title = "Standup";
    event.startAt = t0;
    event.endAt = t0 + 30min;
    event.participantCount = 3;
    event.hasMeetingURL = true;
    EXPECT_EQ(LocalAPIHandlers::calendarEventPayload(event).dump(),
              R"({"endAt":"2025-12-14T14:30:00Z","hasMeetingUrl":true,"participantCount":3,)"
              R"("startAt":"2025-12-14T14:00:00Z","title":"Standup","uid":"u-1"})");

    // Only jobId is set, yet the payload must repeat it as meetingId.
    RecordingSession session;
    session.jobId = "j9";
    session.source = "calendar";
    session.title = "T";
    session.startedAt = t0;
    session.recordingWarnings = {"mic"};
    EXPECT_EQ(LocalAPIHandlers::currentRecordingPayload(session).dump(),
              R"({"autoStopDisabled":false,"jobId":"j9","meetingId":"j9","microphoneDegraded":false,)"
              R"("source":"calendar","startedAt":"2025-12-14T14:00:00Z","status":"recording","title":"T",)"
              R"("warnings":["mic"]})");

    EXPECT_EQ(LocalAPIHandlers::permissionLabel(PermissionService::PermissionStatus::granted), "granted");
    EXPECT_EQ(LocalAPIHandlers::permissionLabel(PermissionService::PermissionStatus::denied), "missing");
    EXPECT_EQ(LocalAPIHandlers::permissionLabel(PermissionService::PermissionStatus::notDetermined),
              "unknown");
}

}  // namespace
