// Tab through every pane and settings tab of a shown window goes the way the page is drawn: down
// each column and along each line, also after a list on it has been made again.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <sstream>

#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardPane.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "dashboard/SettingsWorkingCopy.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/QtApplication.hpp"
#include "views/components/HelpTooltipIcon.hpp"
#include "views/settings/SummaryProviderSettingsView.hpp"
#include "views/settings/SummarySettingsGroup.hpp"
#include "views/window/DashboardContentArea.hpp"
#include "views/window/DashboardSidebar.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

using Kind = PermissionService::PermissionKind;
using Status = PermissionService::PermissionStatus;

std::string describe(const QWidget& widget) {
    std::ostringstream text;
    text << widget.metaObject()->className() << " \"" << widget.accessibleName().toStdString() << "\"";
    return text.str();
}

class TabOrderTest : public ::testing::Test {
  protected:
    TabOrderTest() {
        rig.settings->change([](AppSettings& settings) {
            settings.summary.enabled = true;
            auto provider = openAIProviderConfiguration();
            provider.id = "provider-openai";
            settings.summary.providers = {provider};
        });
        model = std::make_unique<test::RigViewModel>(rig);
        load();
        view = std::make_unique<DashboardView>(*model, store);
        view->resize(940, 620);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    ~TabOrderTest() override {
        view.reset();
        model->stopRefreshing();
    }
    void load() {
        bool loaded = false;
        model->refresh().then([&] { loaded = true; });
        ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
        QCoreApplication::processEvents();
    }
    // A layout that changes with the width (a grid of fields) asks its parents again: a few
    // rounds let every request reach the top before anything is measured.
    static void settle() {
        for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
    }
    void show(DashboardPane pane) {
        view->navigation().selectPane(pane);
        settle();
    }
    void show(SettingsCategory category) {
        show(DashboardPane::settings);
        view->navigation().setSelectedSettingsCategory(category);
        settle();
    }

    // The controls of the content area that Tab visits from the pane's sidebar row, in order,
    // each once, until the focus leaves the content area again.
    std::vector<QWidget*> contentTabWalk() const {
        view->sidebar()->rowFor(view->navigation().selectedPane())->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> visited;
        bool entered = false;
        for (int press = 0; press < 400; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr) break;
            const bool inside = view->contentArea()->isAncestorOf(focused);
            if (entered && !inside) break;
            entered = entered || inside;
            if (inside && std::find(visited.begin(), visited.end(), focused) == visited.end())
                visited.push_back(focused);
        }
        return visited;
    }

    // Every pair of controls Tab visits one after the other, wherever they stand in the walk, is
    // drawn in that order: the later one never above the earlier in a column they share, and
    // never before it on a line they share. Where both hold, or neither (a control beside and
    // below another, as in the next column), the pair is in order.
    void expectDrawnOrder(const std::string& where) {
        // A pane may have nothing to visit (the Status pane without meetings).
        const std::vector<QWidget*> visited = contentTabWalk();
        // Measured once, after the walk, in the content area's frame: the pane has scrolled as the
        // focus went down, but every control has moved with it.
        std::vector<QRect> places;
        for (QWidget* widget : visited)
            places.emplace_back(widget->mapTo(view->contentArea(), QPoint(0, 0)), widget->size());
        int faults = 0;
        for (std::size_t i = 0; i < visited.size() && faults < 5; ++i)
            for (std::size_t j = i + 1; j < visited.size() && faults < 5; ++j) {
                // A scroll area that takes the focus holds the others: no place to compare.
                if (visited[i]->isAncestorOf(visited[j]) || visited[j]->isAncestorOf(visited[i])) continue;
                const QRect& earlier = places[i];
                const QRect& later = places[j];
                const bool sameColumn = earlier.left() <= later.right() && later.left() <= earlier.right();
                const bool sameLine =
                    earlier.top() <= later.center().y() && later.center().y() <= earlier.bottom() &&
                    later.top() <= earlier.center().y() && earlier.center().y() <= later.bottom();
                const bool above = later.bottom() < earlier.top();
                const bool before = later.right() < earlier.left();
                if ((sameColumn && above) || (sameLine && !sameColumn && before)) {
                    ++faults;
                    ADD_FAILURE() << where << ": Tab goes from " << describe(*visited[i]) << " at ("
                                  << earlier.x() << "," << earlier.y() << ") on to " << describe(*visited[j])
                                  << " at (" << later.x() << "," << later.y() << "), drawn "
                                  << (above ? "above it" : "before it");
                }
            }
    }

    test::DashboardRig rig;
    std::shared_ptr<InAppNotificationStore> store = std::make_shared<InAppNotificationStore>();
    std::unique_ptr<DashboardViewModel> model;
    std::unique_ptr<DashboardView> view;
};

