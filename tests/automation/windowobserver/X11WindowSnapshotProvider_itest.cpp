/*
 * Checks which windows X11WindowSnapshotProvider reports, and in what order, on a real X server.
 * Each fixture test gets a server of its own, and a client on the same display creates, activates,
 * minimizes or destroys windows before the provider is asked again. The listing test builds its
 * expected result from the stacking the client reads, not from the order of creation. Two tests
 * without the fixture cover a display with no server and a server with no window manager.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "automation/windowobserver/X11WindowSnapshotProvider.hpp"
#include "support/XServer.hpp"

namespace corvane {
namespace {
using Scope = WindowObserverConfig::Scope;
using test::XTestClient;

class X11WindowSnapshotProviderTest : public ::testing::Test {
  protected:
    // Must stay the first member: the client and the provider take its display name while they are
    // constructed, and members are destroyed in reverse order, so the server outlives both.
    test::XServer server;
    XTestClient client{server.display()};
    X11WindowSnapshotProvider provider{server.display()};
};

TEST_F(X11WindowSnapshotProviderTest, ListsManagedWindowsFrontToBackWithTheirOwners) {
    const auto zoom = client.create({.windowClass = "zoom", .netName = "Zoom Meeting", .pid = 4101});
    // No _NET_WM_NAME: the Latin-1 WM_NAME is read and turned into UTF-8.
    const auto legacy =
        client.create({.windowClass = "Legacy", .legacyName = std::string("Caf\xe9 call"), .pid = 4102});
    const auto cyrillic = client.create({.windowClass = "Телемост", .netName = "Встреча", .pid = 4103});
    // Without WM_CLASS the owner is the process name of the pid.
    const auto unnamed =
        client.create({.netName = "own process", .pid = static_cast<std::uint32_t>(::getpid())});
    // Left out: a dock, a window without a pid, a minimized window.
    client.create(
        {.windowClass = "panel", .netName = "Panel", .pid = 4104, .windowType = "_NET_WM_WINDOW_TYPE_DOCK"});
    client.create({.windowClass = "nopid", .netName = "No pid"});
    const auto minimized = client.create({.windowClass = "gone", .netName = "Minimized", .pid = 4105});
    client.minimize(minimized);
    client.activate(legacy);

    // The kernel cuts a process name to 15 characters, so the expected owner is read from where
    // the kernel reports it instead of being spelled out here.
    std::ifstream comm("/proc/self/comm");
    std::string ownName;
    std::getline(comm, ownName);

    const auto windows = provider.visibleWindows(Scope::allVisibleWindows);
    // The window manager's own stacking decides the order; the provider must follow it, front first.
    std::vector<ObservedWindow> expected;
    const auto stacking = client.stacking();
    // The stacking runs from bottom to top, so walking it backwards puts the front window first.
    // Windows that match no branch, such as the dock, add nothing to the expected list.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        if (*it == zoom) expected.push_back({"zoom", "Zoom Meeting", 4101});
        if (*it == legacy) expected.push_back({"Legacy", "Caf\u00e9 call", 4102});
        if (*it == cyrillic) expected.push_back({"Телемост", "Встреча", 4103});
        if (*it == unnamed)
            expected.push_back({ownName, "own process", static_cast<std::int32_t>(::getpid())});
    }
    // Makes sure all four windows were found in the stacking; otherwise a short expected list
    // could match an equally short result.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(windows.front().processIdentifier, 4102) << "the activated window is in front";

    client.activate(zoom);
    EXPECT_EQ(provider.visibleWindows(Scope::allVisibleWindows).front().title, "Zoom Meeting");
}

TEST_F(X11WindowSnapshotProviderTest, ActiveApplicationScopeKeepsTheFrontmostProcessOnly) {
    // Two windows share pid 5001, which shows that the scope selects by process and not by single
    // window.
    const auto call = client.create({.windowClass = "zoom", .netName = "Call", .pid = 5001});
    client.create({.windowClass = "zoom", .netName = "Chat", .pid = 5001});
    const auto browser = client.create({.windowClass = "Browser", .netName = "Zoom pricing", .pid = 5002});
    // Nothing is active yet: no frontmost application, so the scope leaves every window in.
    EXPECT_EQ(provider.visibleWindows(Scope::activeApplication).size(), 3u);
    client.activate(call);
    auto windows = provider.visibleWindows(Scope::activeApplication);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].title, "Call");
    EXPECT_EQ(windows[1].title, "Chat");
    // With pid 5002 in front, both windows of 5001 drop out of the active scope, while the wider
    // scope still counts three.
    client.activate(browser);
    windows = provider.visibleWindows(Scope::activeApplication);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "Zoom pricing");
    EXPECT_EQ(provider.visibleWindows(Scope::allVisibleWindows).size(), 3u);

    client.destroy(browser);
    EXPECT_EQ(provider.visibleWindows(Scope::allVisibleWindows).size(), 2u);
}

TEST(X11WindowSnapshotProvider, SeesNothingWithoutAnXServer) {
    // Constructing a provider for a display that cannot be reached must not fail; the snapshot is
    // then empty.
    X11WindowSnapshotProvider provider(std::string(":4999"));
    EXPECT_FALSE(X11WindowSnapshotProvider::serverAvailable(std::string(":4999")));
    EXPECT_TRUE(provider.visibleWindows(Scope::allVisibleWindows).empty());
}

TEST(X11WindowSnapshotProvider, SeesNothingWithoutAWindowManager) {
    test::XServer bare(false);
    X11WindowSnapshotProvider provider(bare.display());
    EXPECT_TRUE(X11WindowSnapshotProvider::serverAvailable(bare.display()));
    EXPECT_TRUE(provider.visibleWindows(Scope::allVisibleWindows).empty());
}

}  // namespace
}  // namespace corvane
