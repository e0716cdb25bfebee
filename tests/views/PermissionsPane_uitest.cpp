#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "dashboard/DashboardTestSupport.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "views/components/ElidingText.hpp"
#include "views/components/OutlinedList.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/panes/PermissionsPane.hpp"

extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

using Kind = PermissionService::PermissionKind;
using Status = PermissionService::PermissionStatus;
using Action = PermissionsPane::Action;

struct Rows {
    QWidget* row;
    QWidget* pill;
    QAbstractButton* action;
};

std::vector<Rows> rowsOf(const PermissionsPane& pane) {
    std::vector<Rows> rows;
    for (QWidget* row :
         pane.rows()->findChildren<QWidget*>(QStringLiteral("permissionRow"), Qt::FindDirectChildrenOnly))
        rows.push_back({row, row->findChild<QWidget*>(QStringLiteral("statusPill")),
                        row->findChild<QAbstractButton*>(QStringLiteral("action"))});
    return rows;
}

// A view model over the fakes with the permissions read once.
struct LoadedPane {
    explicit LoadedPane(std::map<Kind, Status> statuses = {}) {
        for (const auto& [kind, status] : statuses) rig.permissions->set(kind, status);
        model.refreshPermissions();
        EXPECT_TRUE(test::waitUntil([&] { return model.permissions().rows().size() == 3; }));
        QCoreApplication::processEvents();
    }
    test::DashboardRig rig;
    test::RigViewModel model{rig};
    PermissionsPane pane{model};

    // Lays the pane out at the given size, shown, as the window would.
    void showAt(int width, int height) {
        pane.resize(width, height);
        pane.show();
        QCoreApplication::processEvents();
    }
};

TEST(PermissionsPane, TheButtonsActionAndTextFollowTheIdAndStatus) {
    const struct {
        const char* id;
        Status status;
        Action action;
        const char* title;
    } cases[] = {
        {"microphone", Status::notDetermined, Action::requestMicrophone, "Request Access"},
        {"microphone", Status::denied, Action::openSystemSettings, "Open System Settings"},
        {"microphone", Status::granted, Action::openSystemSettings, "Open System Settings"},
        {"notifications", Status::notDetermined, Action::requestNotifications, "Request Access"},
        {"notifications", Status::denied, Action::requestNotifications, "Check Again"},
        {"notifications", Status::granted, Action::openSystemSettings, "Open System Settings"},
        {"screenRecording", Status::denied, Action::requestScreenRecording, "Request Access"},
        {"screenRecording", Status::notDetermined, Action::requestScreenRecording, "Request Access"},
        {"screenRecording", Status::granted, Action::openSystemSettings, "Open System Settings"},
        {"Microphone", Status::notDetermined, Action::openSystemSettings, "Open System Settings"},
        {"calendar", Status::notDetermined, Action::openSystemSettings, "Open System Settings"},
    };
    for (const auto& c : cases) {
        const PermissionRow row{.id = c.id, .rawStatus = c.status};
        EXPECT_EQ(PermissionsPane::permissionAction(row), c.action) << c.id << int(c.status);
        EXPECT_EQ(PermissionsPane::permissionActionTitle(row), c.title) << c.id << int(c.status);
    }
    EXPECT_EQ(PermissionsPane::permissionIconName("microphone"), "mic");
    EXPECT_EQ(PermissionsPane::permissionIconName("screenRecording"), "display");
    EXPECT_EQ(PermissionsPane::permissionIconName("notifications"), "bell");
    EXPECT_EQ(PermissionsPane::permissionIconName("calendar"), "shield");
}

TEST(PermissionsPane, AllGrantedShowsThreeGreenPillsAndSettingsButtons) {
    LoadedPane loaded;
    const auto rows = rowsOf(loaded.pane);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(loaded.pane.dividerCount(), 2) << "none after the last row";
    for (const Rows& row : rows) {
        EXPECT_EQ(row.pill->property(SymbolIcons::symbolProperty).toString(), "checkmark.circle");
        EXPECT_EQ(row.pill->property(SymbolIcons::colorProperty).value<QColor>(), CVDesign::green());
        EXPECT_EQ(row.pill->accessibleName(), "Granted");
        EXPECT_EQ(row.action->text(), "Open System Settings");
        EXPECT_EQ(row.action->accessibleName(), "Open System Settings");
        EXPECT_GE(row.action->width(), PermissionsPane::actionButtonWidth);
        EXPECT_GE(row.action->width(), row.action->sizeHint().width()) << "the text is never cut";
        EXPECT_EQ(row.action->width(), rows[0].action->width()) << "the buttons line up";
    }
    rows[0].action->click();
    EXPECT_EQ(loaded.rig.opened, std::vector<std::string>{"settings:microphone"});
}

