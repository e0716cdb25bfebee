/*
 * Runs the dashboard's update checks against a fake update server. Tests queue its answers, start
 * a check through startRefreshing or checkForUpdates, and wait for the checking flag to drop
 * before they read the message and the found version. The argument of checkForUpdates separates a
 * check the user asked for (true), which reports progress and every outcome tested here, from a
 * silent one (false), whose failure or "nothing newer" leaves the message alone. Where a check has
 * to be caught halfway, the server's send hook waits at a gate.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "dashboard/DashboardTestSupport.hpp"
#include "support/ScopedEnvironment.hpp"

// GNU gettext's catalogue counter. Raising it makes gettext discard its cached lookups, so that a
// changed LANGUAGE takes effect inside the running process.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

constexpr const char* kNewer = R"({"version":"2.0.0","downloadURL":"https://corvane.test/2.0.0.tar.gz"})";
constexpr const char* kSame = R"({"version":"1.0.0","downloadURL":"https://corvane.test/1.0.0.tar.gz"})";

// Call this only after a check has been started: the flag is false beforehand, and the wait would
// end at once without having waited for anything.
void waitForCheck(DashboardViewModel& model) {
    ASSERT_TRUE(test::waitUntil([&] { return !model.updates().isCheckingForUpdates(); }));
}

TEST(DashboardUpdateCheck, TheCheckAtStartUsesTheStoredLanguageAndAnnouncesANewerVersion) {
    test::DashboardRig rig;
    AppSettings settings = AppSettings::defaultSettings();
    settings.application.locale = "ru";
    rig.settings->save(settings);
    rig.updateServer->enqueue(200, kNewer);
    rig.meetingsGate.close();  // the first refresh has not loaded the settings yet
    test::RigViewModel model(rig);
    model.startRefreshing();
    EXPECT_TRUE(model.updates().isCheckingForUpdates());
    EXPECT_FALSE(model.updates().updateCheckMessage().text) << "a silent check shows no progress";
    waitForCheck(model);
    ASSERT_EQ(rig.updateServer->requests().size(), 1u);
    // The stored locale "ru" picks ru.json even though the refresh that loads the settings is
    // still held at the gate.
    EXPECT_EQ(rig.updateServer->requests().front().url, "https://updates.test/ru.json");
    EXPECT_EQ(model.updates().updateCheckMessage().text, "A new version is available: 2.0.0.");
    EXPECT_FALSE(model.updates().updateCheckMessage().isError);
    ASSERT_TRUE(model.updates().availableUpdate());
    EXPECT_EQ(model.updates().availableUpdate()->version, "2.0.0");
    // Releases the held refresh, so that no worker is left waiting at the gate when the rig goes.
    rig.meetingsGate.open();
    model.stopRefreshing();
}

TEST(DashboardUpdateCheck, FailuresAndTheLatestVersionAreShownOnlyToTheUserWhoAsked) {
    test::DashboardRig rig;
    // Holds the user's check at the server while its progress message is read; a free worker
    // could otherwise finish before the read.
    test::Gate server;
    // The gate starts open, so the silent check below passes straight through; it is closed just
    // for the first check the user asks for.
    rig.updateServer->onSend([&](const HTTPRequest&) { server.pass(); });
    test::RigViewModel model(rig);

    rig.updateServer->enqueue(500);
    model.checkForUpdates(false);
    waitForCheck(model);
    EXPECT_FALSE(model.updates().updateCheckMessage().text) << "a failed silent check says nothing";

    rig.updateServer->enqueue(200, kNewer);
    server.close();
    model.checkForUpdates(true);
    EXPECT_EQ(model.updates().updateCheckMessage().text, "Checking for updates...");
    server.open();
    waitForCheck(model);
    ASSERT_TRUE(model.updates().availableUpdate());

    // From here the checks build on each other: the version found above and the error shown here
    // are what the next silent check is measured against.
    rig.updateServer->enqueue(500);
    model.checkForUpdates(true);
    waitForCheck(model);
    EXPECT_EQ(model.updates().updateCheckMessage().text,
              "Could not check for updates: The update server answered with HTTP status 500.");
    EXPECT_TRUE(model.updates().updateCheckMessage().isError);
    EXPECT_TRUE(model.updates().availableUpdate()) << "a failed check leaves the found version";

    // A successful check replaces the found version even when it is silent: 1.0.0 clears the 2.0.0
    // found earlier, while the error text stays until the user asks again.
    rig.updateServer->enqueue(200, kSame);
    model.checkForUpdates(false);
    waitForCheck(model);
    EXPECT_FALSE(model.updates().availableUpdate());
    EXPECT_TRUE(model.updates().updateCheckMessage().isError) << "a silent check leaves the message";

    rig.updateServer->enqueue(200, kSame);
    model.checkForUpdates(true);
    waitForCheck(model);
    EXPECT_EQ(model.updates().updateCheckMessage().text, "You are using the latest version.");
    EXPECT_FALSE(model.updates().updateCheckMessage().isError);
}

// The Russian lead is followed by Russian words, never by the transfer library's English.
TEST(DashboardUpdateCheck, AFailedCheckReadsWhollyInTheInterfaceLanguage) {
    test::DashboardRig rig;
    test::RigViewModel model(rig);
    test::ScopedEnvironment environment{{{"LANGUAGE", "ru"}}};
    // Raised after the variable has changed; the other way round, a lookup in between could cache
    // the old language again.
    ++_nl_msg_cat_cntr;
    struct Case {
        test::FakeHTTPTransport::Outcome outcome;
        const char* shown;
    };
    // The cases fail at different stages: two get no HTTP answer at all and carry English library
    // text, one gets an error status, and one gets status 200 with a body that is no manifest.
    // Comparing the whole message rules out any English detail appended to it.
    for (const Case& c : std::vector<Case>{
             {HTTPTransportError(
                  HTTPTransportError::Reason::cannotConnect,
                  "Failed to connect to updates.test port 443 after 2 ms: Couldn't connect to server", 7),
              "Не удалось проверить обновления: Не удалось подключиться к серверу."},
             {HTTPTransportError(HTTPTransportError::Reason::timedOut,
                                 "Operation timed out after 20001 milliseconds with 0 bytes received", 28),
              "Не удалось проверить обновления: Сервер не ответил вовремя."},
             {HTTPResponse{503, ""},
              "Не удалось проверить обновления: Сервер обновлений ответил с HTTP-статусом 503."},
             {HTTPResponse{200, "<html>"},
              "Не удалось проверить обновления: Ответ сервера обновлений не является описанием обновления."},
         }) {
        rig.updateServer->enqueue(c.outcome);
        model.checkForUpdates(true);
        waitForCheck(model);
        EXPECT_EQ(model.updates().updateCheckMessage().text, c.shown);
        EXPECT_TRUE(model.updates().updateCheckMessage().isError);
    }
    // Other tests in this process compare English texts, so the language is removed first and the
    // cached Russian lookups are dropped after it.
    environment.unset("LANGUAGE");
    ++_nl_msg_cat_cntr;
}

TEST(DashboardUpdateCheck, OneCheckAtATime) {
    test::DashboardRig rig;
    test::Gate server(false);
    rig.updateServer->onSend([&](const HTTPRequest&) { server.pass(); });
    rig.updateServer->enqueue(200, kSame);
    test::RigViewModel model(rig);
    model.checkForUpdates(false);
    // The first check is now known to be inside its request, so the second call surely overlaps
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return server.arrivals() == 1; }));
    model.checkForUpdates(true);
    EXPECT_FALSE(model.updates().updateCheckMessage().text) << "the user's check is dropped, not queued";
    server.open();
    waitForCheck(model);
    // A request that should not happen cannot be polled for, so a fixed pause gives a queued one
    // time to show up before the count is read.
    test::settle(50);
    EXPECT_EQ(rig.updateServer->requests().size(), 1u);
}

// Closing the window stops the dashboard: a check under way ends with it, and what it finds
// afterwards lands nowhere, so the next window's check is not refused as a duplicate.
TEST(DashboardUpdateCheck, ACheckUnderWayEndsWhenTheDashboardStopsAndLandsNothing) {
    test::DashboardRig rig;
    test::Gate server(false);
    rig.updateServer->onSend([&](const HTTPRequest&) { server.pass(); });
    rig.updateServer->enqueue(200, kNewer);
    test::RigViewModel model(rig);
    model.checkForUpdates(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.arrivals() == 1; }));
    model.stopRefreshing();
    // The flag drops with the stop itself, while the request is still held at the gate.
    EXPECT_FALSE(model.updates().isCheckingForUpdates());

    server.open();
    bool settled = false;
    // Waits until the released request has come back and its continuations have run. Without this,
    // the expectations below would pass merely because nothing had arrived yet.
    dashboard::whenSettled([&] { settled = true; });
    ASSERT_TRUE(test::waitUntil([&] { return settled; }));
    EXPECT_FALSE(model.updates().availableUpdate()) << "found after the stop";
    // The stop leaves the progress text as it was, and the late answer does not replace it with
    // the news of 2.0.0.
    EXPECT_EQ(model.updates().updateCheckMessage().text, "Checking for updates...");

    rig.updateServer->enqueue(200, kNewer);
    model.checkForUpdates(true);
    waitForCheck(model);
    // Two requests in total: the abandoned one and this one.
    EXPECT_EQ(rig.updateServer->requests().size(), 2u);
    EXPECT_TRUE(model.updates().availableUpdate());
}

TEST(DashboardUpdateCheck, OnlyAnHttpsDownloadIsOpened) {
    struct Case {
        const char* manifest;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {kNewer, {"https://corvane.test/2.0.0.tar.gz"}},
        {R"({"version":"2.0.0","downloadURL":"http://corvane.test/2.0.0.tar.gz"})", {}},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, because rig.opened collects addresses and must start empty.
        test::DashboardRig rig;
        test::RigViewModel model(rig);
        model.openAvailableUpdateDownload();
        EXPECT_TRUE(rig.opened.empty()) << "nothing found, nothing opened";
        rig.updateServer->enqueue(200, c.manifest);
        model.checkForUpdates(true);
        waitForCheck(model);
        // The plain http manifest still counts as a found update; it is the opening that is
        // refused, which leaves rig.opened empty.
        ASSERT_TRUE(model.updates().availableUpdate());
        model.openAvailableUpdateDownload();
        EXPECT_EQ(rig.opened, c.opened) << c.manifest;
    }
}

}  // namespace
}  // namespace corvane
