/*
 * Checks how the content area sizes, scrolls and switches the dashboard's panes. The layout tests
 * hand a view to setPaneView, choose it with showPane, size and show the area, then read the
 * geometry back through columnFor. Where a pane scrolls, its column sits in the viewport of a
 * QScrollArea, so the tests climb two parents to reach the scroll area. The row limit of the
 * Status pane is pure arithmetic and is tested on a static function without any widget.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "core/notifications/InAppNotificationItem.hpp"
#include "support/QtApplication.hpp"
#include "views/panes/NotificationsPane.hpp"
#include "views/window/DashboardContentArea.hpp"

namespace corvane {
namespace {

// googletest needs its environments before RUN_ALL_TESTS, so the call sits in the initialiser of a
// global; googletest owns the object and deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

TEST(DashboardContentArea, StatusRowsFollowTheHeight) {
    struct Case {
        double height;
        bool activity;
        int meetings, limit;
    };
    // The limit stays at 3 even for 2 meetings or none, and stops at the number of meetings, as
    // with 10 at height 1000. The fourth row comes in at 559, or at 689 with an activity, which
    // thus costs 130 of the height. At 1e12 the cap must hold although the height alone would give
    // more rows than an int can count.
    const Case cases[] = {
        {400, false, 10, 3}, {520, false, 10, 3}, {558, false, 10, 3},   {559, false, 10, 4},
        {688, true, 10, 3},  {689, true, 10, 4},  {1000, false, 10, 10}, {1000, false, 20, 15},
        {2000, true, 2, 3},  {300, false, 0, 3},  {1e12, false, 50, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DashboardContentArea::statusRecentMeetingsLimit(c.height, c.activity, c.meetings), c.limit)
            << c.height << " activity " << c.activity << " meetings " << c.meetings;
}

TEST(DashboardContentArea, SomePanesScrollAsAWholeAllKeepTheMargins) {
    DashboardContentArea area;
    for (const DashboardPane pane : DashboardPanes::all())
        area.setPaneView(pane, new QLabel(DashboardPanes::title(pane)));
    area.resize(760, 547);
    area.show();
    for (const DashboardPane pane : DashboardPanes::all()) {
        area.showPane(pane);
        QWidget* column = area.columnFor(pane);
        ASSERT_NE(column, nullptr);
        EXPECT_TRUE(column->isVisible()) << DashboardPanes::rawValue(pane);
        // The settings keep the room of their scroll bar while it is hidden (a label fits).
        const auto* scroll = qobject_cast<QScrollArea*>(column->parentWidget()->parentWidget());
        // The cast gives null for a pane that does not scroll, so the pane is compared first and
        // the pointer used only for the settings. With a hidden bar 14 wide, the right margin
        // expected is 18 + 14 = 32.
        const int room = pane == DashboardPane::settings && !scroll->verticalScrollBar()->isVisible()
                             ? scroll->verticalScrollBar()->sizeHint().width()
                             : 0;
        EXPECT_EQ(column->layout()->contentsMargins(), QMargins(18, 14, 18 + room, 18))
            << DashboardPanes::rawValue(pane);
        EXPECT_EQ(column->layout()->spacing(), 12);
        const bool scrolled = qobject_cast<QScrollArea*>(column->parentWidget()->parentWidget()) != nullptr;
        EXPECT_EQ(scrolled, DashboardContentArea::scrollsAsAWhole(pane)) << DashboardPanes::rawValue(pane);
    }
    EXPECT_TRUE(DashboardContentArea::scrollsAsAWhole(DashboardPane::settings));
    EXPECT_FALSE(DashboardContentArea::scrollsAsAWhole(DashboardPane::logs));
    area.showPane(DashboardPane::status);
    EXPECT_EQ(area.columnFor(DashboardPane::status)->height(), 547) << "the Status pane fills the height";
}

// Content higher than the area scrolls at its own height; it is never pressed to its minimum.
TEST(DashboardContentArea, AScrollingPaneScrollsRatherThanSqueezesItsContent) {
    DashboardContentArea area;
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    std::vector<QPlainTextEdit*> boxes;
    for (int index = 0; index < 4; ++index) {
        boxes.push_back(new QPlainTextEdit);
        // Without a gap between the two hints, a squeezed box could not be told from one at its
        // own height.
        ASSERT_LT(boxes.back()->minimumSizeHint().height(), boxes.back()->sizeHint().height());
        layout->addWidget(boxes.back());
    }
    area.setPaneView(DashboardPane::settings, view);
    area.showPane(DashboardPane::settings);
    area.resize(720, 507);
    area.show();
    QCoreApplication::processEvents();
    for (QPlainTextEdit* box : boxes) EXPECT_EQ(box->height(), box->sizeHint().height());
    auto* scroll =
        qobject_cast<QScrollArea*>(area.columnFor(DashboardPane::settings)->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// Wrapped texts are as high as the width they get: the pane scrolls to its last row and no further.
TEST(DashboardContentArea, APaneOfWrappedTextsScrollsToItsEndAndNoFurther) {
    for (const QSize size : {QSize(740, 547), QSize(700, 507)}) {
        DashboardContentArea area;
        auto* pane = new NotificationsPane;
        std::vector<InAppNotificationItem> items(9);
        for (InAppNotificationItem& item : items) {
            item.category = "summary_ready";
            item.title = "Summary ready";
            item.body =
                "The summary of the weekly planning meeting is ready to read in the meetings list, "
                "with its transcript beside it.";
        }
        pane->setNotifications(items);
        area.setPaneView(DashboardPane::notifications, pane);
        area.showPane(DashboardPane::notifications);
        area.resize(size);
        area.show();
        QCoreApplication::processEvents();
        QWidget* column = area.columnFor(DashboardPane::notifications);
        auto* scroll = qobject_cast<QScrollArea*>(column->parentWidget()->parentWidget());
        ASSERT_NE(scroll, nullptr);
        // QRect::bottom() is the last row inside the rectangle, hence the 1. A pane at y 14 and
        // 800 high has bottom() 813, so with a margin of 18 the content ends at 832, and a column
        // of 833 is the highest accepted.
        const int contentBottom =
            pane->geometry().bottom() + 1 + column->layout()->contentsMargins().bottom();
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "nine rows do not fit";
        EXPECT_LE(column->height() - contentBottom, 1) << "empty space below the last row at " << size.width()
                                                       << ": " << column->height() - contentBottom;
    }
}

TEST(DashboardContentArea, ReportsItsHeightForTheStatusRows) {
    DashboardContentArea area;
    QSignalSpy heights(&area, &DashboardContentArea::heightChanged);
    area.resize(760, 600);
    area.show();
    area.resize(760, 640);
    ASSERT_FALSE(heights.isEmpty());
    // Showing and resizing may report several heights; just the latest has to be the final one.
    EXPECT_EQ(heights.last().at(0).toDouble(), 640);
}

}  // namespace
}  // namespace corvane