TEST(PermissionsPane, RowButtonsRequestWhatCanStillBeAsked) {
    LoadedPane loaded({{Kind::microphone, Status::denied},
                       {Kind::screenRecording, Status::denied},
                       {Kind::notifications, Status::notDetermined}});
    auto rows = rowsOf(loaded.pane);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].pill->property(SymbolIcons::symbolProperty).toString(), "exclamationmark.circle");
    EXPECT_EQ(rows[0].pill->property(SymbolIcons::colorProperty).value<QColor>(), CVDesign::yellow());
    EXPECT_EQ(rows[0].action->text(), "Open System Settings");
    EXPECT_EQ(rows[1].action->text(), "Request Access");
    EXPECT_EQ(rows[2].action->text(), "Request Access");

    rows[0].action->click();
    EXPECT_EQ(loaded.rig.opened, std::vector<std::string>{"settings:microphone"});
    rows[1].action->click();
    ASSERT_TRUE(
        test::waitUntil([&] { return loaded.rig.permissions->requests(Kind::screenRecording) == 1; }));
    // The row is rebuilt from the new rows while its button may still be handling the click.
    rows = rowsOf(loaded.pane);
    rows[2].action->click();
    ASSERT_TRUE(test::waitUntil([&] { return loaded.rig.permissions->requests(Kind::notifications) == 1; }));
    EXPECT_EQ(loaded.rig.permissions->requests(Kind::microphone), 0);
}

// Rows rebuilt by a refresh are new children of the list; the rounded hairline stays above them.
TEST(PermissionsPane, TheRowsKeepTheirRoundedOutlineAfterARefreshChangesAStatus) {
    LoadedPane loaded({{Kind::microphone, Status::denied}});
    loaded.showAt(760, 500);
    loaded.rig.permissions->set(Kind::microphone, Status::granted);
    loaded.model.refreshPermissions();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        const auto rows = rowsOf(loaded.pane);
        return !rows.empty() && rows[0].pill->accessibleName() == "Granted";
    }));
    QCoreApplication::processEvents();
    auto* list = qobject_cast<OutlinedList*>(loaded.pane.rows());
    ASSERT_NE(list, nullptr);
    QWidget* topmost = nullptr;
    for (QObject* child : list->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible()) topmost = widget;
    EXPECT_EQ(topmost, list->outline());
    // The top edge's hairline shows over the first row's fill.
    const QImage image = list->grab().toImage();
    EXPECT_NE(image.pixelColor(list->width() / 2, 0), CVDesign::cardBackground());
}

// A desktop without a settings page for a permission gets no dead "Open System Settings" button;
// the buttons that ask still show, and the hidden one keeps its place so the rows line up.
TEST(PermissionsPane, NoSettingsButtonWhereTheDesktopHasNoPageForIt) {
    test::DashboardRig rig;
    rig.permissions->set(Kind::microphone, Status::denied);
    rig.permissions->set(Kind::screenRecording, Status::denied);
    auto dependencies = rig.dependencies();
    dependencies.hasSystemSettings = [](std::string_view id) { return id == "notifications"; };
    test::RigViewModel model{rig, dependencies};
    model.refreshPermissions();
    ASSERT_TRUE(test::waitUntil([&] { return model.permissions().rows().size() == 3; }));
    QCoreApplication::processEvents();
    PermissionsPane pane{model};
    pane.resize(760, 500);
    pane.show();
    QCoreApplication::processEvents();
    const auto rows = rowsOf(pane);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].action->text(), "Open System Settings");
    EXPECT_FALSE(rows[0].action->isVisible()) << "the microphone has no page here";
    EXPECT_TRUE(rows[1].action->isVisible()) << "system audio can still be asked";
    EXPECT_TRUE(rows[2].action->isVisible()) << "notifications have a page";
    EXPECT_EQ(rows[1].action->x(), rows[2].action->x());
    EXPECT_EQ(rows[0].pill->x() + rows[0].pill->width(), rows[2].pill->x() + rows[2].pill->width());
}