TEST_F(TabOrderTest, EveryPaneAndSettingsTabIsVisitedAsItIsDrawn) {
    for (const QSize size : {QSize(940, 620), QSize(900, 580), QSize(1400, 900)}) {
        view->resize(size);
        settle();
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height()) + " ";
        for (const DashboardPane pane : DashboardPanes::all()) {
            if (pane == DashboardPane::settings) continue;
            show(pane);
            expectDrawnOrder(at + std::string(DashboardPanes::rawValue(pane)));
        }
        for (const SettingsCategory category : DashboardPanes::allCategories()) {
            show(category);
            expectDrawnOrder(at + "settings " + DashboardPanes::title(category).toStdString());
        }
    }
}

// A help mark beside a field that takes the focus is no stop of Tab: its help is F1 in the field,
// which Tab reaches, so what is typed after a Tab from a field lands in the next control. A
// disabled field takes no focus; Tab stops over its mark in the field's place, where F1 opens the
// help as well. Escape closes
// the help with the focus back where it was. Every settings tab is walked with its sections as the
// fixture has them and with each switched the other way, so the fields of every section are met
// enabled and disabled.
TEST_F(TabOrderTest, EveryHelpIsReachedByTabAndOpensWithF1) {
    struct State {
        const char* name;
        std::function<void()> change;
    };
    const State states[] = {
        // Ollama's endpoint is never edited: disabled beside enabled fields.
        {"as saved, Ollama added",
         [&] { model->settings().addSummaryProviderConfiguration(SummaryProvider::localOllama); }},
        {"each section switched",
         [&] {
             SettingsWorkingCopy copy = model->settings().settingsCopy();
             copy.summaryEnabled = !copy.summaryEnabled;
             copy.localHTTPAPIEnabled = !copy.localHTTPAPIEnabled;
             copy.calDAVEnabled = !copy.calDAVEnabled;
             copy.calendarAutopilotEnabled = !copy.calendarAutopilotEnabled;
             WindowObserverConfig observer = windowObserverSettings(copy.automationSourceSettings.automation);
             observer.enabled = !observer.enabled;
             setWindowObserverSettings(copy.automationSourceSettings.automation, observer);
             model->settings().setSettingsCopy(copy);
         }},
    };
    int byField = 0;
    int byMark = 0;
    for (const State& state : states) {
        state.change();
        settle();
        for (const SettingsCategory category : DashboardPanes::allCategories()) {
            show(category);
            const std::string where =
                std::string(state.name) + ", settings " + DashboardPanes::title(category).toStdString();
            const std::vector<QWidget*> visited = contentTabWalk();
            for (QWidget* widget : visited) {
                EXPECT_EQ(qobject_cast<HelpTooltipIcon*>(widget), nullptr)
                    << where << ": Tab stops on a help mark";
            }
            for (HelpTooltipIcon* help : view->contentArea()->findChildren<HelpTooltipIcon*>()) {
                if (!help->isVisible()) continue;
                const std::string which = where + ", help \"" + help->text().left(40).toStdString() + "\"";
                ASSERT_NE(help->field(), nullptr) << which;
                const bool fieldTakesKeys = help->field()->isEnabled();
                EXPECT_EQ(help->keyStop() == nullptr, fieldTakesKeys) << which;
                const auto reached = std::find_if(visited.begin(), visited.end(), [&](QWidget* widget) {
                    return fieldTakesKeys ? widget == help->field() || help->field()->isAncestorOf(widget)
                                          : widget == help->keyStop();
                });
                ASSERT_NE(reached, visited.end())
                    << which << (fieldTakesKeys ? ": its field" : ": the mark of its disabled field")
                    << " is not reached by Tab";
                ++(fieldTakesKeys ? byField : byMark);
                // The stop stands where its field is in the order: Tab from the control before the
                // field lands on it, as it would on the field, and what is typed there could not
                // have reached any field.
                if (!fieldTakesKeys) {
                    QWidget* before = help->keyStop()->previousInFocusChain();
                    while (!(before->focusPolicy() & Qt::TabFocus)) before = before->previousInFocusChain();
                    EXPECT_TRUE(before == help->field() || help->field()->isAncestorOf(before))
                        << which << ": its stop comes after " << describe(*before);
                }
                QWidget* focused = *reached;
                focused->setFocus(Qt::TabFocusReason);
                QTest::keyClick(focused, Qt::Key_F1);
                EXPECT_TRUE(help->isPresented()) << which;
                ASSERT_NE(help->popover(), nullptr) << which;
                QTest::keyClick(help->popover(), Qt::Key_Escape);
                settle();
                EXPECT_FALSE(help->isPresented()) << which;
                // The offscreen platform leaves no window active after a popup; a desktop's window
                // manager gives the window back, which is what comes next here.
                if (!view->isActiveWindow()) {
                    view->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
                }
                EXPECT_EQ(QApplication::focusWidget(), focused) << which;
            }
            expectDrawnOrder(where);
        }
    }
    EXPECT_GT(byField, 10);
    EXPECT_GT(byMark, 10);
}

