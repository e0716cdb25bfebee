// Permissions as Linux answers them: a real audio server and a real session bus.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "core/common/SessionBus.hpp"
#include "core/permissions/LinuxPermissionPlatform.hpp"
#include "core/permissions/PermissionService.hpp"
#include "support/AudioServer.hpp"
#include "support/ChildProcess.hpp"
#include "support/DBusSession.hpp"
#include "support/NotificationServer.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Kind = PermissionService::PermissionKind;
using Status = PermissionService::PermissionStatus;

constexpr const char* kServeFilter = "NotificationActivation.DISABLED_ServeAsActivatedNotificationServer";

TEST(AudioPermissions, FollowTheDevicesOfTheAudioServer) {
    if (!test::AudioServer::available()) GTEST_SKIP() << "the audio server is not installed";
    const auto audio = test::AudioServer::start();
    PermissionService service;
    EXPECT_EQ(service.check(Kind::microphone), Status::granted);
    EXPECT_EQ(service.check(Kind::screenRecording), Status::granted);
    EXPECT_EQ(service.request(Kind::microphone), Status::granted);
    EXPECT_EQ(service.request(Kind::screenRecording), Status::granted);

    // Without its null sinks and the microphone fed by one the server has neither a source nor a
    // sink. A request asks again at once, and the checks after it share its answer.
    audio->pactl({"unload-module", "module-remap-source"});
    audio->pactl({"unload-module", "module-null-sink"});
    EXPECT_EQ(LinuxPermissionPlatform().captureDeviceAuthorizationStatus(),
              PermissionPlatform::captureDenied);
    EXPECT_EQ(service.request(Kind::microphone), Status::denied);
    EXPECT_EQ(service.request(Kind::screenRecording), Status::denied);
    EXPECT_EQ(service.check(Kind::microphone), Status::denied);
    EXPECT_EQ(service.check(Kind::screenRecording), Status::denied);
}

// A check answers from the last look for a moment (the local API checks on every status
// request), and follows a change of the devices once that moment has passed.
TEST(AudioPermissions, AChecksAnswerIsReusedBrieflyThenFollowsTheServer) {
    if (!test::AudioServer::available()) GTEST_SKIP() << "the audio server is not installed";
    const auto audio = test::AudioServer::start();
    const auto maximumAge = std::chrono::seconds(2);
    LinuxPermissionPlatform platform(maximumAge);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(platform.captureDeviceAuthorizationStatus(), PermissionPlatform::captureAuthorized);
    audio->pactl({"unload-module", "module-remap-source"});
    audio->pactl({"unload-module", "module-null-sink"});
    const auto reused = platform.captureDeviceAuthorizationStatus();
    if (std::chrono::steady_clock::now() - asked < maximumAge) {
        EXPECT_EQ(reused, PermissionPlatform::captureAuthorized);
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return platform.captureDeviceAuthorizationStatus() == PermissionPlatform::captureDenied; }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, maximumAge + std::chrono::seconds(2));
    EXPECT_FALSE(platform.preflightScreenCaptureAccess());
}

// The user's recheck does not wait for that moment: once the answers are forgotten, the next
// check asks the server.
TEST(AudioPermissions, AForgottenAnswerIsAskedAgainAtOnce) {
    if (!test::AudioServer::available()) GTEST_SKIP() << "the audio server is not installed";
    const auto audio = test::AudioServer::start();
    PermissionService service(std::make_shared<LinuxPermissionPlatform>(std::chrono::hours(1)));
    ASSERT_EQ(service.check(Kind::microphone), Status::granted);
    audio->pactl({"unload-module", "module-remap-source"});
    EXPECT_EQ(service.check(Kind::microphone), Status::granted) << "an hour's answer, reused";
    service.forgetAnswers();
    EXPECT_EQ(service.check(Kind::microphone), Status::denied);
}

TEST(AudioPermissions, DeniedWhenNoServerAnswers) {
    if (!test::AudioServer::available()) GTEST_SKIP() << "the audio server is not installed";
    const auto audio = test::AudioServer::start();
    audio->kill();
    EXPECT_EQ(LinuxPermissionPlatform().captureDeviceAuthorizationStatus(),
              PermissionPlatform::captureRestricted);
    PermissionService service;
    EXPECT_EQ(service.check(Kind::microphone), Status::denied);
    EXPECT_EQ(service.check(Kind::screenRecording), Status::denied);
}