// Missing notifications on Linux mean no notification service on the session bus, which no
// settings page starts: the row says so and its button looks again (starting a service the bus
// can start), on a desktop with no settings page at all.
TEST(PermissionsPane, MissingNotificationsSayWhatToDoAndCheckAgain) {
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment{{{"LANGUAGE", language}}};
        ++_nl_msg_cat_cntr;
        for (const QSize size : {QSize(704, 511), QSize(664, 471)}) {
            const std::string where = std::string(language) + " " + std::to_string(size.width());
            test::DashboardRig rig;
            rig.permissions->set(Kind::notifications, Status::denied);
            auto dependencies = rig.dependencies();
            dependencies.hasSystemSettings = [](std::string_view) { return false; };
            test::RigViewModel model{rig, dependencies};
            model.refreshPermissions();
            ASSERT_TRUE(test::waitUntil([&] { return model.permissions().rows().size() == 3; }));
            QCoreApplication::processEvents();
            PermissionsPane pane{model};
            pane.resize(size);
            pane.show();
            QCoreApplication::processEvents();
            const auto rows = rowsOf(pane);
            ASSERT_EQ(rows.size(), 3u);
            const Rows& notifications = rows[2];
            ASSERT_TRUE(notifications.action->isVisible()) << where << ": a missing permission has a way on";
            EXPECT_EQ(notifications.action->text(), std::string_view(language) == "en"
                                                        ? QStringLiteral("Check Again")
                                                        : QString::fromUtf8("Проверить снова"));
            EXPECT_EQ(notifications.action->property(SymbolIcons::symbolProperty).toString(),
                      "arrow.clockwise");
            const QWidget* detail = notifications.row->findChild<QWidget*>(QStringLiteral("detail"));
            ASSERT_NE(detail, nullptr);
            const auto* hint = dynamic_cast<const ElidingText*>(detail);
            ASSERT_NE(hint, nullptr);
            EXPECT_TRUE(hint->fullText().contains("D-Bus")) << where;
            // Whole, but for Russian in the smaller window, where the row's other descriptions are
            // cut too: there it ends with an ellipsis and shows whole in its tooltip.
            const QString shown = hint->displayedText().split(QLatin1Char('\n')).join(QLatin1Char(' '));
            if (std::string_view(language) == "en" || size.width() == 704)
                EXPECT_EQ(shown.toStdString(), hint->fullText().toStdString())
                    << where << ": the hint shows whole at " << detail->width();
            else if (shown != hint->fullText())
                EXPECT_EQ(detail->toolTip(), hint->fullText()) << where;

            // Every description's lines lie inside its row: with granted rows that have no button,
            // the rows were laid out a few pixels short and the second line was cut in half.
            for (const Rows& row : rows) {
                const QWidget* description = row.row->findChild<QWidget*>(QStringLiteral("detail"));
                const QRect inRow(description->mapTo(row.row, QPoint(0, 0)), description->size());
                EXPECT_TRUE(QRect(QPoint(0, 0), row.row->size()).contains(inRow))
                    << where << ": " << inRow.bottom() << " in a row " << row.row->height() << " high";
                const QRect inTexts = description->geometry();
                EXPECT_LE(inTexts.bottom(), description->parentWidget()->height() - 1) << where;
            }

            notifications.action->click();
            ASSERT_TRUE(test::waitUntil([&] { return rig.permissions->requests(Kind::notifications) == 1; }));
            EXPECT_TRUE(rig.opened.empty()) << where << ": no settings page is opened";
        }
    }
    ++_nl_msg_cat_cntr;
}

