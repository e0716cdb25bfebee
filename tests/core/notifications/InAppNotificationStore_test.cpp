#include "core/notifications/InAppNotificationStore.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/FakeTime.hpp"

namespace corvane {
namespace {

class InAppNotificationStoreTest : public ::testing::Test {
  protected:
    InAppNotificationStoreTest() {
        store.setChangeHandler([this] { ++announcements; });
    }

    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& item : store.notifications()) out.push_back(item.body);
        return out;
    }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    InAppNotificationStore store{clock};
    int announcements = 0;
};

TEST_F(InAppNotificationStoreTest, AddsNewestFirstWithFreshIdentityAndTime) {
    const auto first = store.add("pre_end", "Corvane", "one");
    clock->advance(std::chrono::seconds(5));
    const auto second = store.add("pre_end", "Corvane", "one");

    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(second.createdAt - first.createdAt, std::chrono::seconds(5));
    EXPECT_FALSE(second.isRead);
    EXPECT_EQ(store.notifications(), (std::vector{second, first}));
    EXPECT_EQ(store.unreadCount(), 2u);
    EXPECT_EQ(announcements, 2);
}

TEST(InAppNotificationItem, ANewItemHasItsOwnIdentityTheCurrentTimeAndIsUnread) {
    const auto before = std::chrono::system_clock::now();
    const InAppNotificationItem first{.category = "pre_end", .title = "Corvane", .body = "one"};
    const InAppNotificationItem second{.category = "pre_end", .title = "Corvane", .body = "one"};

    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_NE(first.id, second.id);
    EXPECT_GE(first.createdAt, before);
    EXPECT_LE(first.createdAt, std::chrono::system_clock::now());
    EXPECT_FALSE(first.isRead);
}

TEST_F(InAppNotificationStoreTest, OnlyAnUnreadExactDuplicateBlocksAnEntry) {
    ASSERT_TRUE(store.addIfUnreadDuplicateIsMissing("recording_started", "Corvane", "Recording started"));
    EXPECT_FALSE(store.addIfUnreadDuplicateIsMissing("recording_started", "Corvane", "Recording started"));
    EXPECT_EQ(announcements, 1);

    EXPECT_TRUE(store.addIfUnreadDuplicateIsMissing("recording_started", "Corvane", "Recording Started"));
    EXPECT_TRUE(store.addIfUnreadDuplicateIsMissing("recording_started", "Corvane", "Recording started!"));
    EXPECT_TRUE(store.addIfUnreadDuplicateIsMissing("recording_stopped", "Corvane", "Recording started"));
    EXPECT_TRUE(store.addIfUnreadDuplicateIsMissing("recording_started", "corvane", "Recording started"));
    // The first entry is now at the bottom of the list and still blocks.
    EXPECT_FALSE(store.addIfUnreadDuplicateIsMissing("recording_started", "Corvane", "Recording started"));

    store.markAllAsRead();
    const auto again =
        store.addIfUnreadDuplicateIsMissing("recording_started", "Corvane", "Recording started");
    ASSERT_TRUE(again);
    EXPECT_EQ(store.notifications().front(), *again);
    EXPECT_EQ(store.unreadNotifications(), std::vector{*again});
}

TEST_F(InAppNotificationStoreTest, AddIgnoresDuplicates) {
    store.add("pre_end", "Corvane", "same");
    store.add("pre_end", "Corvane", "same");
    EXPECT_EQ(store.unreadCount(), 2u);
}

TEST_F(InAppNotificationStoreTest, MarkingReadKeepsPositionAndFields) {
    const auto a = store.add("c", "t", "A");
    const auto b = store.add("c", "t", "B");
    announcements = 0;

    store.markAsRead(a.id);
    auto expectedA = a;
    expectedA.isRead = true;
    EXPECT_EQ(store.notifications(), (std::vector{b, expectedA}));
    EXPECT_EQ(store.unreadNotifications(), std::vector{b});
    store.markAsRead(a.id);
    EXPECT_EQ(announcements, 2);

    store.markAsRead("not-an-id");
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(store.unreadCount(), 1u);
}

TEST_F(InAppNotificationStoreTest, RemovesReadEntriesKeepingTheOrderOfTheRest) {
    store.add("c", "t", "C");
    const auto b = store.add("c", "t", "B");
    store.add("c", "t", "A");
    store.markAsRead(b.id);

    store.removeReadNotifications();
    EXPECT_EQ(bodies(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(InAppNotificationStoreTest, BulkChangesAnnounceEvenWhenNothingChanges) {
    store.markAllAsRead();
    store.removeReadNotifications();
    EXPECT_EQ(announcements, 2);
    EXPECT_TRUE(store.notifications().empty());
    EXPECT_EQ(store.unreadCount(), 0u);
}

TEST_F(InAppNotificationStoreTest, SimultaneousIdenticalNotificationsYieldOneEntry) {
    std::atomic<int> added = 0;
    {
        std::vector<std::jthread> callers;
        for (int i = 0; i < 8; ++i)
            callers.emplace_back([&] {
                for (int round = 0; round < 50; ++round)
                    if (store.addIfUnreadDuplicateIsMissing("pre_end", "Corvane", "soon")) ++added;
            });
    }
    EXPECT_EQ(added, 1);
    EXPECT_EQ(store.notifications().size(), 1u);
}

TEST_F(InAppNotificationStoreTest, AHandlerMayReadTheStoreItIsCalledFrom) {
    std::vector<std::size_t> seen;
    store.setChangeHandler([&] { seen.push_back(store.unreadCount()); });
    store.add("c", "t", "x");
    store.markAllAsRead();
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 0}));
}

}  // namespace
}  // namespace corvane
