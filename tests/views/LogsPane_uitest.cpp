/*
 * Checks the logs pane against a real navigation object, which holds the auto-scroll choice while
 * the pane shows and changes it. Log text goes in through setLogs and is read back from two boxes,
 * one for activity and one for errors. The switch is inverted: checked means auto-scroll is
 * disabled. Clearing is merely requested by a signal, so these tests need no log storage.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "support/QtApplication.hpp"
#include "views/components/LogBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/panes/LogsPane.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

QString lines(int count) {
    QStringList all;
    for (int i = 0; i < count; ++i)
        all << QStringLiteral("2026-12-15 09:00:00 [INFO] [Dashboard] line %1").arg(i);
    return all.join('\n');
}

class LogsPaneTest : public ::testing::Test {
  protected:
    // Declared before the pane, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    DashboardNavigation navigation{std::make_shared<InAppNotificationStore>(), DashboardPane::logs};
    LogsPane pane{navigation};
};

TEST_F(LogsPaneTest, EmptyLogsReadAsSuch) {
    pane.setLogs({}, {});
    EXPECT_EQ(pane.activityBox()->text(), "No logs yet.");
    EXPECT_EQ(pane.errorsBox()->text(), "No warnings or errors.");
    pane.setLogs("2026-12-15 09:00:00 [INFO] [Dashboard] Refresh finished.", {});
    EXPECT_EQ(pane.activityBox()->text(), "2026-12-15 09:00:00 [INFO] [Dashboard] Refresh finished.");
    EXPECT_EQ(pane.errorsBox()->text(), "No warnings or errors.");
}

TEST_F(LogsPaneTest, LongLogsNeverGrowTheBoxes) {
    // 500 and 300 lines are far more than the boxes can show, so the excess must go into
    // scrolling, not height.
    pane.resize(700, 600);
    pane.show();
    pane.setLogs(lines(500), lines(300));
    QApplication::processEvents();
    EXPECT_EQ(pane.activityBox()->height(), 180);
    EXPECT_EQ(pane.errorsBox()->height(), 160);
}

TEST_F(LogsPaneTest, TheSwitchIsTheNavigationsAndStopsBothBoxes) {
    pane.resize(700, 600);
    pane.show();
    pane.setLogs(lines(200), lines(200));
    EXPECT_TRUE(pane.activityBox()->autoScrollEnabled());
    pane.autoScrollSwitch()->click();
    EXPECT_TRUE(navigation.logAutoScrollDisabled());
    EXPECT_FALSE(pane.activityBox()->autoScrollEnabled());
    EXPECT_FALSE(pane.errorsBox()->autoScrollEnabled());

    QScrollBar* bar = pane.activityBox()->textView()->verticalScrollBar();
    bar->setValue(10);
    pane.setLogs(lines(260), lines(200));
    EXPECT_EQ(bar->value(), 10) << "the reader's place is kept";

    navigation.setLogAutoScrollDisabled(false);
    EXPECT_FALSE(pane.autoScrollSwitch()->isChecked());
    EXPECT_EQ(bar->value(), bar->maximum());

    navigation.setLogAutoScrollDisabled(true);
    // A second pane on the same navigation starts with the switch checked, so the choice can't
    // live in the pane.
    LogsPane reopened(navigation);
    EXPECT_TRUE(reopened.autoScrollSwitch()->isChecked()) << "the choice survives switching panes";
}

TEST_F(LogsPaneTest, ClearLogsActsAtTheFirstClickAndIsRed) {
    QSignalSpy clears(&pane, &LogsPane::clearLogsRequested);
    // One click must give the request at once, with no question in between.
    pane.clearButton()->click();
    EXPECT_EQ(clears.count(), 1);
    EXPECT_EQ(pane.clearButton()->palette().color(QPalette::ButtonText), CVDesign::red());
    EXPECT_EQ(pane.clearButton()->accessibleName(), "Clear Logs");
    EXPECT_EQ(pane.autoScrollSwitch()->accessibleName(), "Disable auto-scroll");
}

}  // namespace
}  // namespace corvane
