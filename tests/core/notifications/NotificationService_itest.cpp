// Notifications through a real session bus to a notification server of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/logging/LoggingService.hpp"
#include "core/notifications/DesktopNotificationSender.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/notifications/NotificationService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "support/ChildProcess.hpp"
#include "support/DBusSession.hpp"
#include "support/NotificationServer.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using test::NotificationServer;
using Status = PermissionService::PermissionStatus;

class NotificationDeliveryTest : public ::testing::Test {
  protected:
    // The composition the application uses: the settings file, the real permission service
    // and the desktop delivery.
    std::unique_ptr<NotificationService> makeService() {
        return std::make_unique<NotificationService>(std::make_shared<AppSettingsStore>(home.path()), store,
                                                     std::make_shared<PermissionService>(), log);
    }

    std::string logText() const {
        std::ifstream in(logs.path() / "app.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::DBusSession session;
    test::TempDir logs;
    test::TempDir home;  // no settings file: the defaults, all categories on
    std::shared_ptr<LoggingService> log = std::make_shared<LoggingService>(logs.path());
    std::shared_ptr<InAppNotificationStore> store = std::make_shared<InAppNotificationStore>();
};

TEST_F(NotificationDeliveryTest, ArrivesAtTheDesktopServerAsNewNotificationsWithTheDefaultSound) {
    NotificationServer server(session.address());
    const auto service = makeService();

    service->notifyRecordingStarted();
    service->notifyPreEndWarning(300);

    ASSERT_TRUE(server.waitForCount(2));
    const auto received = server.received();
    EXPECT_EQ(received[0].body, "Recording started");
    EXPECT_EQ(received[1].body, "Recording will stop in 5 minutes");
    for (const auto& n : received) {
        EXPECT_EQ(n.appName, "Corvane");
        EXPECT_EQ(n.summary, "Corvane");
        EXPECT_EQ(n.replacesId, 0u);
        EXPECT_EQ(n.appIcon, "");
        EXPECT_TRUE(n.actions.empty());
        EXPECT_EQ(n.stringHints, (std::map<std::string, std::string>{{"sound-name", "message-new-instant"}}));
        EXPECT_TRUE(n.otherHints.empty());
        EXPECT_EQ(n.expireTimeout, -1);
    }
    EXPECT_EQ(store->unreadCount(), 2u);
    EXPECT_EQ(logText().find("[WARN]"), std::string::npos);
}

TEST_F(NotificationDeliveryTest, BodyIsPlainTextEvenForServersThatReadMarkup) {
    const std::string body = "Notes for <b>Q3</b> & co";
    for (const bool markup : {false, true}) {
        NotificationServer::Options options;
        if (markup) options.capabilities.push_back("body-markup");
        NotificationServer server(session.address(), options);
        const auto first = DesktopNotificationSender::show("Corvane", body);
        const auto second = DesktopNotificationSender::show("Corvane", body);
        EXPECT_NE(first, second);
        ASSERT_TRUE(server.waitForCount(2));
        EXPECT_EQ(server.received()[0].body, markup ? "Notes for &lt;b&gt;Q3&lt;/b&gt; &amp; co" : body);
    }
}

TEST_F(NotificationDeliveryTest, ARefusedDeliveryIsLoggedWithTheServersReason) {
    NotificationServer::Options options;
    options.refuseWith = "org.freedesktop.Notifications.Error.Refused";
    NotificationServer server(session.address(), options);
    const auto service = makeService();

    service->notify(NotificationService::Category::summaryReady, "Corvane", "Standup notes are ready");

    EXPECT_EQ(store->unreadCount(), 1u);
    EXPECT_NE(
        logText().find("[WARN] [Notifications] Failed to deliver notification summary_ready: Notify failed: "
                       "Refused by the test server\n"),
        std::string::npos)
        << logText();
}

TEST_F(NotificationDeliveryTest, WithoutANotificationServerThePermissionIsDeniedAndNothingIsSent) {
    const auto service = makeService();
    EXPECT_EQ(service->requestAuthorizationIfNeeded(), Status::denied);

    service->notifyRecordingStopped();

    EXPECT_EQ(store->unreadCount(), 1u);
    EXPECT_EQ(logText().find("[WARN]"), std::string::npos) << logText();
    // Permission answers are kept for a moment (the local API asks on every request).
    NotificationServer lateServer(session.address());
    EXPECT_TRUE(test::waitUntil([&] { return service->requestAuthorizationIfNeeded() == Status::granted; }));
}

constexpr const char* kServeFilter = "NotificationActivation.DISABLED_ServeAsActivatedNotificationServer";
constexpr const char* kReceivedVariable = "CORVANE_TEST_RECEIVED_NOTIFICATIONS";

// Where the desktop starts its notification server on demand, the first notification starts
// it and arrives; the permission does not wait for the server to run.
TEST(NotificationActivation, SendingStartsAServerTheBusCanActivateAndDelivers) {
    test::TempDir services;
    test::TempDir home;
    test::TempDir logs;
    const auto received = services.path() / "received";
    std::ofstream(services.path() / "org.freedesktop.Notifications.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/usr/bin/env " << kReceivedVariable
        << "=" << received.string() << " " << std::filesystem::read_symlink("/proc/self/exe").string()
        << " --gtest_also_run_disabled_tests --gtest_filter=" << kServeFilter << "\n";
    test::DBusSession::Options options;
    options.serviceDirectory = services.path();
    test::DBusSession session(options);
    const auto permissions = std::make_shared<PermissionService>();
    NotificationService service(std::make_shared<AppSettingsStore>(home.path()),
                                std::make_shared<InAppNotificationStore>(), permissions,
                                std::make_shared<LoggingService>(logs.path()));

    EXPECT_EQ(permissions->check(PermissionService::PermissionKind::notifications), Status::granted);
    EXPECT_FALSE(session.nameHasOwner("org.freedesktop.Notifications"));

    service.notifyBriefReady();

    EXPECT_TRUE(session.nameHasOwner("org.freedesktop.Notifications"));
    const auto text = [&] {
        std::ifstream in(received);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    EXPECT_TRUE(test::waitUntil([&] { return text() == "Corvane|Your brief is ready\n"; })) << text();
}

// Runs only when the bus above starts this executable as its notification server: writes
// each notification's summary and body, one line each, to the file the test named.
TEST(NotificationActivation, DISABLED_ServeAsActivatedNotificationServer) {
    const char* address = std::getenv("DBUS_STARTER_ADDRESS");
    const char* record = std::getenv(kReceivedVariable);
    if (!address || !record) GTEST_SKIP() << "only for the bus to start";
    NotificationServer server(address);
    std::size_t written = 0;
    test::waitUntil(
        [&] {
            const auto all = server.received();
            for (; written < all.size(); ++written) {
                std::string line = all[written].summary + "|" + all[written].body + "\n";
                std::ofstream(record, std::ios::app) << line << std::flush;
            }
            return !server.connected();
        },
        std::chrono::seconds(60));
}

}  // namespace
}  // namespace corvane