// Every check goes through the one connection kept for it, which hears of the server's changes;
// a server that went away and came back is found again by the next check.
TEST(AudioPermissions, ChecksKeepOneConnectionAndFindARestartedServer) {
    if (!test::AudioServer::available()) GTEST_SKIP() << "the audio server is not installed";
    auto audio = test::AudioServer::start();
    LinuxPermissionPlatform platform(std::chrono::milliseconds(0));
    const auto ourClients = [&] {
        const std::string clients = audio->pactl({"list", "clients"});
        int count = 0;
        for (auto at = clients.find("application.name = \"Corvane\""); at != std::string::npos;
             at = clients.find("application.name = \"Corvane\"", at + 1))
            ++count;
        return count;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(platform.captureDeviceAuthorizationStatus(), PermissionPlatform::captureAuthorized);
    EXPECT_TRUE(platform.preflightScreenCaptureAccess());
    EXPECT_EQ(ourClients(), 1);
    audio->pactl({"unload-module", "module-remap-source"});
    audio->pactl({"unload-module", "module-null-sink"});
    EXPECT_TRUE(test::waitUntil(
        [&] { return platform.captureDeviceAuthorizationStatus() == PermissionPlatform::captureDenied; }));

    audio->kill();
    EXPECT_EQ(platform.captureDeviceAuthorizationStatus(), PermissionPlatform::captureRestricted);
    audio.reset();
    audio = test::AudioServer::start();
    EXPECT_EQ(platform.captureDeviceAuthorizationStatus(), PermissionPlatform::captureAuthorized);
    EXPECT_TRUE(platform.requestScreenCaptureAccess());
    EXPECT_EQ(ourClients(), 1);
}

TEST(NotificationPermission, GrantedWhileANotificationServerIsOnTheBus) {
    test::DBusSession session;
    PermissionService service;
    EXPECT_EQ(service.check(Kind::notifications), Status::denied);
    EXPECT_EQ(service.request(Kind::notifications), Status::denied);
    {
        test::NotificationServer server(session.address());
        EXPECT_TRUE(test::waitUntil([&] { return service.check(Kind::notifications) == Status::granted; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !session.nameHasOwner("org.freedesktop.Notifications"); }));
    EXPECT_TRUE(test::waitUntil([&] { return service.check(Kind::notifications) == Status::denied; }));
}

// The connections this process holds on the session bus, besides the one that asks.
int busConnectionsOfThisProcess() {
    const auto bus = SessionBus::connect();
    const auto call = [&](const char* method, const char* signature, auto... arguments) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", method, &error, &reply, signature, arguments...) < 0)
            sd_bus_error_free(&error);
        return std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>(reply, &sd_bus_message_unref);
    };
    const auto names = call("ListNames", "");
    char** list = nullptr;
    if (!names || sd_bus_message_read_strv(names.get(), &list) < 0) return -1;
    int ours = 0;
    for (char** name = list; name && *name; ++name) {
        std::uint32_t pid = 0;
        if (**name == ':') {
            const auto owner = call("GetConnectionUnixProcessID", "s", *name);
            if (owner && sd_bus_message_read(owner.get(), "u", &pid) >= 0 && pid == std::uint32_t(getpid()))
                ++ours;
        }
        std::free(*name);
    }
    std::free(list);
    return ours - 1;
}

// Every check asks the bus, over the one connection kept for it (the dashboard looks at every
// refresh), so a notification server that comes or goes shows at the next check; a bus that
// went away is connected anew by the next check.
TEST(NotificationPermission, ChecksKeepOneBusConnectionAndFindANewBus) {
    auto session = std::make_unique<test::DBusSession>();
    LinuxPermissionPlatform platform(std::chrono::milliseconds(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(platform.notificationAuthorizationStatus(), PermissionPlatform::notificationsDenied);
    EXPECT_EQ(busConnectionsOfThisProcess(), 1);
    {
        test::NotificationServer server(session->address());
        EXPECT_TRUE(test::waitUntil([&] {
            return platform.notificationAuthorizationStatus() == PermissionPlatform::notificationsAuthorized;
        }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !session->nameHasOwner("org.freedesktop.Notifications"); }));
    EXPECT_EQ(platform.notificationAuthorizationStatus(), PermissionPlatform::notificationsDenied);
    EXPECT_EQ(busConnectionsOfThisProcess(), 1);

    session.reset();
    session = std::make_unique<test::DBusSession>();
    test::NotificationServer server(session->address());
    ASSERT_TRUE(session->waitForName("org.freedesktop.Notifications"));
    EXPECT_EQ(platform.notificationAuthorizationStatus(), PermissionPlatform::notificationsAuthorized);
}

// A server that the bus starts on demand (as many desktops do) counts as present before it
// runs; a request starts it.
TEST(NotificationActivation, ARequestStartsAServerTheBusCanActivate) {
    test::TempDir services;
    std::ofstream(services.path() / "org.freedesktop.Notifications.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec="
        << fs::read_symlink("/proc/self/exe").string()
        << " --gtest_also_run_disabled_tests --gtest_filter=" << kServeFilter << "\n";
    test::DBusSession::Options options;
    options.serviceDirectory = services.path();
    test::DBusSession session(options);
    PermissionService service;

    EXPECT_EQ(service.check(Kind::notifications), Status::granted);
    EXPECT_FALSE(session.nameHasOwner("org.freedesktop.Notifications"));
    EXPECT_EQ(service.request(Kind::notifications), Status::granted);
    EXPECT_TRUE(session.nameHasOwner("org.freedesktop.Notifications"));
    EXPECT_EQ(service.check(Kind::notifications), Status::granted);
}

// Runs only when the bus above starts this executable as its notification server.
TEST(NotificationActivation, DISABLED_ServeAsActivatedNotificationServer) {
    const char* address = std::getenv("DBUS_STARTER_ADDRESS");
    if (!address) GTEST_SKIP() << "only for the bus to start";
    test::NotificationServer server(address);
    test::waitUntil([&] { return !server.connected(); }, std::chrono::seconds(60));
}

}  // namespace
}  // namespace corvane
