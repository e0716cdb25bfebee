/*
 * Checks starting at login on two levels and, separately, the dock icon setting. The controller is
 * first run against a counting fake, to see when it registers or unregisters, and then against the
 * real service, which keeps its state in a desktop file. The service tests work in temporary
 * folders and follow that file through writing, outside edits and removal. The dock icon
 * controller is used through static calls, so its handler outlives a test unless it is cleared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "core/common/AtomicFile.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "core/lifecycle/LaunchAtLoginController.hpp"
#include "core/lifecycle/XDGAutostartLaunchAtLoginService.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using Status = LaunchAtLoginServiceStatus;

// A login item in memory that counts calls and can be told to refuse. Attempts are counted before
// the refusal, and a refused call leaves the status as it was.
class FakeLoginItem final : public LaunchAtLoginServiceProtocol {
  public:
    Status current = Status::notRegistered;
    int registrations = 0;
    int unregistrations = 0;
    bool fail = false;

    Status status() const override { return current; }
    void registerService() override {
        ++registrations;
        if (fail) throw LaunchAtLoginError("refused");
        current = Status::enabled;
    }
    void unregister() override {
        ++unregistrations;
        if (fail) throw LaunchAtLoginError("refused");
        current = Status::notRegistered;
    }
};

TEST(LaunchAtLoginController, RegistersOrUnregistersOnlyWhenTheStatusNeedsIt) {
    // Waiting for approval counts as already on: enabling does nothing, disabling unregisters. Not
    // found counts as off, so enabling still tries to register.
    const struct {
        Status status;
        bool enable;
        int registrations;
        int unregistrations;
    } cases[] = {
        {Status::notRegistered, true, 1, 0},  {Status::notFound, true, 1, 0},
        {Status::enabled, true, 0, 0},        {Status::requiresApproval, true, 0, 0},
        {Status::enabled, false, 0, 1},       {Status::requiresApproval, false, 0, 1},
        {Status::notRegistered, false, 0, 0}, {Status::notFound, false, 0, 0},
    };
    for (const auto& c : cases) {
        // A new item for each row keeps the counters from adding up across cases.
        auto item = std::make_shared<FakeLoginItem>();
        item->current = c.status;
        LaunchAtLoginController(item).setEnabled(c.enable);
        EXPECT_EQ(item->registrations, c.registrations) << toString(c.status) << " " << c.enable;
        EXPECT_EQ(item->unregistrations, c.unregistrations) << toString(c.status) << " " << c.enable;
    }

    auto item = std::make_shared<FakeLoginItem>();
    LaunchAtLoginController controller(item);
    controller.setEnabled(true);
    controller.setEnabled(true);
    EXPECT_EQ(item->registrations, 1) << "the second call does nothing";

    // The status has to leave enabled first; otherwise the controller would skip the registration
    // and the refusal would not come up.
    item->current = Status::notFound;
    item->fail = true;
    EXPECT_THROW(controller.setEnabled(true), LaunchAtLoginError);
}

// An autostart folder and a stand-in executable in a temporary folder.
struct AutostartFixture {
    // Declared first because the two paths below are built from it, and members are initialised in
    // order of declaration.
    test::TempDir root;
    fs::path executable = root / "opt" / "corvane";
    // Only the path is set; the constructor does not create this folder, so registering has to.
    fs::path autostart = root / "config" / "autostart";

    AutostartFixture() {
        fs::create_directories(executable.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a service looks at it.
        std::ofstream(executable) << "binary";
    }
    XDGAutostartLaunchAtLoginService service() const {
        return XDGAutostartLaunchAtLoginService(autostart, executable);
    }
};

TEST(XDGAutostartLaunchAtLoginService, AutostartFileDecidesTheStatus) {
    AutostartFixture f;
    auto service = f.service();
    const fs::path file = f.autostart / "app.corvane.Corvane.desktop";
    EXPECT_EQ(service.desktopFileURL(), file);
    EXPECT_EQ(service.status(), Status::notRegistered);

    service.registerService();
    EXPECT_EQ(service.status(), Status::enabled);
    const auto contents = readFileIfExists(file).value_or("");
    EXPECT_THAT(contents, ::testing::StartsWith("[Desktop Entry]\nType=Application\n"));
    EXPECT_THAT(contents, ::testing::HasSubstr("\nExec=\"" + f.executable.string() + "\"\n"));
    // The entry is readable by everyone, unlike the 0600 that a plain atomic write gives.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));

    // What the desktop's own settings write when the user switches the entry off.
    writeFileAtomically(file, contents + "Hidden=true\n");
    EXPECT_EQ(service.status(), Status::notRegistered);
    // The second way of switching an entry off, written with spaces around the equals sign, which
    // must not hide the key.
    writeFileAtomically(file, "[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n");
    EXPECT_EQ(service.status(), Status::notRegistered);
    writeFileAtomically(file, "[Desktop Entry]\nExec=x\n[Desktop Action other]\nHidden=true\n");
    EXPECT_EQ(service.status(), Status::enabled) << "only the main group counts";

    service.unregister();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(service.status(), Status::notRegistered);
    EXPECT_NO_THROW(service.unregister()) << "removing what is not there is fine";

    // A missing executable is reported as not found, and registering then throws without leaving
    // an entry that points nowhere.
    fs::remove(f.executable);
    EXPECT_EQ(service.status(), Status::notFound);
    EXPECT_THROW(service.registerService(), LaunchAtLoginError);
    EXPECT_FALSE(fs::exists(file));
}

TEST(XDGAutostartLaunchAtLoginService, ControllerSwitchesTheRealEntryOnAndOff) {
    AutostartFixture f;
    // The controller gets its own copy of the service, but both work on the same desktop file,
    // where the state lives.
    LaunchAtLoginController controller(std::make_shared<XDGAutostartLaunchAtLoginService>(f.service()));
    controller.setEnabled(true);
    EXPECT_EQ(controller.service->status(), Status::enabled);
    controller.setEnabled(false);
    EXPECT_EQ(controller.service->status(), Status::notRegistered);

    // A switched-off entry is replaced by an active one.
    writeFileAtomically(f.autostart / "app.corvane.Corvane.desktop", "[Desktop Entry]\nHidden=true\n");
    // The hidden entry reads as not registered, so the controller registers again and the file is
    // overwritten.
    controller.setEnabled(true);
    EXPECT_EQ(controller.service->status(), Status::enabled);
}

TEST(XDGAutostartLaunchAtLoginService, ExecValueQuotesAndEscapesThePath) {
    // Two layers of escaping apply. Quoting turns $ into \$, and the desktop file's own string
    // rules then double the backslash, giving \\$. A single backslash therefore ends up as four. A
    // percent sign is doubled because Exec uses it for field codes.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/corvane", R"("/usr/bin/corvane")"},
        {"/opt/My Apps/corvane", R"("/opt/My Apps/corvane")"},
        {"/opt/a$b`c\"d/corvane", R"("/opt/a\\$b\\`c\\"d/corvane")"},
        {"/opt/back\\slash/100%", R"("/opt/back\\\\slash/100%%")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XDGAutostartLaunchAtLoginService::execValue(c.path), c.exec) << c.path;
}

TEST(XDGAutostartLaunchAtLoginService, FollowsXDGConfigHome) {
    test::TempDir dir;
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string original = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(XDGAutostartLaunchAtLoginService::defaultAutostartDirectory(), dir / "autostart");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative path is ignored, and the folder falls back to .config under the home directory.
    EXPECT_EQ(XDGAutostartLaunchAtLoginService::defaultAutostartDirectory(),
              fs::path(std::getenv("HOME")) / ".config" / "autostart");

    // The running test executable stands in for the application.
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    XDGAutostartLaunchAtLoginService service;
    // Not registered, and not "not found", shows that the service located the running executable
    // by itself.
    EXPECT_EQ(service.status(), Status::notRegistered);
    service.registerService();
    EXPECT_TRUE(fs::exists(dir / "autostart" / "app.corvane.Corvane.desktop"));
    ::setenv("XDG_CONFIG_HOME", original.c_str(), 1);
}

TEST(DockIconController, EveryApplyReachesTheShellAndTheLastChoiceIsKept) {
    std::vector<bool> seen;
    DockIconController::setHandler([&](bool hide) { seen.push_back(hide); });
    DockIconController::apply(true);
    EXPECT_TRUE(DockIconController::isDockIconHidden());
    DockIconController::apply(true);
    DockIconController::apply(false);
    EXPECT_FALSE(DockIconController::isDockIconHidden());
    // The repeated true arrives twice: calls are passed on even when the value has not changed.
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
    // The handler refers to the local vector, so it must be cleared before that goes out of scope.
    DockIconController::setHandler({});
}

}  // namespace
}  // namespace corvane
