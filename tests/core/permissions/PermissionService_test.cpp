/*
 * Pins how PermissionService turns the platform's integer and yes/no answers into granted, denied
 * or notDetermined. The mapping tests call the conversion functions directly with tables of
 * values. The fixture tests drive a real service over a scripted platform and a manual clock, both
 * shared by pointer, so a test can change an answer between two calls and read the counters
 * afterwards.
 */
#include "core/permissions/PermissionService.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/FakeTime.hpp"

namespace corvane {
namespace {

using Kind = PermissionService::PermissionKind;
using Status = PermissionService::PermissionStatus;

// Answers as told and counts every question, so a test sees which system calls were made.
struct ScriptedPlatform final : PermissionPlatform {
    // The defaults describe a machine where microphone and notifications are allowed and screen
    // recording is not, so a test sets just the answers it is about.
    int capture = captureAuthorized;
    bool captureRequestAnswer = true;
    bool preflight = false;
    bool screenRequestAnswer = false;
    int notifications = notificationsAuthorized;
    bool notificationRequestThrows = false;
    bool notificationRequestAnswer = true;
    // Goes up in all six methods, while screenRequests goes up just for the screen prompt, so a
    // test can tell a quiet look from a request the user would see.
    int calls = 0;
    int screenRequests = 0;

    // The comma operator counts first and then yields its right operand as the result.
    int captureDeviceAuthorizationStatus() override { return ++calls, capture; }
    bool requestCaptureDeviceAccess() override { return ++calls, captureRequestAnswer; }
    bool preflightScreenCaptureAccess() override { return ++calls, preflight; }
    bool requestScreenCaptureAccess() override { return ++calls, ++screenRequests, screenRequestAnswer; }
    int notificationAuthorizationStatus() override { return ++calls, notifications; }
    bool requestNotificationAuthorization() override {
        // Counted before the throw, so a request that fails still shows up in the total.
        ++calls;
        if (notificationRequestThrows) throw std::runtime_error("no answer");
        return notificationRequestAnswer;
    }
};

class PermissionServiceTest : public ::testing::Test {
  protected:
    // Members are built in the order they are declared, so the platform and the clock must stand
    // above the service that receives them. GoogleTest builds a new fixture for each test, so the
    // counters start at zero.
    std::shared_ptr<ScriptedPlatform> platform = std::make_shared<ScriptedPlatform>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    PermissionService service{platform, clock};
};

TEST(PermissionStatusMapping, CaptureAuthorization) {
    // 4 and -1 lie outside the known range and must fall back to notDetermined, not to a grant.
    const std::pair<int, Status> cases[] = {{0, Status::notDetermined}, {1, Status::denied},
                                            {2, Status::denied},        {3, Status::granted},
                                            {4, Status::notDetermined}, {-1, Status::notDetermined}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(PermissionService::statusForCaptureAuthorization(value), expected) << value;
}

TEST(PermissionStatusMapping, NotificationAuthorization) {
    // The scales differ: 2 is a grant here but a denial for capture, so the two mapping functions
    // can't stand in for each other.
    const std::pair<int, Status> cases[] = {{0, Status::notDetermined}, {1, Status::denied},
                                            {2, Status::granted},       {3, Status::granted},
                                            {4, Status::granted},       {5, Status::notDetermined}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(PermissionService::statusForNotificationAuthorization(value), expected) << value;
}

TEST(PermissionStatusMapping, RawValuesAreExactAndCaseSensitive) {
    for (const auto status : {Status::granted, Status::denied, Status::notDetermined})
        EXPECT_EQ(permissionStatusFromRawValue(rawValue(status)), status);
    // The round trip above would still pass if both directions changed together; this pins one
    // spelling outright.
    EXPECT_EQ(rawValue(Status::notDetermined), "notDetermined");
    for (const char* text : {"Granted", "notdetermined", "DENIED", "", "granted "})
        EXPECT_EQ(permissionStatusFromRawValue(text), std::nullopt) << text;
}

TEST_F(PermissionServiceTest, CheckMapsThePlatformAnswer) {
    platform->capture = ScriptedPlatform::captureRestricted;
    platform->notifications = ScriptedPlatform::notificationsProvisional;
    EXPECT_EQ(service.check(Kind::microphone), Status::denied);
    EXPECT_EQ(service.check(Kind::notifications), Status::granted);
    // Preflight answers yes or no, so a no reads as denied rather than notDetermined.
    EXPECT_EQ(service.check(Kind::screenRecording), Status::denied);
    platform->preflight = true;
    EXPECT_EQ(service.check(Kind::screenRecording), Status::granted);
    // Checking must not bring up the screen recording prompt, even when the answer is no.
    EXPECT_EQ(platform->screenRequests, 0);
}

TEST_F(PermissionServiceTest, CalendarIsNeverAskedOfTheSystem) {
    EXPECT_EQ(service.check(Kind::calendar), Status::notDetermined);
    EXPECT_EQ(service.request(Kind::calendar), Status::notDetermined);
    EXPECT_EQ(platform->calls, 0);
}

TEST_F(PermissionServiceTest, RemembersWhenEachKindWasLastLookedAt) {
    for (const auto kind : PermissionService::allKinds) EXPECT_EQ(service.lastCheckedAt(kind), std::nullopt);

    // The manual clock moves when told to, so the times below can be compared exactly: first for
    // the calendar, first plus one minute for the microphone. A request counts as a look just as a
    // check does.
    const auto first = clock->now();
    service.check(Kind::calendar);
    clock->advance(std::chrono::minutes(1));
    service.request(Kind::microphone);

    EXPECT_EQ(service.lastCheckedAt(Kind::calendar), first);
    EXPECT_EQ(service.lastCheckedAt(Kind::microphone), first + std::chrono::minutes(1));
    EXPECT_EQ(service.lastCheckedAt(Kind::notifications), std::nullopt);
}

TEST_F(PermissionServiceTest, ScreenRecordingRequestAsksOnlyWhenNotAlreadyAllowed) {
    platform->preflight = true;
    EXPECT_EQ(service.request(Kind::screenRecording), Status::granted);
    EXPECT_EQ(platform->screenRequests, 0);

    // With preflight off, both requests below reach the prompt and its answer decides the status,
    // which brings the count from 0 to 2.
    platform->preflight = false;
    platform->screenRequestAnswer = true;
    EXPECT_EQ(service.request(Kind::screenRecording), Status::granted);
    platform->screenRequestAnswer = false;
    EXPECT_EQ(service.request(Kind::screenRecording), Status::denied);
    EXPECT_EQ(platform->screenRequests, 2);
}

TEST_F(PermissionServiceTest, RequestsTurnAnswersIntoStatuses) {
    platform->captureRequestAnswer = false;
    EXPECT_EQ(service.request(Kind::microphone), Status::denied);
    EXPECT_EQ(service.request(Kind::notifications), Status::granted);
    // The exception must not leave request(): a request that fails to get an answer is reported as
    // denied.
    platform->notificationRequestThrows = true;
    EXPECT_EQ(service.request(Kind::notifications), Status::denied);
    EXPECT_NE(service.lastCheckedAt(Kind::notifications), std::nullopt);
}

}  // namespace
}  // namespace corvane
