/*
 * Checks the permission rows from the service's answer up to the dashboard's own actions. The
 * first test builds rows straight from a fake service and compares their labels and texts; the
 * others go through the view model, where requests and rechecks finish later and the tests wait
 * for a signal, a flag or a log line. A gate in the fake service holds an answer back, so that the
 * state in between can be seen.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <fstream>

#include "dashboard/DashboardTestSupport.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using Kind = PermissionService::PermissionKind;
using Status = PermissionService::PermissionStatus;

TEST(DashboardPermissions, RowsShowWhatTheServiceAnswers) {
    struct Case {
        Status answer;
        const char* label;
        // On Linux a microphone is kept away by nothing but its absence.
        const char* microphoneLabel;
    };
    // Only a denied answer separates the microphone from the other rows: it reads "Not found"
    // where they read "Missing".
    const Case cases[] = {{Status::granted, "Granted", "Granted"},
                          {Status::denied, "Missing", "Not found"},
                          {Status::notDetermined, "Not requested", "Not requested"}};
    for (const Case& c : cases) {
        test::FakePermissionService service;
        for (const Kind kind : {Kind::microphone, Kind::screenRecording, Kind::notifications})
            service.set(kind, c.answer);
        const auto rows = DashboardPermissionsSection::loadPermissions(service);
        ASSERT_EQ(rows.size(), 3u);
        // The order is part of what is checked, since tests elsewhere pick rows by index.
        const char* ids[] = {"microphone", "screenRecording", "notifications"};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].id, ids[i]);
            EXPECT_EQ(rows[i].rawStatus, c.answer);
            EXPECT_EQ(rows[i].status, i == 0 ? c.microphoneLabel : c.label);
        }
    }
    test::FakePermissionService service;
    const auto rows = DashboardPermissionsSection::loadPermissions(service);
    EXPECT_EQ(rows[0].title, "Microphone");
    EXPECT_EQ(rows[0].detail, "Required to record your own voice during the call.");
    EXPECT_EQ(rows[1].title, "Screen Recording");
    EXPECT_EQ(rows[1].detail, "Required so recorder can capture system audio from the call.");
    EXPECT_EQ(rows[2].detail, "Required for recording and summary alerts from Corvane.");
    for (const auto& row : rows) EXPECT_EQ(row.help, row.detail) << row.id;

    // Missing devices and services say what is missing and what to do on Linux: an input to
    // record from, a notification service on D-Bus.
    service.set(Kind::notifications, Status::denied);
    // With both denied, the detail texts turn from why the permission is needed to what to do
    // about it. The microphone has a longer help text; the notifications row repeats its detail.
    service.set(Kind::microphone, Status::denied);
    const auto missing = DashboardPermissionsSection::loadPermissions(service);
    EXPECT_EQ(missing[0].detail, "No microphone found: plug one in or choose an input.");
    EXPECT_EQ(missing[0].help,
              "The audio server has no input to record from. Plug in a microphone or choose an input in "
              "the system's sound settings, then press Recheck.");
    EXPECT_EQ(missing[2].detail,
              "No notification service on D-Bus: start one (e.g. dunst, mako) and check again.");
    EXPECT_EQ(missing[2].help, missing[2].detail);
}

TEST(DashboardPermissions, RequestsRefreshTheRowsAndOnlyARefusedSystemAudioOpensItsSettings) {
    struct Case {
        const char* name;
        // A pointer to the view model's method, so that one loop body can drive all three kinds of
        // request.
        void (DashboardViewModel::*request)();
        Kind kind;
        Status answer;
        bool opensSettings;
    };
    const Case cases[] = {
        {"microphone refused", &DashboardViewModel::requestMicrophone, Kind::microphone, Status::denied,
         false},
        {"notifications refused", &DashboardViewModel::requestNotifications, Kind::notifications,
         Status::denied, false},
        {"system audio refused", &DashboardViewModel::requestScreenRecording, Kind::screenRecording,
         Status::denied, true},
        {"system audio granted", &DashboardViewModel::requestScreenRecording, Kind::screenRecording,
         Status::granted, false},
    };
    for (const Case& c : cases) {
        test::DashboardRig rig;
        // The status before the request and the answer to it are set apart, so the row looked for
        // below reflects the answer and not the starting status.
        rig.permissions->set(c.kind, Status::notDetermined);
        rig.permissions->answerRequest(c.kind, c.answer);
        test::RigViewModel model(rig);
        // Attached before the request, so that a quick answer cannot slip past unseen.
        QSignalSpy rows(&model.permissions(), &DashboardPermissionsSection::changed);
        (model.*c.request)();
        ASSERT_TRUE(test::waitUntil([&] { return rows.count() > 0; })) << c.name;
        // Leaves time for a second request or an unwanted settings page to turn up before the
        // exact counts are compared.
        test::settle(50);
        EXPECT_EQ(rig.permissions->requests(c.kind), 1) << c.name;
        const auto row = std::find_if(model.permissions().rows().begin(), model.permissions().rows().end(),
                                      [&](const PermissionRow& r) { return r.rawStatus == c.answer; });
        EXPECT_NE(row, model.permissions().rows().end()) << c.name;
        // Only the refused system audio expects an entry, and exactly one; for the other cases the
        // list must stay empty.
        EXPECT_EQ(rig.opened, c.opensSettings ? std::vector<std::string>{"settings:screenRecording"}
                                              : std::vector<std::string>{})
            << c.name;
    }
}

TEST(DashboardPermissions, RecheckIsBusyUntilTheRowsAreReplaced) {
    test::DashboardRig rig;
    // Closed before the recheck starts, so the load cannot finish until the test has seen the busy
    // state.
    rig.permissions->gate.close();
    test::RigViewModel model(rig);
    model.recheckPermissions();
    EXPECT_TRUE(model.permissions().isRecheckingPermissions());
    EXPECT_TRUE(model.permissions().rows().empty());
    rig.permissions->gate.open();
    // The flag must not drop before the new rows are in place: their number is checked straight
    // after, with no further wait.
    ASSERT_TRUE(test::waitUntil([&] { return !model.permissions().isRecheckingPermissions(); }));
    EXPECT_EQ(model.permissions().rows().size(), 3u);
}

TEST(DashboardPermissions, WithNoSettingsOpenerNothingOpensAndALineIsLogged) {
    test::DashboardRig rig;
    auto dependencies = rig.dependencies();
    dependencies.openSystemSettings = nullptr;
    test::RigViewModel model(rig, std::move(dependencies));
    // The id is the one field filled in; it has to reappear at the end of the logged line.
    model.openSystemSettings(PermissionRow{.id = "notifications"});
    const auto log = rig.logger->logsDirectoryURL() / "app.log";
    // The file is opened again at each poll, because the line may be written some time after the
    // call returns.
    ASSERT_TRUE(test::waitUntil([&] {
        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        return text.find("No settings page to open for the permission notifications.") != std::string::npos;
    }));
}

}  // namespace
}  // namespace corvane