// The lists made again while the page is shown: the summary providers (one added, another
// selected, whose fields replace the first's) and the permission rows (a status changed).
TEST_F(TabOrderTest, AListMadeAgainIsVisitedWhereItIsDrawn) {
    show(SettingsCategory::summary);
    model->settings().addSummaryProviderConfiguration(SummaryProvider::localOllama);
    settle();
    expectDrawnOrder("summary, a provider added");
    const auto& entries = model->settings().settingsCopy().summaryProviderEntries;
    ASSERT_EQ(entries.size(), 2u);
    model->settings().selectSummaryProviderConfiguration(entries.front().id);
    settle();
    expectDrawnOrder("summary, the first provider selected again");

    show(DashboardPane::permissions);
    rig.permissions->set(Kind::microphone, Status::denied);
    model->refreshPermissions();
    ASSERT_TRUE(
        test::waitUntil([&] { return model->permissions().rows().front().rawStatus == Status::denied; }));
    settle();
    expectDrawnOrder("permissions, a row changed");
}

// From the last field of the provider's settings Tab goes to its Check, drawn just below, and
// not past it to Save; the list's own buttons come with the list, before the fields.
TEST_F(TabOrderTest, FromTheProvidersLastFieldTabGoesToItsCheck) {
    show(SettingsCategory::summary);
    const std::vector<QWidget*> visited = contentTabWalk();
    const auto check = std::find_if(visited.begin(), visited.end(), [](const QWidget* widget) {
        return widget->accessibleName() == "Check";
    });
    ASSERT_NE(check, visited.end());
    ASSERT_NE(check, visited.begin());
    const QWidget* field = *(check - 1);
    bool ofTheProvider = false;
    for (const QWidget* at = field; at != nullptr; at = at->parentWidget())
        ofTheProvider = ofTheProvider || dynamic_cast<const SummaryProviderSettingsView*>(at) != nullptr;
    EXPECT_TRUE(ofTheProvider) << describe(*field);
    const auto add = std::find_if(visited.begin(), visited.end(), [](const QWidget* widget) {
        return widget->accessibleName() == "Add provider";
    });
    EXPECT_LT(add, check);
}

// A provider added by mouse puts the focus into its fields, to be filled in (the add button takes
// no focus from a click, and the focus would stay on nothing drawn); from the keyboard it stays on
// the add button. Fields taken away while they hold the focus hand it to the fields shown next.
TEST_F(TabOrderTest, TheFocusGoesToTheProviderFieldsShownNext) {
    show(SettingsCategory::summary);
    const auto fields = [&] { return view->findChild<SummarySettingsGroup*>()->providerView(); };
    // A click into the first text field (a choice box would open its list).
    const auto clickFirstField = [&] {
        for (QWidget* widget : fields()->findChildren<QWidget*>()) {
            const bool typed = qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget);
            if (typed && widget->isVisible() && widget->isEnabled()) {
                QTest::mouseClick(widget, Qt::LeftButton);
                ASSERT_TRUE(widget->hasFocus()) << describe(*widget);
                return;
            }
        }
        FAIL() << "no text field";
    };
    const auto addButton = [&]() -> QToolButton* {
        for (auto* button : view->findChildren<QToolButton*>())
            if (button->accessibleName() == "Add provider" && button->isVisible()) return button;
        return nullptr;
    };
    // Opens the add menu by `open` and chooses `kind` in it while it is open.
    const auto choose = [&](const char* kind, const std::function<void(QToolButton&)>& open) {
        QToolButton* add = addButton();
        ASSERT_NE(add, nullptr);
        QAction* choice = nullptr;
        for (QAction* action : add->menu()->actions())
            if (action->data().toString() == kind) choice = action;
        ASSERT_NE(choice, nullptr) << kind;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            menu->setActiveAction(choice);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        open(*add);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    };
    const auto expectFocusInNewFields = [&](const QWidget* old, const std::string& after) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << after;
        EXPECT_TRUE(focused->isVisible()) << after << ": " << describe(*focused);
        EXPECT_NE(fields(), old) << after;
        EXPECT_TRUE(fields()->isAncestorOf(focused)) << after << ": " << describe(*focused);
        EXPECT_EQ(qobject_cast<HelpTooltipIcon*>(focused), nullptr) << after << ": a help mark, not a field";
    };

    for (const char* kind : {"local_ollama", "openai_compatible"}) {
        clickFirstField();
        const QWidget* old = fields();
        choose(kind, [](QToolButton& add) { QTest::mouseClick(&add, Qt::LeftButton); });
        expectFocusInNewFields(old, std::string("added by mouse ") + kind);
    }

    addButton()->setFocus(Qt::TabFocusReason);
    choose("cli", [](QToolButton& add) { QTest::keyClick(&add, Qt::Key_Space); });
    EXPECT_EQ(QApplication::focusWidget(), addButton());

    clickFirstField();
    const QWidget* old = fields();
    model->settings().selectSummaryProviderConfiguration(
        model->settings().settingsCopy().summaryProviderEntries.front().id);
    settle();
    expectFocusInNewFields(old, "the first selected while a field was being typed in");
}

}  // namespace
}  // namespace corvane
