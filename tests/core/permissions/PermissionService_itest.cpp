// Permissions as Linux answers them: a real PulseAudio daemon and a real session bus.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "core/permissions/LinuxPermissionPlatform.hpp"
#include "core/permissions/PermissionService.hpp"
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

// A private PulseAudio daemon with the given modules; this process talks to it alone while
// it lives. Without modules it has no sink and no source.
class AudioServer {
public:
    explicit AudioServer(const std::vector<std::string>& modules) {
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "runtime");
        fs::permissions(folder_ / "runtime", fs::perms::owner_all);
        const fs::path socket = folder_ / "runtime" / "native";
        std::vector<std::string> argv{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1"};
        for (const auto& module : modules) argv.insert(argv.end(), {"-L", module});
        argv.insert(argv.end(), {"-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()});
        environment_ = {{"HOME", (folder_ / "home").string()}, {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
                        {"PULSE_SERVER", "unix:" + socket.string()}};
        daemon_ = std::make_unique<test::ChildProcess>(
            argv, test::ChildProcess::Options{.environment = environment_,
                                              .standardOutputFile = (folder_ / "pulse.log").string(),
                                              .standardInput = {}});
        if (!test::waitUntil([&] { return pactl({"info"}).exitStatus == 0; }))
            throw std::runtime_error("pulseaudio did not start");
        pointAt("unix:" + socket.string());
    }
    ~AudioServer() {
        daemon_.reset();
        if (!remembered_) return;
        if (saved_) ::setenv("PULSE_SERVER", saved_->c_str(), 1);
        else ::unsetenv("PULSE_SERVER");
    }

    test::CommandResult pactl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "pactl");
        return test::runCommand(arguments, environment_);
    }

    // PULSE_SERVER names the server for libpulse in this process.
    void pointAt(const std::string& server) {
        if (!remembered_) {
            const char* old = std::getenv("PULSE_SERVER");
            saved_ = old ? std::optional<std::string>(old) : std::nullopt;
            remembered_ = true;
        }
        ::setenv("PULSE_SERVER", server.c_str(), 1);
    }

private:
    test::TempDir folder_{"corvane-pulse"};
    std::map<std::string, std::string> environment_;
    std::unique_ptr<test::ChildProcess> daemon_;
    bool remembered_ = false;
    std::optional<std::string> saved_;
};

TEST(AudioPermissions, GrantedWhenTheServerHasADefaultSourceAndASinkMonitor) {
    AudioServer audio({"module-null-sink sink_name=speakers", "module-null-sink sink_name=micsink"});
    ASSERT_EQ(audio.pactl({"set-default-sink", "speakers"}).exitStatus, 0);
    ASSERT_EQ(audio.pactl({"set-default-source", "micsink.monitor"}).exitStatus, 0);
    PermissionService service;

    EXPECT_EQ(service.check(Kind::microphone), Status::granted);
    EXPECT_EQ(service.check(Kind::screenRecording), Status::granted);
    EXPECT_EQ(service.request(Kind::microphone), Status::granted);
    EXPECT_EQ(service.request(Kind::screenRecording), Status::granted);
}

TEST(AudioPermissions, DeniedWhenTheServerHasNoDevices) {
    AudioServer audio({});
    LinuxPermissionPlatform platform;
    EXPECT_EQ(platform.captureDeviceAuthorizationStatus(), PermissionPlatform::captureDenied);
    PermissionService service;
    EXPECT_EQ(service.check(Kind::microphone), Status::denied);
    EXPECT_EQ(service.check(Kind::screenRecording), Status::denied);
    EXPECT_EQ(service.request(Kind::microphone), Status::denied);
}

TEST(AudioPermissions, DeniedWhenNoServerAnswers) {
    AudioServer audio({"module-null-sink sink_name=speakers"});
    test::TempDir empty;
    audio.pointAt("unix:" + (empty.path() / "no-such-socket").string());
    LinuxPermissionPlatform platform;
    EXPECT_EQ(platform.captureDeviceAuthorizationStatus(), PermissionPlatform::captureRestricted);
    PermissionService service;
    EXPECT_EQ(service.check(Kind::microphone), Status::denied);
    EXPECT_EQ(service.check(Kind::screenRecording), Status::denied);
}

TEST(AudioPermissions, FollowTheDevicesOfTheMoment) {
    AudioServer audio({"module-null-sink sink_name=speakers"});
    PermissionService service;
    ASSERT_EQ(service.check(Kind::microphone), Status::granted);
    ASSERT_EQ(audio.pactl({"unload-module", "module-null-sink"}).exitStatus, 0);
    EXPECT_EQ(service.check(Kind::microphone), Status::denied);
    EXPECT_EQ(service.request(Kind::screenRecording), Status::denied);
}

TEST(NotificationPermission, GrantedWhileANotificationServerIsOnTheBus) {
    test::DBusSession session;
    PermissionService service;
    EXPECT_EQ(service.check(Kind::notifications), Status::denied);
    EXPECT_EQ(service.request(Kind::notifications), Status::denied);
    {
        test::NotificationServer server(session.address());
        EXPECT_EQ(service.check(Kind::notifications), Status::granted);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !session.nameHasOwner("org.freedesktop.Notifications"); }));
    EXPECT_EQ(service.check(Kind::notifications), Status::denied);
}

// A server that the bus starts on demand (as many desktops do) is not determined until
// requested; the request starts it.
TEST(NotificationActivation, ARequestStartsAServerTheBusCanActivate) {
    test::TempDir services;
    std::ofstream(services.path() / "org.freedesktop.Notifications.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" << fs::read_symlink("/proc/self/exe").string()
        << " --gtest_also_run_disabled_tests --gtest_filter=" << kServeFilter << "\n";
    test::DBusSession::Options options;
    options.serviceDirectory = services.path();
    test::DBusSession session(options);
    PermissionService service;

    EXPECT_EQ(service.check(Kind::notifications), Status::notDetermined);
    EXPECT_EQ(service.request(Kind::notifications), Status::granted);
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