TEST(PermissionsPane, RecheckIsGreyedWithASpinnerWhileItRuns) {
    LoadedPane loaded;
    loaded.pane.resize(760, 500);
    loaded.pane.show();
    QAbstractButton* recheck = loaded.pane.recheckButton();
    EXPECT_EQ(recheck->accessibleName(), "Recheck");
    EXPECT_TRUE(recheck->isEnabled());
    EXPECT_FALSE(loaded.pane.recheckSpinner()->isVisible());

    loaded.rig.permissions->gate.close();
    recheck->click();
    EXPECT_FALSE(recheck->isEnabled());
    ASSERT_TRUE(loaded.pane.recheckSpinner()->isVisible());
    const QRect spinner = loaded.pane.recheckSpinner()->geometry();
    EXPECT_EQ(recheck->width() - spinner.right() - 1, 10) << "10 in from the trailing edge";

    loaded.rig.permissions->gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return !loaded.model.permissions().isRecheckingPermissions(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(recheck->isEnabled());
    EXPECT_FALSE(loaded.pane.recheckSpinner()->isVisible());
}

TEST(PermissionsPane, TheContentKeepsTo760AtTheLeadingEdge) {
    LoadedPane loaded;
    loaded.showAt(1100, 600);
    const QWidget* privacy = loaded.pane.findChild<QWidget*>(QStringLiteral("privacyCard"));
    ASSERT_NE(privacy, nullptr);
    const QWidget* content = privacy->parentWidget();
    EXPECT_EQ(content->width(), PermissionsPane::contentMaximumWidth);
    EXPECT_EQ(content->x(), 14);
}

// The heading's description wraps within its 560 and is as tall as its lines: it once got the
// height of a wider layout and lost its last line.
TEST(PermissionsPane, TheHeadingsDescriptionShowsEveryLine) {
    LoadedPane loaded;
    loaded.showAt(1100, 500);
    const QWidget* hero = loaded.pane.findChild<QWidget*>(QStringLiteral("hero"));
    ASSERT_NE(hero, nullptr);
    const QLabel* description = hero->findChildren<QLabel*>().at(1);
    EXPECT_EQ(description->width(), 560);
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
}

// A description takes three lines at most, and at the sizes the window gives the pane (940 × 620
// and 900 × 580) shows whole in both languages beside the widest button: at two lines the Russian
// ones were cut in the smaller window. Narrower, one that needs more ends its third line with "…"
// and shows whole in its tooltip. The row is as high as the lines its description takes.
TEST(PermissionsPane, ADescriptionShowsWholeAtTheWindowsSizesAndElseEndsWithAnEllipsis) {
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment{{{"LANGUAGE", language}}};
        for (const QSize size : {QSize(724, 511), QSize(684, 471), QSize(480, 471)}) {
            const bool windowSize = size.width() > 600;
            // The statuses of the window's pictures: "Open System Settings" sets the buttons' width.
            LoadedPane loaded({{Kind::microphone, Status::granted}, {Kind::screenRecording, Status::denied}});
            loaded.showAt(size.width(), size.height());
            int cut = 0;
            for (const Rows& row : rowsOf(loaded.pane)) {
                const QWidget* detail = row.row->findChild<QWidget*>(QStringLiteral("detail"));
                ASSERT_NE(detail, nullptr);
                const auto* text = dynamic_cast<const ElidingText*>(detail);
                ASSERT_NE(text, nullptr);
                const QStringList lines = text->displayedText().split(QLatin1Char('\n'));
                const std::string where = std::string(language) + " " + std::to_string(size.width()) + ": " +
                                          text->displayedText().toStdString();
                EXPECT_LE(lines.size(), 3) << where;
                EXPECT_EQ(detail->height(), int(lines.size()) * detail->fontMetrics().lineSpacing()) << where;
                for (const QString& line : lines)
                    EXPECT_LE(TextFit::width(detail->fontMetrics(), line), detail->width()) << where;
                if (QStringList(lines).join(QLatin1Char(' ')) == text->fullText()) {
                    EXPECT_TRUE(detail->toolTip().isEmpty()) << where;
                    continue;
                }
                ++cut;
                EXPECT_FALSE(windowSize) << where;
                EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << where;
                EXPECT_EQ(detail->toolTip(), text->fullText()) << where;
            }
            if (!windowSize && std::string_view(language) == "ru") {
                EXPECT_GT(cut, 0) << "some Russian description needs a fourth line at " << size.width();
            }
        }
    }
}

}  // namespace
}  // namespace corvane
