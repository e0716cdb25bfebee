/*
 * Checks how moving between dashboard panes changes the notification store, and that panes and
 * settings categories keep their raw strings, titles and icons. The store tests use a rig in which
 * the store's change handler calls back into the navigation, so an item added while the
 * notifications pane is shown is read by the time the next expectation runs. What happens on entry
 * depends on the pane left behind: entering notifications cleans up, selecting it again does not.
 */
#include "dashboard/DashboardNavigation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/notifications/InAppNotificationStore.hpp"

namespace corvane {
namespace {

using ::testing::ElementsAre;

// A store with `read` read and `unread` unread items, and a navigation over it that hears of
// every change as the window will wire it.
struct NotificationsRig {
    NotificationsRig(int read, int unread, DashboardPane start = DashboardPane::status)
        : store(std::make_shared<InAppNotificationStore>()), navigation(store, start) {
        for (int i = 0; i < read; ++i) store->markAsRead(store->add("c", "read " + std::to_string(i), "").id);
        for (int i = 0; i < unread; ++i) store->add("c", "unread " + std::to_string(i), "");
        // Set after the items are in: on a rig that starts on the notifications pane, an earlier
        // handler would mark the unread items read while they were being added. It holds the rig's
        // address, so the rig must stay where it was built.
        store->setChangeHandler([this] { navigation.markNotificationsAsReadIfNeeded(); });
    }
    std::size_t count() const { return store->notifications().size(); }

    // Declared before navigation, which is built from it; members are initialised in declaration
    // order.
    std::shared_ptr<InAppNotificationStore> store;
    DashboardNavigation navigation;
};

TEST(DashboardNavigation, StartsOnStatusAndTheSummaryTab) {
    DashboardNavigation navigation(std::make_shared<InAppNotificationStore>());
    EXPECT_EQ(navigation.selectedPane(), DashboardPane::status);
    EXPECT_EQ(navigation.selectedSettingsCategory(), SettingsCategory::summary);
    EXPECT_FALSE(navigation.logAutoScrollDisabled());
}

TEST(DashboardNavigation, EnteringNotificationsDropsReadItemsThenMarksTheRestRead) {
    // Of 5 items the 2 read ones go and 3 stay, now read. The order matters: marking first would
    // make all 5 read and leave none after the drop.
    NotificationsRig rig(2, 3);
    rig.navigation.selectPane(DashboardPane::notifications);
    EXPECT_EQ(rig.count(), 3u);
    EXPECT_EQ(rig.store->unreadCount(), 0u);
    EXPECT_EQ(rig.navigation.selectedPane(), DashboardPane::notifications);
}

TEST(DashboardNavigation, SelectingNotificationsAgainRemovesNothing) {
    // Starting on the pane is no entry, so both read items are still there; with the new one that
    // makes 3.
    NotificationsRig rig(2, 0, DashboardPane::notifications);
    rig.store->add("c", "new", "");
    EXPECT_EQ(rig.store->unreadCount(), 0u) << "arrivals while the pane is shown are read at once";
    rig.navigation.selectPane(DashboardPane::notifications);
    EXPECT_EQ(rig.count(), 3u);
}

TEST(DashboardNavigation, ElsewhereArrivalsStayUnreadAndLeavingRemovesNothing) {
    NotificationsRig rig(0, 2, DashboardPane::notifications);
    // Called by hand because the rig added its 2 items before the handler was set, so nothing has
    // marked them yet.
    rig.navigation.markNotificationsAsReadIfNeeded();
    rig.navigation.selectPane(DashboardPane::logs);
    EXPECT_EQ(rig.count(), 2u) << "read items stay until the next entry";
    rig.store->add("c", "while on logs", "");
    EXPECT_EQ(rig.store->unreadCount(), 1u);
    // This is a real entry from logs: the 2 read items go, and the one that arrived meanwhile
    // stays and becomes read.
    rig.navigation.selectPane(DashboardPane::notifications);
    EXPECT_EQ(rig.count(), 1u);
    EXPECT_EQ(rig.store->unreadCount(), 0u);
}

TEST(DashboardNavigation, TheMoreButtonSwitchesWithoutBookkeeping) {
    NotificationsRig rig(1, 1);
    rig.navigation.showPaneWithoutBookkeeping(DashboardPane::meetings);
    EXPECT_EQ(rig.navigation.selectedPane(), DashboardPane::meetings);
    EXPECT_EQ(rig.count(), 2u);
    EXPECT_EQ(rig.store->unreadCount(), 1u);
}

TEST(DashboardNavigation, SignalsOnlyRealChanges) {
    DashboardNavigation navigation(std::make_shared<InAppNotificationStore>());
    std::vector<DashboardPane> panes;
    QObject::connect(&navigation, &DashboardNavigation::selectedPaneChanged,
                     [&](DashboardPane pane) { panes.push_back(pane); });
    // Status is already the starting pane and the second logs is a repeat, so three calls give one
    // signal. The connection has no context object and runs directly, without an event loop.
    navigation.selectPane(DashboardPane::status);
    navigation.selectPane(DashboardPane::logs);
    navigation.selectPane(DashboardPane::logs);
    EXPECT_THAT(panes, ElementsAre(DashboardPane::logs));
}

TEST(DashboardPanes, RawValuesTitlesAndIconsInOrder) {
    std::vector<std::string_view> raw;
    for (const DashboardPane pane : DashboardPanes::all()) raw.push_back(DashboardPanes::rawValue(pane));
    EXPECT_THAT(raw, ElementsAre("status", "meetings", "autopilot", "notifications", "settings", "logs",
                                 "permissions"));
    EXPECT_EQ(DashboardPanes::icon(DashboardPane::permissions), "lock.shield");
    EXPECT_EQ(DashboardPanes::title(DashboardPane::autopilot).toStdString(), "Autopilot");
    std::vector<std::string_view> categories;
    for (const SettingsCategory category : DashboardPanes::allCategories())
        categories.push_back(DashboardPanes::rawValue(category));
    EXPECT_THAT(categories, ElementsAre("summary", "transcription", "calendar", "app", "automation"));
    EXPECT_EQ(DashboardPanes::icon(SettingsCategory::automation), "bolt.badge.automatic");
}

TEST(DashboardPanes, OnlyExactRawValuesParse) {
    // Matching is case-sensitive, so a stored value has to be spelled exactly as rawValue gives
    // it.
    EXPECT_EQ(DashboardPanes::fromRawValue("logs"), DashboardPane::logs);
    EXPECT_EQ(DashboardPanes::fromRawValue("Logs"), std::nullopt);
    EXPECT_EQ(DashboardPanes::categoryFromRawValue(""), std::nullopt);
    EXPECT_EQ(DashboardPanes::categoryFromRawValue("app"), SettingsCategory::app);
}

}  // namespace
}  // namespace corvane
