/*
 * Checks the list of in-app notifications and the feed that reports changes in their store. The
 * pane tests hand items straight to the widget and look at the child widgets it built, found by
 * object name or type. The feed tests add to a shared store and wait for the feed's signal, which
 * arrives through the event loop and not during the add. One of them also connects the navigation,
 * so that a change in the store leads back to marking its items read.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QThread>
#include <thread>

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/NotificationFeed.hpp"
#include "support/QtApplication.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/EmptyState.hpp"
#include "views/components/IconBadge.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/panes/NotificationsPane.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Fills only the fields the pane tests vary; the others keep their defaults.
InAppNotificationItem item(std::string category, std::string title, std::string body = "body",
                           bool read = false) {
    InAppNotificationItem notification;
    notification.category = std::move(category);
    notification.title = std::move(title);
    notification.body = std::move(body);
    notification.isRead = read;
    return notification;
}

TEST(NotificationsPane, AnEmptyStoreShowsTheEmptyStateNotAnEmptyBox) {
    NotificationsPane pane;
    pane.show();
    EXPECT_TRUE(pane.emptyState()->isVisible());
    EXPECT_FALSE(pane.list()->isVisible());
    EXPECT_EQ(pane.emptyState()->height(), 180);
    // The symbol's name is kept as a property on the widget, so the test can compare the name
    // instead of pixels.
    EXPECT_EQ(pane.emptyState()->property(SymbolIcons::symbolProperty).toString(), "bell.slash");
    EXPECT_EQ(pane.emptyState()->titleLabel()->text(), "No notifications");
}

TEST(NotificationsPane, RowsAreSeparatedByDividersOnly) {
    NotificationsPane pane;
    pane.show();
    // One pane takes the three lists in turn, so it has to grow from one row to three and then
    // drop back to none. Dividers are one fewer than rows, and zero for an empty list.
    const std::pair<int, int> cases[] = {{1, 0}, {3, 2}, {0, 0}};
    for (const auto& [count, dividers] : cases) {
        std::vector<InAppNotificationItem> items;
        for (int i = 0; i < count; ++i)
            items.push_back(item("summary_ready", "Summary " + std::to_string(i)));
        pane.setNotifications(items);
        EXPECT_EQ(pane.rowCount(), count);
        EXPECT_EQ(pane.dividerCount(), dividers);
        EXPECT_EQ(pane.list()->isVisible(), count > 0);
        // Without a turn of the event loop: a list replaced while shown is never drawn empty.
        for (const QWidget* row : pane.list()->findChildren<QWidget*>(QStringLiteral("notificationRow"),
                                                                      Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(row->isVisible()) << count;
    }
}

TEST(NotificationsPane, OutsideTextIsShownAsItIsAndReadItemsLookTheSame) {
    NotificationsPane pane;
    const std::string hostile = "<b>x</b><img src=\"file:///etc/passwd\">";
    // The two items differ only in the read flag, so any difference between their badges could
    // come only from it.
    pane.setNotifications({item("recording_error", hostile, hostile + " body", false),
                           item("recording_error", hostile, hostile + " body", true)});
    const auto titles = pane.list()->findChildren<ElidedLabel*>("title");
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text().toStdString(), hostile);
    const auto bodies = pane.list()->findChildren<QLabel*>("body");
    ASSERT_EQ(bodies.size(), 2);
    for (const QLabel* body : bodies) {
        // A QLabel left at its default format guesses whether text is rich, and would render this
        // markup instead of showing it.
        EXPECT_EQ(body->textFormat(), Qt::PlainText);
        EXPECT_TRUE(body->wordWrap());
        EXPECT_EQ(body->text().toStdString(), hostile + " body");
    }
    const auto badges = pane.list()->findChildren<IconBadge*>();
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->background(), badges[1]->background());
    EXPECT_EQ(badges[0]->size(), QSize(28, 28));
}

TEST(NotificationsPane, CategoriesPickTheirSymbol) {
    const std::pair<const char*, const char*> cases[] = {
        {"recording_started", "record.circle"},
        {"recording_stopped", "stop.circle"},
        {"pre_end", "timer"},
        {"summary_ready", "doc.text"},
        {"recording_interrupted", "exclamationmark.octagon"},
        {"recording_error", "exclamationmark.octagon"},
        {"auto_skipped", "person.crop.circle.badge.exclamationmark"},
        {"permissions_error", "lock.trianglebadge.exclamationmark"},
        {"window_observer", "bell"},
        {"", "bell"},
    };
    // The last two rows share the bell: an empty category still gets a symbol. Each symbol must
    // also have a freedesktop name.
    for (const auto& [category, symbol] : cases) {
        EXPECT_EQ(NotificationsPane::notificationIcon(category), symbol) << category;
        EXPECT_FALSE(SymbolIcons::freedesktopName(symbol).empty()) << symbol;
    }
}

TEST(NotificationFeed, ChangesFromAnyThreadArriveOnTheGuiThread) {
    auto store = std::make_shared<InAppNotificationStore>();
    NotificationFeed feed(store);
    QThread* seenOn = nullptr;
    // Connected without a context object, so the lambda runs directly on the thread that emits the
    // signal. A receiver living on the GUI thread would get a queued call and hide where the
    // signal came from.
    QObject::connect(&feed, &NotificationFeed::changed, [&] { seenOn = QThread::currentThread(); });
    QSignalSpy changes(&feed, &NotificationFeed::changed);
    // The thread has ended before the wait begins. wait() counts only signals that come after it
    // starts, so one emitted inside add() would be missed and the wait would time out.
    std::thread([&] { store->add("summary_ready", "Summary ready", ""); }).join();
    ASSERT_TRUE(changes.wait(2000));
    EXPECT_EQ(seenOn, feed.thread());
}

TEST(NotificationFeed, TheNavigationMarksArrivalsReadWhileTheirPaneIsShown) {
    auto store = std::make_shared<InAppNotificationStore>();
    NotificationFeed feed(store);
    DashboardNavigation navigation(store, DashboardPane::notifications);
    QObject::connect(&feed, &NotificationFeed::changed, &navigation,
                     &DashboardNavigation::markNotificationsAsReadIfNeeded);
    // Connected after the navigation, and Qt calls slots in the order of connection. When the wait
    // ends, the navigation has already handled the change.
    QSignalSpy changes(&feed, &NotificationFeed::changed);
    store->add("summary_ready", "Summary ready", "");
    ASSERT_TRUE(changes.wait(2000));
    EXPECT_EQ(store->unreadCount(), 0u);
}

TEST(NotificationFeed, GivesTheSlotBackWhenItGoes) {
    auto store = std::make_shared<InAppNotificationStore>();
    {
        // The inner scope destroys the feed while the store lives on, with no turn of the event
        // loop after the first add, so its notice may still be pending.
        NotificationFeed feed(store);
        store->add("c", "while the feed lives", "");
    }
    store->add("c", "after the feed", "");  // no handler left to reach a gone feed
    // Lets anything still queued for the destroyed feed run now, inside the test. Both items must
    // be in the store, with or without a feed.
    QCoreApplication::processEvents();
    EXPECT_EQ(store->notifications().size(), 2u);
}

}  // namespace
}  // namespace corvane
