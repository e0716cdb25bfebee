// The Settings pane and its tabs over a settings page model with fixed state.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "app/QtTranslations.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/FakeSettingsPageModel.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/WidgetOverflows.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/ElidingText.hpp"
#include "views/components/FormatStepper.hpp"
#include "views/components/LinkButton.hpp"
#include "views/components/SettingsActionButton.hpp"
#include "views/components/SettingsReadOnlyField.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/settings/AppSettingsGroup.hpp"
#include "views/settings/AutomationSettingsGroup.hpp"
#include "views/settings/CalDAVSettingsView.hpp"
#include "views/settings/LocalHTTPAPISettingsView.hpp"
#include "views/settings/OllamaSettingsView.hpp"
#include "views/settings/OpenAICompatibleSettingsView.hpp"
#include "views/settings/SettingsCategoryTabs.hpp"
#include "views/settings/SettingsPane.hpp"
#include "views/settings/SettingsSaveFooter.hpp"
#include "views/settings/SettingsViewRegistry.hpp"
#include "views/settings/SettingsWidgets.hpp"
#include "views/settings/SummarySettingsGroup.hpp"
#include "views/settings/TranscriptionSettingsGroup.hpp"
#include "views/settings/WindowObserverSettingsView.hpp"
#include "views/window/DashboardContentArea.hpp"

// Drives the settings widgets over a fake page model and checks what the user sees and what
// reaches the model. A test sets the model's fields and calls publish, and the widgets follow.
// Clicks and keys go back as writes into model.copy or as "Requested" signals, which a QSignalSpy
// counts or a connected lambda answers. Layout tests show the widgets and run the event loop
// before measuring. Language tests set LANGUAGE and then raise gettext's counter, declared here,
// so that gettext drops the translations it has cached.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Takes the configuration by value and changes the id of its own copy, so one call to a default
// factory gives an entry the tests can tell by a short id such as "a".
SummaryProviderConfiguration entry(std::string id, SummaryProviderConfiguration base) {
    base.id = std::move(id);
    return base;
}

// GoogleTest builds a new fixture for each test, so changes to the model do not leak into the next
// one. The widgets are locals of the test body and are gone before the model they refer to.
class SettingsPaneTest : public ::testing::Test {
  protected:
    test::FakeSettingsPageModel model;
    SettingsViewRegistry views = SettingsViewRegistry::standard();
};

TEST_F(SettingsPaneTest, EachTabShowsOneGroupAboveTheOneFooter) {
    DashboardNavigation navigation(std::make_shared<InAppNotificationStore>(), DashboardPane::settings);
    SettingsPane pane(navigation, model, views);
    pane.resize(760, 900);
    pane.show();
    EXPECT_EQ(pane.tabs()->separatorCount(), 4);
    for (const auto category : DashboardPanes::allCategories()) {
        pane.tabs()->tab(category)->click();
        EXPECT_EQ(navigation.selectedSettingsCategory(), category);
        EXPECT_TRUE(pane.tabs()->tab(category)->property("selected").toBool());
        // Compares all the groups with the clicked tab, not just the new one, so a group left
        // visible from the tab before is caught.
        for (const auto other : DashboardPanes::allCategories())
            EXPECT_EQ(pane.group(other)->isVisible(), other == category);
        EXPECT_TRUE(pane.tabs()->isVisible());
        EXPECT_TRUE(pane.saveFooter()->isVisible());
    }
    // The calendar group is the CalDAV page itself, not a container around it, or the cast would
    // give null.
    EXPECT_NE(qobject_cast<CalDAVSettingsView*>(pane.group(SettingsCategory::calendar)), nullptr);
}

// The pane in a scroll area shorter than its tabs, shown, as the window holds it.
struct ScrolledPane {
    // Declared before the scroll area, so it is destroyed after it. The pane holds on to the
    // navigation and has to go first.
    DashboardNavigation navigation{std::make_shared<InAppNotificationStore>(), DashboardPane::settings};
    QScrollArea scroll;
    SettingsPane* pane;
    ScrolledPane(SettingsPageModel& model, const SettingsViewRegistry& views)
        : pane(new SettingsPane(navigation, model, views)) {
        // The area fits the pane to its width but not below the pane's minimum height. At 300
        // pixels high, that leaves something to scroll.
        scroll.setWidgetResizable(true);
        // From here the scroll area owns the pane, so the raw pointer is for access and must not
        // be deleted.
        scroll.setWidget(pane);
        scroll.resize(760, 300);
        scroll.show();
        // Lets the layout settle, since the tests read the scroll bar's range straight after
        // construction.
        QCoreApplication::processEvents();
    }
};

TEST_F(SettingsPaneTest, AnotherTabOpensAtItsTopWithTheTabStripInView) {
    ScrolledPane shown(model, views);
    QScrollArea& scroll = shown.scroll;
    SettingsPane* pane = shown.pane;
    // Without a range the value would be 0 from the start, and the check after the click would
    // pass without any scrolling back.
    ASSERT_GT(scroll.verticalScrollBar()->maximum(), 0);
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    pane->tabs()->tab(SettingsCategory::app)->click();
    EXPECT_EQ(scroll.verticalScrollBar()->value(), 0);
}

// A line the user did not ask for (a settings file restored outside) comes into view even where
// the tab is taller than the window; one already in view moves nothing.
TEST_F(SettingsPaneTest, ANewStatusLineIsScrolledIntoView) {
    ScrolledPane shown(model, views);
    QScrollArea& scroll = shown.scroll;
    SettingsPane* pane = shown.pane;
    const auto inView = [&](const QWidget& widget) {
        const QRect area(widget.mapTo(scroll.viewport(), QPoint(0, 0)), widget.size());
        return scroll.viewport()->rect().contains(area);
    };
    QLabel* message = pane->saveFooter()->message();
    model.status = StatusLine::info("The settings file changed outside the dashboard.");
    model.publish();
    // Handling one event can post others: the new line first changes the layout, and its final
    // place is known after that. Several rounds let such a chain run out before anything is
    // measured.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    ASSERT_TRUE(message->isVisible());
    EXPECT_TRUE(inView(*message));

    const int scrolled = scroll.verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    // Moves back to the top as a user might, then publishes with the status unchanged. Publishing
    // happens for other changes too, so a scroll on each one would keep pulling the user down to
    // the footer.
    scroll.verticalScrollBar()->setValue(0);
    model.publish();
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(scroll.verticalScrollBar()->value(), 0) << "the same line again is not new";
}

// The user is typing in a field near the tab's top when a restored file's line arrives: the field
// stays in view, or the next keys would land in text the user cannot see.
TEST_F(SettingsPaneTest, ANewStatusLineLeavesTheFieldBeingTypedInInView) {
    // An enabled summary with a selected provider gives the pane an editable page for the search
    // below.
    model.copy.summaryEnabled = true;
    model.copy.summaryProviderEntries = {entry("a", openAIProviderConfiguration())};
    model.providers.selectedID = "a";
    ScrolledPane shown(model, views);
    QScrollArea& scroll = shown.scroll;
    const auto inView = [&](const QWidget& widget) {
        const QRect area(widget.mapTo(scroll.viewport(), QPoint(0, 0)), widget.size());
        return scroll.viewport()->rect().contains(area);
    };
    // Finds the topmost line edit that accepts keys, comparing positions in the pane's own
    // coordinates because the fields have different parents. Hidden, disabled and read-only fields
    // are passed over. The topmost is the farthest from the footer, which makes it the hardest to
    // keep in view.
    QLineEdit* typedIn = nullptr;
    for (QLineEdit* each : shown.pane->findChildren<QLineEdit*>())
        if (each->isVisible() && each->isEnabled() && !each->isReadOnly() &&
            (!typedIn || each->mapTo(shown.pane, QPoint()).y() < typedIn->mapTo(shown.pane, QPoint()).y()))
            typedIn = each;
    ASSERT_NE(typedIn, nullptr);
    scroll.activateWindow();
    // The application has a focus widget only while one of its windows is active, so setting the
    // focus has to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scroll));
    typedIn->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(inView(*typedIn));
    QLabel* message = shown.pane->saveFooter()->message();
    // A condition of the test: if the field and the footer's line both fitted in the viewport,
    // nothing would have to scroll and the result would prove nothing.
    ASSERT_FALSE(inView(*message)) << "the window is too tall to show the fault";

    model.status = StatusLine::info("The settings file changed outside the dashboard.");
    model.publish();
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), typedIn);
    // Unlike the test before, this one does not ask for the message to be in view. Where both
    // cannot fit, the field with the focus wins.
    EXPECT_TRUE(inView(*typedIn));
}

TEST_F(SettingsPaneTest, TheCalendarTabFindsTheCalDAVPageWhereverItStands) {
    // CalDAV stands second on purpose: the page is looked up by the source's id, not taken from
    // the first place.
    model.registryIDs = {AutomationSourceID::windowObserver, AutomationSourceID::calDAV};
    // The group is made without a parent, so the caller owns it and the smart pointer deletes it.
    std::unique_ptr<QWidget> found(SettingsPane::calendarAutopilotSettingsGroup(model, views));
    EXPECT_NE(qobject_cast<CalDAVSettingsView*>(found.get()), nullptr);
    model.registryIDs = {AutomationSourceID::windowObserver};
    EXPECT_EQ(SettingsPane::calendarAutopilotSettingsGroup(model, views), nullptr);
    model.registryIDs = {AutomationSourceID::calDAV};
    // The source is registered this time, but an empty view registry knows no page for it. That
    // gives null as well, so callers have to handle null for either reason.
    EXPECT_EQ(SettingsPane::calendarAutopilotSettingsGroup(model, SettingsViewRegistry()), nullptr);
}

TEST_F(SettingsPaneTest, TheFooterOffersSavingOnlyWithUnsavedChanges) {
    SettingsSaveFooter footer(model);
    footer.show();
    // The status line does not depend on unsaved changes: the message shows while the button stays
    // hidden.
    model.status = StatusLine::info("Saved.");
    model.publish();
    EXPECT_TRUE(footer.message()->isVisible());
    EXPECT_FALSE(footer.saveButton()->isVisible());
    // Two separate flags: unsaved decides whether the button is seen, canSave whether it can be
    // pressed. Changes that cannot be saved yet still show the button, greyed.
    model.unsaved = true;
    model.canSave = false;
    model.publish();
    EXPECT_TRUE(footer.saveButton()->isVisible());
    EXPECT_FALSE(footer.saveButton()->isEnabled());
    model.canSave = true;
    model.publish();
    // The spy listens on the model, because the footer does not save anything itself. It passes
    // the click on as a request.
    QSignalSpy save(&model, &SettingsPageModel::saveSettingsRequested);
    footer.saveButton()->click();
    EXPECT_EQ(save.count(), 1);
}

// Starts from an enabled summary with two providers, "a" and "b", and no selection set. SetUp runs
// before the test body, so a test can still replace any of this, as long as it does so before
// building its group or publishes afterwards.
class SummarySettingsGroupTest : public SettingsPaneTest {
  protected:
    void SetUp() override {
        model.copy.summaryEnabled = true;
        model.copy.summaryProviderEntries = {entry("a", openAIProviderConfiguration()),
                                             entry("b", cliProviderConfiguration())};
    }
};

TEST_F(SummarySettingsGroupTest, TheSwitchDimsTheProviderBlockButStaysUsable) {
    model.copy.summaryEnabled = false;
    SummarySettingsGroup group(model, views);
    group.show();
    EXPECT_FALSE(group.providerBlock()->isEnabled());
    // Disabling the block stops input and the opacity shows it. They are separate properties, so
    // both are checked.
    EXPECT_DOUBLE_EQ(SettingsWidgets::opacity(*group.providerBlock()), 0.42);
    EXPECT_EQ(group.summarySwitch()->statusLabel()->text(), "Disabled");
    // The test does not publish here: the click alone has to reach the copy and bring the block
    // and the status text back. It also shows that the switch sits outside the block it disables.
    group.summarySwitch()->toggle()->click();
    EXPECT_TRUE(model.copy.summaryEnabled);
    EXPECT_TRUE(group.providerBlock()->isEnabled());
    EXPECT_EQ(group.summarySwitch()->statusLabel()->text(), "Enabled");

    // The speaker context is typed key by key, so the copy has to follow the field without a
    // separate confirmation.
    QTest::keyClicks(group.speakerContextField(), "Anna is the host");
    EXPECT_EQ(model.copy.summarySpeakerContext, "Anna is the host");
}

// Switched off, the block is drawn at 0.42 over the card: the selected row's orange is faded.
TEST_F(SummarySettingsGroupTest, TheSwitchedOffBlockIsDrawnFaded) {
    model.copy.summaryEnabled = false;
    model.providers.selectedID = "a";
    SummarySettingsGroup group(model, views);
    group.resize(720, 700);
    group.show();
    QCoreApplication::processEvents();
    // The highlighted row is found by its "selected" property. Hidden buttons are left out, since
    // they have no pixels in the picture.
    QPushButton* selected = nullptr;
    for (auto* button : group.providerBlock()->findChildren<QPushButton*>())
        if (button->property("selected").toBool() && button->isVisible()) selected = button;
    ASSERT_NE(selected, nullptr);
    const QImage image = group.grab().toImage();
    // Samples 3 pixels in from the left edge at half height, where the row shows its fill rather
    // than its title. The point is mapped into the group because the picture was taken of the
    // group.
    const QColor seen = image.pixelColor(selected->mapTo(&group, QPoint(3, selected->height() / 2)));
    const QColor accent = CVDesign::accent();
    const QColor card = CVDesign::cardBackground();
    // Works out one channel of a two-layer blend. The card is first laid over a base of 251 by its
    // own alpha, then the accent goes on top at 0.42. With an accent of 200 and an opaque card of
    // 100 the result is 0.42 * 200 + 0.58 * 100 = 142.
    const auto expected = [&](double accentPart, double cardPart) {
        return 0.42 * accentPart + 0.58 * (cardPart * card.alphaF() + (1 - card.alphaF()) * 251);
    };
    // A tolerance of 10 per channel absorbs the rounding of the blend and is small beside the
    // difference between faded and full accent.
    EXPECT_NEAR(seen.red(), expected(accent.red(), card.red()), 10);
    EXPECT_NEAR(seen.green(), expected(accent.green(), card.green()), 10);
    EXPECT_NEAR(seen.blue(), expected(accent.blue(), card.blue()), 10);
    group.summarySwitch()->toggle()->click();
    QCoreApplication::processEvents();
    const QImage bright = group.grab().toImage();
    // Switched on, no blending is left, so the colour must match exactly. rgb() leaves the alpha
    // out of the comparison.
    EXPECT_EQ(bright.pixelColor(selected->mapTo(&group, QPoint(3, selected->height() / 2))).rgb(),
              accent.rgb());
}

// Three providers, the last selected: the list shows every row whole, each with its checkbox and
// both arrows inside the row, in English and in Russian, and the arrows move the providers.
TEST_F(SummarySettingsGroupTest, EveryProviderRowShowsWholeWithItsControlsInBothLanguages) {
    model.copy.summaryProviderEntries.push_back(entry("c", ollamaProviderConfiguration()));
    model.providers.selectedID = "c";
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment;
        environment.set("LANGUAGE", language);
        // The counter goes up after LANGUAGE is set and before the group is built, because the
        // widgets look their texts up while they are made. In another order they could get the
        // previous language's cached texts.
        ++_nl_msg_cat_cntr;
        SummarySettingsGroup group(model, views);
        group.resize(684, 700);
        group.show();
        QCoreApplication::processEvents();
        QScrollArea* list = group.providerList();
        ASSERT_EQ(group.providerRows().size(), 3u) << language;
        // A scroll range of 0 means that the whole content fits.
        EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << language << ": every row in view";
        for (const auto& row : group.providerRows()) {
            // The button's parent is the row's own line widget. The list is checked against that
            // line, and the controls are then checked against it in turn.
            QWidget* line = row.select->parentWidget();
            const QRect inList(line->mapTo(list->viewport(), QPoint()), line->size());
            EXPECT_TRUE(list->viewport()->rect().contains(inList)) << language << " " << row.id;
            // Naming the element type lets pointers to different widget classes stand in one list.
            for (QWidget* control : std::initializer_list<QWidget*>{row.enabled, row.up, row.down}) {
                const QRect shown(control->mapTo(line, QPoint()), control->size());
                EXPECT_TRUE(line->rect().contains(shown)) << language << " " << row.id;
            }
            // Lying inside the row is not enough, since a checkbox squeezed to a few pixels would
            // pass that. It must also have the width it asks for.
            EXPECT_GE(row.enabled->width(), row.enabled->sizeHint().width()) << language << " " << row.id;
            EXPECT_EQ(row.up->width(), 14) << language << " " << row.id;
            // The kind's whole name ("Совместимый с OpenAI" ended in "О…"), on two lines where needed.
            const auto* title = dynamic_cast<const ElidingText*>(row.select);
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->displayedText().toStdString(), title->fullText().toStdString())
                << language << " " << row.id;
        }
        // Made anew for each language, so the count starts at 0 and one click gives exactly 1.
        QSignalSpy move(&model, &SettingsPageModel::moveSummaryProviderRequested);
        group.providerRows()[2].up->click();
        ASSERT_EQ(move.count(), 1) << language;
        EXPECT_EQ(move.at(0).at(1).toInt(), -1);
    }
    // The environment object of the last pass is gone by now. Raising the counter again drops the
    // Russian texts, or later tests could still be given them.
    ++_nl_msg_cat_cntr;
}

TEST_F(SummarySettingsGroupTest, RowsSelectMoveAndRemove) {
    SummarySettingsGroup group(model, views);
    group.show();
    ASSERT_EQ(group.providerRows().size(), 2u);
    // No selection: the first entry is shown, no row is highlighted.
    EXPECT_EQ(group.detailsTitle()->text(), "OpenAI-compatible");
    // With no selection the details fall back to the first entry, but the rows must not pretend
    // that it was chosen.
    for (const auto& row : group.providerRows()) EXPECT_FALSE(row.select->property("selected").toBool());
    EXPECT_NE(qobject_cast<OpenAICompatibleSettingsView*>(group.providerView()), nullptr);

    QSignalSpy select(&model, &SettingsPageModel::selectSummaryProviderRequested);
    QSignalSpy move(&model, &SettingsPageModel::moveSummaryProviderRequested);
    QSignalSpy remove(&model, &SettingsPageModel::removeSummaryProviderRequested);
    group.providerRows()[1].select->click();
    ASSERT_EQ(select.count(), 1);
    // In a spy the first index is the call and the second the argument. The argument is the id of
    // the row, which stays right when rows change places.
    EXPECT_EQ(select.at(0).at(0).value<std::string>(), "b");
    group.providerRows()[0].down->click();
    group.providerRows()[1].up->click();
    ASSERT_EQ(move.count(), 2);
    // The direction is relative: +1 is one place down, -1 one place up. The model receives it with
    // the id and does the moving.
    EXPECT_EQ(move.at(0).at(1).toInt(), 1);
    EXPECT_EQ(move.at(1).at(1).toInt(), -1);
    EXPECT_TRUE(group.removeButton()->isEnabled());
    group.removeButton()->click();
    ASSERT_EQ(remove.count(), 1);
    EXPECT_EQ(remove.at(0).at(0).value<std::string>(), "a");  // the entry shown

    model.providers.selectedID = "b";
    // The click above only asked for a selection and this model leaves that unanswered, so the
    // test sets it and publishes. The rows are fetched again afterwards, because publishing may
    // have replaced them.
    model.publish();
    EXPECT_TRUE(group.providerRows()[1].select->property("selected").toBool());
    EXPECT_EQ(group.detailsTitle()->text(), "CLI");
    // Row 0 is not the selected one. Its checkbox must change the entry of its own row and leave
    // the entry shown in the details alone.
    group.providerRows()[0].enabled->click();
    EXPECT_FALSE(model.copy.summaryProviderEntries[0].enabled);
    EXPECT_TRUE(model.copy.summaryProviderEntries[1].enabled);

    // With one provider left the remove button goes off, so the list cannot be emptied through it.
    model.copy.summaryProviderEntries.pop_back();
    model.publish();
    EXPECT_FALSE(group.removeButton()->isEnabled());
}

// The provider list in a shown window, driven by the mouse through a model that answers as the
// dashboard's does: after each add, select, remove and reorder every row shows whole inside the
// list and a click at its middle lands on it. The list once kept the height it measured while the
// new rows were still hidden, and showed no row at all until the dashboard was opened again.
TEST_F(SummarySettingsGroupTest, EveryRowStaysVisibleAndClickableAfterEachChangeInAShownWindow) {
    model.copy.summaryProviderEntries = {entry("a", openAIProviderConfiguration())};
    int added = 0;
    // The lambdas from here on play the dashboard: they change the copy or the selection, then
    // publish. With the model as context, the connections end with it.
    QObject::connect(&model, &SettingsPageModel::addSummaryProviderRequested, &model,
                     [&](SummaryProvider provider) {
                         SummaryProviderConfiguration next = provider == SummaryProvider::commandLine
                                                                 ? cliProviderConfiguration()
                                                                 : ollamaProviderConfiguration();
                         // The counter makes the ids predictable: the first provider added is
                         // "new1", the second "new2". The new one is also selected, so the details
                         // move to it.
                         next.id = "new" + std::to_string(++added);
                         model.copy.summaryProviderEntries.push_back(next);
                         model.providers.selectedID = next.id;
                         model.publish();
                     });
    QObject::connect(&model, &SettingsPageModel::selectSummaryProviderRequested, &model,
                     [&](const std::string& id) {
                         model.providers.selectedID = id;
                         model.publish();
                     });
    QObject::connect(
        &model, &SettingsPageModel::removeSummaryProviderRequested, &model, [&](const std::string& id) {
            std::erase_if(model.copy.summaryProviderEntries, [&](const auto& each) { return each.id == id; });
            // The removed id must not stay selected. With no selection the details show the first
            // entry that is left.
            model.providers.selectedID.reset();
            model.publish();
        });
    QObject::connect(&model, &SettingsPageModel::moveSummaryProviderRequested, &model,
                     [&](const std::string& id, int direction) {
                         auto& entries = model.copy.summaryProviderEntries;
                         // The index is unsigned, so adding -1 to 0 wraps to the largest value,
                         // which fails the size comparison: moving the first row up does nothing.
                         // For index 2 and -1 the sum is 1, and the two entries swap. The last row
                         // moving down fails the same comparison.
                         for (std::size_t i = 0; i < entries.size(); ++i)
                             if (entries[i].id == id && i + direction < entries.size()) {
                                 std::swap(entries[i], entries[i + direction]);
                                 break;
                             }
                         model.publish();
                     });

    SummarySettingsGroup group(model, views);
    group.resize(720, 700);
    group.show();
    // Positions and mouse clicks mean something only once the window is really on screen, so the
    // test waits for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    QCoreApplication::processEvents();

    // Every row is shown, whole inside the list's viewport, and the widget under its middle is its
    // select button; the rows follow the model's order.
    const auto expectRowsShown = [&](const std::string& step) {
        // The step before has published, and the new rows get their final sizes when the posted
        // layout events run.
        QCoreApplication::processEvents();
        const auto& entries = model.copy.summaryProviderEntries;
        // A failed ASSERT leaves this lambda, not the test. It still keeps the loop below from
        // indexing past the rows.
        ASSERT_EQ(group.providerRows().size(), entries.size()) << step;
        QWidget* viewport = group.providerList()->viewport();
        // A floor for the list's height. A collapsed list is reported here directly, before the
        // rows are measured one by one.
        EXPECT_GE(viewport->height(), 30) << step;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& row = group.providerRows()[i];
            EXPECT_EQ(row.id, entries[i].id) << step;
            ASSERT_TRUE(row.select->isVisible()) << step << " " << row.id;
            const QRect shown(row.select->mapTo(viewport, QPoint()), row.select->size());
            EXPECT_TRUE(viewport->rect().contains(shown)) << step << " " << row.id;
            const QPoint middle = row.select->mapTo(&group, row.select->rect().center());
            // childAt returns the visible widget on top at that point, so a row that is covered or
            // cut off by the viewport gives a different widget.
            EXPECT_EQ(group.childAt(middle), row.select) << step << " " << row.id;
        }
    };
    const auto clickRow = [&](std::size_t index) {
        QPushButton* select = group.providerRows().at(index).select;
        // Clicks whatever lies under the row's middle, as a mouse would. Sending the click to the
        // button directly would work even for a row nobody can reach.
        QWidget* target = group.childAt(select->mapTo(&group, select->rect().center()));
        ASSERT_EQ(target, select);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    };
    expectRowsShown("one provider");

    // "+" and a kind from its menu.
    const auto addKind = [&](SummaryProvider kind) {
        // The action is found by the kind in its data, so neither the order of the menu nor the
        // language of its labels matters.
        QAction* chosen = nullptr;
        for (QAction* action : group.addMenuButton()->menu()->actions())
            if (action->data().toString() == QString::fromStdString(std::string(toString(kind))))
                chosen = action;
        ASSERT_NE(chosen, nullptr);
        chosen->trigger();  // the menu is made anew, this action with it
    };
    addKind(SummaryProvider::commandLine);
    expectRowsShown("added the CLI");
    EXPECT_EQ(group.detailsTitle()->text(), "CLI");
    addKind(SummaryProvider::localOllama);
    expectRowsShown("added Ollama");

    clickRow(0);
    expectRowsShown("selected the first");
    EXPECT_EQ(model.providers.selectedID, std::optional<std::string>("a"));
    EXPECT_EQ(group.detailsTitle()->text(), "OpenAI-compatible");
    clickRow(2);
    expectRowsShown("selected the last");
    EXPECT_EQ(model.providers.selectedID, std::optional<std::string>("new2"));

    // The order so far is a, new1, new2. Moving the last up gives a, new2, new1, and moving the
    // first down after that gives new2, a, new1.
    QTest::mouseClick(group.providerRows()[2].up, Qt::LeftButton);
    expectRowsShown("moved the last up");
    EXPECT_EQ(model.copy.summaryProviderEntries[1].id, "new2");
    QTest::mouseClick(group.providerRows()[0].down, Qt::LeftButton);
    expectRowsShown("moved the first down");
    EXPECT_EQ(model.copy.summaryProviderEntries[0].id, "new2");

    // "−" removes the provider the details show, which is a row the user sees.
    clickRow(1);
    // Takes the id as a string of its own before the click, since the entry it comes from is
    // erased. Row 1 holds "a" by now, so new2 and new1 should remain.
    const std::string shown = group.selectedConfiguration()->id;
    QTest::mouseClick(group.removeButton(), Qt::LeftButton);
    expectRowsShown("removed the selected");
    EXPECT_EQ(model.copy.summaryProviderEntries.size(), 2u);
    for (const auto& each : model.copy.summaryProviderEntries) EXPECT_NE(each.id, shown);

    // The rows come through switching away and back too.
    group.hide();
    // Hiding and showing sends the widgets through their show events again without any change in
    // the model, so the list has to keep its height by itself.
    group.show();
    expectRowsShown("shown again");
}

// The Local Ollama page in the content area the window leaves at its two sizes, in both
// languages: nothing runs past its parent (the endpoint row, Refresh, the status line, the prompt
// and Save ran past the pane's right edge at the smallest size, with no scroll bar).
TEST_F(SummarySettingsGroupTest, TheOllamaPageFitsItsColumnAtTheWindowsSizesInBothLanguages) {
    auto ollama = ollamaProviderConfiguration();
    // The two providers from SetUp stay in the list, so the page is measured below a list of three
    // rows.
    ollama.id = "o";
    model.copy.summaryProviderEntries.push_back(ollama);
    model.providers.selectedID = "o";
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment{{{"LANGUAGE", language}}};
        ++_nl_msg_cat_cntr;
        for (const QSize size : {QSize(740, 547), QSize(700, 507)}) {
            // Declared before the content area, so it outlives the area and the settings pane
            // inside it, which refers to it.
            DashboardNavigation navigation(std::make_shared<InAppNotificationStore>(),
                                           DashboardPane::settings, SettingsCategory::summary);
            DashboardContentArea area;
            area.setPaneView(DashboardPane::settings, new SettingsPane(navigation, model, views));
            area.showPane(DashboardPane::settings);
            area.resize(size);
            area.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
            // Wrapped texts get their height after their width is known, which may take more than
            // one pass of the layout.
            for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
            // Returns a description for each widget that runs past its parent. An empty list is a
            // pass, and the texts go into the failure message.
            const QStringList overflows = test::widgetOverflows(area);
            EXPECT_TRUE(overflows.isEmpty())
                << language << " " << size.width() << ": " << overflows.join(QLatin1Char('\n')).toStdString();
            auto* page = area.findChild<OllamaSettingsView*>();
            // An empty list of overflows would also come from a pane that never built this page,
            // so its presence and visibility are checked too.
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->isVisible());
        }
    }
    ++_nl_msg_cat_cntr;
}

// Every drop-down of every tab shows each of its choices whole, in both languages at the window's
// sizes: in Russian the speakers' mode, the autopilot's filter and the window observer's action
// and windows ended in an ellipsis.
TEST_F(SettingsPaneTest, EveryChoiceShowsWholeInBothLanguages) {
    // Both sources are registered, so that the drop-downs of both their pages exist and get
    // measured.
    model.registryIDs = {AutomationSourceID::windowObserver, AutomationSourceID::calDAV};
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment{{{"LANGUAGE", language}}};
        ++_nl_msg_cat_cntr;
        for (const QSize size : {QSize(740, 547), QSize(700, 507)}) {
            DashboardNavigation navigation(std::make_shared<InAppNotificationStore>(),
                                           DashboardPane::settings);
            DashboardContentArea area;
            area.setPaneView(DashboardPane::settings, new SettingsPane(navigation, model, views));
            area.showPane(DashboardPane::settings);
            area.resize(size);
            area.show();
            for (const auto category : DashboardPanes::allCategories()) {
                // The tab is changed through the navigation rather than by a click, which shows
                // that the pane follows the navigation as well.
                navigation.setSelectedSettingsCategory(category);
                for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
                for (ChoicePicker* picker : area.findChildren<ChoicePicker*>()) {
                    // The search also returns pickers from tabs that are not shown. Those have no
                    // settled width here, so the loop skips them.
                    if (!picker->isVisible()) continue;
                    for (int index = 0; index < picker->count(); ++index) {
                        picker->setCurrentIndex(index);
                        // shownText is what fits on the picker, currentText the whole choice. They
                        // differ as soon as something is cut, and going through all the indexes
                        // tests the longest choice too.
                        EXPECT_EQ(picker->shownText().toStdString(), picker->currentText().toStdString())
                            << language << " " << size.width() << " "
                            << picker->accessibleName().toStdString();
                    }
                }
            }
        }
    }
    // The last environment object is gone, so the counter goes up again to drop the texts cached
    // for Russian.
    ++_nl_msg_cat_cntr;
}

TEST_F(SummarySettingsGroupTest, TheAddMenuListsEveryKindAndAnEmptyListSaysSo) {
    // A kind that cannot be added stays in the menu but is disabled, so the number and order of
    // the actions do not change.
    model.notAddable = {SummaryProvider::localOllama};
    model.copy.summaryProviderEntries.clear();
    SummarySettingsGroup group(model, views);
    group.show();
    EXPECT_TRUE(group.emptyText()->isVisible());
    EXPECT_FALSE(group.removeButton()->isEnabled());
    const auto actions = group.addMenuButton()->menu()->actions();
    // Stops the test here if the count differs, because the lines below take the actions by index.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "OpenAI-compatible");
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    QSignalSpy add(&model, &SettingsPageModel::addSummaryProviderRequested);
    actions[2]->trigger();
    ASSERT_EQ(add.count(), 1);
    EXPECT_EQ(add.at(0).at(0).value<SummaryProvider>(), SummaryProvider::commandLine);
}

TEST_F(SummarySettingsGroupTest, TheEmbeddedViewWritesIntoTheListAndTheKeysMap) {
    SummarySettingsGroup group(model, views);
    group.show();
    auto* view = qobject_cast<OpenAICompatibleSettingsView*>(group.providerView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->apiKeyField()->text(), "");
    view->modelField()->setFocus();
    // The trailing space must survive. If the text were trimmed on each key, the space inside a
    // longer name would vanish before the next letter could be typed.
    QTest::keyClicks(view->modelField(), "gpt ");
    EXPECT_EQ(openAIModel(model.copy.summaryProviderEntries[0]), "gpt ");
    QTest::keyClicks(view->apiKeyField(), "k");
    view->apiKeyField()->setFocus();
    // Typing a key and deleting it leaves an empty entry in the map, not a missing one. That keeps
    // "the user cleared this key" apart from "this key was never touched".
    QTest::keyClick(view->apiKeyField(), Qt::Key_Backspace);
    ASSERT_TRUE(model.copy.summaryProviderAPIKeys.contains("a"));
    EXPECT_EQ(model.copy.summaryProviderAPIKeys.at("a"), "");
    // The same pointer means that the view was not rebuilt. A rebuild while typing would lose the
    // focus and the cursor.
    EXPECT_EQ(group.providerView(), view);  // edits keep the view in place
}

TEST_F(SummarySettingsGroupTest, TheCheckRowShowsTheRunAndItsResult) {
    SummarySettingsGroup group(model, views);
    group.show();
    EXPECT_EQ(group.checkButton()->text(), "Check");
    EXPECT_FALSE(group.resultBanner()->isVisible());
    QSignalSpy check(&model, &SettingsPageModel::checkSummaryProviderRequested);
    group.checkButton()->click();
    EXPECT_EQ(check.count(), 1);

    // The results are keyed by provider id. "a" is the entry shown, as nothing is selected, and
    // its presence in checkingIDs is what marks the run as under way.
    model.providers.checkingIDs = {"a"};
    model.providers.results["a"] = {SummaryProviderDiagnosticResult::Status::warning, "Checking provider…"};
    model.publish();
    EXPECT_EQ(group.checkButton()->text(), "Checking\u2026");
    EXPECT_FALSE(group.checkButton()->isEnabled());
    EXPECT_EQ(group.resultText()->text(), "Checking provider…");
    // findChild takes the first label it meets, so this relies on the banner's symbol coming
    // before its text. A label added ahead of it would break the check.
    EXPECT_EQ(group.resultBanner()->findChild<QLabel*>()->property(SymbolIcons::symbolProperty).toString(),
              "arrow.clockwise");

    model.providers.checkingIDs.clear();
    // A long failure wraps whole inside its banner: the cause comes at its end.
    const std::string failure =
        "Could not connect to the server: the address http://127.0.0.1:11434/api/chat refused the connection "
        "(is the provider running and listening there?)";
    model.providers.results["a"] = {SummaryProviderDiagnosticResult::Status::failure, failure};
    model.publish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(group.checkButton()->isEnabled());
    QLabel* result = group.resultText();
    EXPECT_EQ(result->text().toStdString(), failure);
    EXPECT_TRUE(result->wordWrap());
    // Asks for the height the text needs at the width it really got. The next line makes sure that
    // it wrapped at all, as a text on one line would pass this check without showing anything.
    EXPECT_GE(result->height(), result->heightForWidth(result->width()));
    EXPECT_GT(result->height(), result->fontMetrics().lineSpacing()) << "more than one line";
    // geometry() is in the coordinates of the label's parent, so this comparison holds while the
    // banner is that parent.
    EXPECT_TRUE(group.resultBanner()->rect().contains(result->geometry()));
    EXPECT_EQ(
        group.resultBanner()->findChild<QLabel*>()->property(SymbolIcons::colorProperty).value<QColor>(),
        CVDesign::red());
}

TEST_F(SettingsPaneTest, TranscriptionCardFollowsTheModelStatus) {
    model.models.status = {.modelsDirectoryURL = "/home/me/.local/share/corvane/stt-models",
                           .isInstalled = false,
                           .installedSizeBytes = 0,
                           .missingRelativePaths = {"a", "b"}};
    // The spy has to exist before the group does: the request for a fresh status comes out while
    // the group is built and shown, and a later spy would miss it.
    QSignalSpy refreshed(&model, &SettingsPageModel::refreshTranscriptionModelStatusRequested);
    TranscriptionSettingsGroup group(model);
    group.show();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(group.installStateLabel()->text(), "Not installed");
    EXPECT_EQ(group.cacheSizeLabel()->text(), "Cache size: not downloaded");
    // The label gives the number of missing paths, two here, and not their names.
    EXPECT_EQ(group.missingFilesLabel()->text(), "Missing files: 2");
    EXPECT_EQ(group.downloadButton()->text(), "Download models");
    EXPECT_EQ(group.modelSymbol()->property(SymbolIcons::symbolProperty).toString(), "arrow.down.circle");

    model.models.status.isInstalled = true;
    // Sizes are in decimal units with one digit: 1,500,000 bytes divided by 1,000,000 is 1.5 MB.
    model.models.status.installedSizeBytes = 1'500'000;
    model.models.status.missingRelativePaths.clear();
    model.publish();
    EXPECT_EQ(group.installStateLabel()->text(), "Installed");
    EXPECT_EQ(group.cacheSizeLabel()->text(), "Cache size: 1.5 MB");
    EXPECT_FALSE(group.missingFilesLabel()->isVisible());
    EXPECT_EQ(group.downloadButton()->text(), "Download again");

    // The models are still installed, so a running download has to win over "Download again" and
    // lock the button.
    model.models.isDownloading = true;
    model.publish();
    EXPECT_EQ(group.downloadButton()->text(), "Downloading\u2026");
    EXPECT_FALSE(group.downloadButton()->isEnabled());
}

// The size speaks the interface's language: "37,0 МБ" in Russian, not "37.0 MB".
TEST_F(SettingsPaneTest, TheCacheSizeIsWrittenInTheInterfacesLanguage) {
    model.models.status = {.modelsDirectoryURL = "/home/me/.local/share/corvane/stt-models",
                           .isInstalled = true,
                           .installedSizeBytes = 37'000'000,
                           .missingRelativePaths = {}};
    // The same byte count goes through both languages, so the unit, the wording and the decimal
    // separator are all that may differ.
    for (const auto& [language, shown] :
         {std::pair{"en", "Cache size: 37.0 MB"}, std::pair{"ru", "Размер кэша: 37,0 МБ"}}) {
        test::ScopedEnvironment environment{{{"LANGUAGE", language}}};
        ++_nl_msg_cat_cntr;
        // Built inside the loop, after the switch, because the group takes its texts and number
        // format at that time.
        TranscriptionSettingsGroup group(model);
        group.show();
        EXPECT_EQ(group.cacheSizeLabel()->text(), QString::fromUtf8(shown)) << language;
    }
    ++_nl_msg_cat_cntr;
}

TEST_F(SettingsPaneTest, SpeakerSettingsWriteWithinTheirRanges) {
    TranscriptionSettingsGroup group(model);
    group.show();
    EXPECT_FALSE(group.speakersCountStepper()->isVisible());
    EXPECT_EQ(group.thresholdValue()->text(), "0.35");
    // Stands for choosing the third row, whose value is "fixed". A number of speakers makes sense
    // only then, so the stepper appears with it.
    group.speakersModePicker()->activated(2);
    EXPECT_EQ(model.copy.fluidAudioSTTSpeakersMode, "fixed");
    EXPECT_TRUE(group.speakersCountStepper()->isVisible());
    // Values beyond the range are pulled to its nearer end: 42 becomes 10, and 0 becomes 1. The
    // copy gets the corrected value, not the one asked for.
    group.speakersCountStepper()->setValue(42);
    EXPECT_EQ(model.copy.fluidAudioSTTSpeakersCount, 10);
    group.speakersCountStepper()->setValue(0);
    EXPECT_EQ(model.copy.fluidAudioSTTSpeakersCount, 1);
    // The slider counts whole steps, one step being 0.05 and position 0 standing for 0.10. One
    // step from 0.35 gives 0.40. The comparison has a small tolerance because such sums are not
    // exact in binary.
    group.thresholdSlider()->setValue(group.thresholdSlider()->value() + 1);
    EXPECT_NEAR(model.copy.fluidAudioSTTThreshold, 0.40, 1e-9);
    EXPECT_EQ(group.thresholdValue()->text(), "0.40");
    group.thresholdSlider()->setValue(0);
    EXPECT_NEAR(model.copy.fluidAudioSTTThreshold, 0.10, 1e-9);
    // One click turns this off, so the setting is on in a fresh copy.
    group.voiceProcessingRow()->checkBox()->click();
    EXPECT_FALSE(model.copy.microphoneVoiceProcessingEnabled);
}

TEST_F(SettingsPaneTest, AppTabWritesItsChoicesAndHandsOnTheChosenFiles) {
    // A language the picker does not offer. The picker shows no choice, and building the group
    // must not replace the stored value with one from the list.
    model.copy.languageSelection = "de";
    std::vector<AppSettingsGroup::FileChoice> asked;
    // The chooser is handed in, so no real dialog opens. This one records what it was asked for,
    // answers a load with a path, and returns nothing for an export, as a cancelled dialog would.
    AppSettingsGroup group(model,
                           [&](AppSettingsGroup::FileChoice choice, QWidget*) -> std::optional<QString> {
                               asked.push_back(choice);
                               if (choice == AppSettingsGroup::FileChoice::load)
                                   return QString("/tmp/in.json");
                               return std::nullopt;
                           });
    group.show();
    EXPECT_EQ(group.languagePicker()->currentIndex(), -1);  // kept, not snapped
    EXPECT_EQ(model.copy.languageSelection, "de");
    group.languagePicker()->activated(2);
    EXPECT_EQ(model.copy.languageSelection, "ru");
    group.hideTaskbarEntryRow()->checkBox()->click();
    EXPECT_TRUE(model.copy.hideDockIcon);
    EXPECT_EQ(group.hideTaskbarEntryRow()->width(), 430);

    QSignalSpy imported(&model, &SettingsPageModel::importSettingsConfigRequested);
    QSignalSpy exported(&model, &SettingsPageModel::exportSettingsConfigRequested);
    group.loadButton()->click();
    group.exportButton()->click();
    ASSERT_EQ(imported.count(), 1);
    EXPECT_EQ(imported.at(0).at(0).value<std::string>(), "/tmp/in.json");
    EXPECT_EQ(exported.count(), 0);  // cancelled
    // Both buttons asked for a file, so the missing export request comes from the cancel and not
    // from a button that does nothing.
    EXPECT_EQ(asked.size(), 2u);

    // The outcome goes to the pane's one status line, in the footer, not to a line of the group.
    SettingsSaveFooter footer(model);
    footer.show();
    model.status = StatusLine::error("Import failed.");
    model.publish();
    EXPECT_TRUE(footer.message()->isVisible());
    EXPECT_EQ(footer.message()->text(), "Import failed.");
    for (const QLabel* label : group.findChildren<QLabel*>())
        EXPECT_NE(label->text(), "Import failed.") << "shown twice";
}

// The flags and the globe are colour emoji: a font without them draws empty boxes in the text's
// grey, so a choice with no coloured pixels shows none of them.
TEST_F(SettingsPaneTest, TheLanguagePickerDrawsItsFlagsAndGlobeInColour) {
    // This test never asks for a file, so its chooser simply returns nothing.
    AppSettingsGroup group(model,
                           [](AppSettingsGroup::FileChoice, QWidget*) { return std::optional<QString>(); });
    group.show();
    ChoicePicker& picker = *group.languagePicker();
    for (int index = 0; index < picker.count(); ++index) {
        picker.setCurrentIndex(index);
        const QImage image = picker.grab().toImage();
        // Counts pixels with a clear tint. Grey text has a saturation of 0 and never counts. The
        // brightness limit drops near-black pixels, where a tiny difference looks saturated: red
        // 2, green 0, blue 0 has full saturation but a value of 2.
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.hsvSaturation() > 100 && pixel.value() > 60) ++coloured;
            }
        EXPECT_GT(coloured, 20) << picker.itemText(index).toStdString();
    }
}

// The file dialogs start in the home folder whatever folder the application was started from.
TEST_F(SettingsPaneTest, TheConfigFileDialogsStartInTheHomeFolder) {
    // The current folder belongs to the whole process, so it is remembered here and set back at
    // the end for the tests that follow.
    const QString started = QDir::currentPath();
    // Moves away from wherever the tests were started, so a dialog that simply opens in the
    // current folder would not pass.
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    for (const auto choice : {AppSettingsGroup::FileChoice::load, AppSettingsGroup::FileChoice::exportTo}) {
        QString seen;
        // chooseFile blocks until its dialog closes, so the check is queued first and runs inside
        // the dialog's own event loop. The lambda writes to seen by reference, which is fine
        // because seen outlives the call.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = dialog->directory().absolutePath();
            // Closing the dialog is what lets chooseFile return, and a rejected dialog gives no
            // file.
            dialog->reject();
        });
        EXPECT_EQ(AppSettingsGroup::chooseFile(choice, nullptr), std::nullopt);
        EXPECT_EQ(seen, QDir::homePath());
    }
    QDir::setCurrent(started);
}

// Under a Russian window the file dialog is Russian too: Qt's own texts from its Russian table,
// a folder's type and the dates in the interface's language (it showed "Folder" and English dates).
TEST_F(SettingsPaneTest, TheConfigFileDialogSpeaksTheInterfacesLanguage) {
    // A home folder with known content: one folder to look up in the list and one file beside it.
    // HOME points here, and the dialog starts in the home folder.
    test::TempDir home("corvane-dialog");
    std::filesystem::create_directories(home.path() / "meetings");
    { std::ofstream(home.path() / "corvane-config.json") << "{}"; }
    test::ScopedEnvironment environment{
        std::map<std::string, std::string>{{"LANGUAGE", "ru"}, {"HOME", home.path().string()}}};
    ++_nl_msg_cat_cntr;
    // Comes after LANGUAGE is set, so that Qt's tables are chosen for Russian.
    ASSERT_TRUE(installQtTranslations());
    // Filled by the lambda while the dialog is open and checked after it has closed.
    QStringList row;
    QString header;
    QDateTime modified;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // "treeView" is the object name that Qt's own file dialog gives its detailed list.
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        // Looks the folder up by name, as its row depends on sorting and on how much has been
        // loaded. Returns -1 while it is not there.
        const auto folderRow = [&]() -> int {
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
                if (model->index(r, 0, view->rootIndex()).data().toString() == "meetings") return r;
            return -1;
        };
        // Qt's file model reads folders in the background, so the row can appear some time after
        // the dialog. Waits up to five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return folderRow() >= 0; }, 5000));
        const int r = folderRow();
        if (r >= 0)
            for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
                row << model->index(r, c, view->rootIndex()).data().toString();
        header = model->headerData(3, Qt::Horizontal).toString();
        // Every column but the name is as wide as its header and its texts: none is elided.
        dialog->resize(900, 500);
        QCoreApplication::processEvents();
        const QFontMetrics metrics(view->font());
        // Starts at column 1, since the name is allowed to be cut. The test on r skips the loop if
        // the folder never appeared.
        for (int c = 1; c < model->columnCount(view->rootIndex()) && r >= 0; ++c) {
            const QString shown = model->index(r, c, view->rootIndex()).data().toString();
            EXPECT_GE(view->columnWidth(c), metrics.horizontalAdvance(shown)) << shown.toStdString();
            EXPECT_GE(view->columnWidth(c), view->header()->sectionSizeHint(c)) << c;
        }
        // Read from the disk separately, so the date shown can be compared with one formatted here
        // by Qt's Russian short format.
        modified = QFileInfo(QString::fromStdString((home.path() / "meetings").string())).lastModified();
        dialog->reject();
    });
    EXPECT_EQ(AppSettingsGroup::chooseFile(AppSettingsGroup::FileChoice::load, nullptr), std::nullopt);
    // Stops here if the folder was not found, as row is empty then and the indexes below would run
    // past its end.
    ASSERT_EQ(row.size(), 4) << row.join(" | ").toStdString();
    EXPECT_EQ(row[2], QString::fromUtf8("Папка"));
    EXPECT_EQ(row[3], QLocale(QLocale::Russian).toString(modified, QLocale::ShortFormat))
        << row[3].toStdString();
    EXPECT_EQ(header, QString::fromUtf8("Дата изменения"));
    // Translators stay in force for the whole application. Those found under the application
    // object are taken out, or later tests would get Russian texts from Qt.
    for (auto* translator : QCoreApplication::instance()->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(translator);
    ++_nl_msg_cat_cntr;
}

// A choice longer than its picker is cut with an ellipsis, not clipped mid-letter.
TEST(ChoicePickerTest, ALongChoiceIsCutWithAnEllipsis) {
    ChoicePicker picker(QStringLiteral("Record events"));
    picker.setChoices({{QStringLiteral("Meeting URL or more than 1 participant"), 1}});
    picker.setValue(1);
    // Narrow enough that the choice cannot fit. The widening below is done on the same picker,
    // which shows that the cut follows the width and the full text is kept.
    picker.setFixedWidth(180);
    picker.show();
    EXPECT_TRUE(picker.shownText().endsWith(QChar(0x2026))) << picker.shownText().toStdString();
    picker.setFixedWidth(500);
    EXPECT_EQ(picker.shownText(), "Meeting URL or more than 1 participant");
}

TEST_F(SettingsPaneTest, TheLocalAPIKeyIsMaskedAndReachesTheClipboardOnlyByCopy) {
    model.copy.localApiKey = "secret-key-123";
    model.copy.localHTTPAPIPort = 40000;
    LocalHTTPAPISettingsView block(model);
    block.show();
    // The API is off in a fresh copy, so its details start disabled and faded until the switch is
    // clicked.
    EXPECT_FALSE(block.details()->isEnabled());
    EXPECT_DOUBLE_EQ(SettingsWidgets::opacity(*block.details()), 0.45);
    EXPECT_EQ(block.header()->statusLabel()->text(), "Disabled");
    EXPECT_EQ(block.baseURLField()->value(), "http://127.0.0.1:40000");
    // Both texts are checked: the value the field holds and the text it draws. Masking just the
    // drawing would leave the key in the value.
    EXPECT_FALSE(block.apiKeyField()->value().contains("secret"));
    EXPECT_FALSE(block.apiKeyField()->displayedText().contains("secret"));

    block.header()->toggle()->click();
    EXPECT_TRUE(model.copy.localHTTPAPIEnabled);
    EXPECT_TRUE(block.details()->isEnabled());

    QSignalSpy copied(&model, &SettingsPageModel::copyToPasteboardRequested);
    QSignalSpy regenerated(&model, &SettingsPageModel::regenerateLocalApiKeyRequested);
    // The button works both ways: this click shows the key, and the second one further down masks
    // it again.
    block.revealButton()->click();
    EXPECT_EQ(block.apiKeyField()->value(), "secret-key-123");
    block.regenerateButton()->click();
    EXPECT_EQ(regenerated.count(), 1);
    // Showing and regenerating the key must leave the clipboard alone, so no copy request has been
    // made so far.
    EXPECT_EQ(copied.count(), 0);
    block.revealButton()->click();
    EXPECT_FALSE(block.apiKeyField()->value().contains("secret"));

    // The key is masked again at this point, yet the copied text holds the real one: it comes from
    // the copy of the settings, not from the field. This button gives the address and the key
    // together, the field's own button the bare key.
    block.copyButton()->click();
    ASSERT_EQ(copied.count(), 1);
    EXPECT_EQ(copied.at(0).at(0).value<std::string>(),
              "Base URL: http://127.0.0.1:40000\nX-API-Key: secret-key-123");
    block.apiKeyField()->copyButton()->click();
    ASSERT_EQ(copied.count(), 2);
    EXPECT_EQ(copied.at(1).at(0).value<std::string>(), "secret-key-123");

    QSignalSpy opened(&model, &SettingsPageModel::openURLRequested);
    block.docsButton()->click();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<std::string>(), "https://corvane.app/api-contract.md");

    // Without a key the field shows a dash and copying is off, so nobody pastes an empty key
    // without noticing.
    model.copy.localApiKey.clear();
    model.publish();
    EXPECT_EQ(block.apiKeyField()->value(), "\u2014");
    EXPECT_FALSE(block.copyButton()->isEnabled());
}

TEST_F(SettingsPaneTest, AutomationTabPutsDividersBetweenSourcesAndBeforeTheAPI) {
    {
        AutomationSettingsGroup group(model, views);
        ASSERT_EQ(group.sourceViews().size(), 1u);
        EXPECT_NE(qobject_cast<WindowObserverSettingsView*>(group.sourceViews()[0]), nullptr);
        // One source needs no divider between sources, just the one before the API: 0 + 1 = 1.
        // With no sources, as below, there is nothing to set apart and the count is 0.
        EXPECT_EQ(group.dividerCount(), 1);
    }
    model.sourceViewIDs.clear();
    AutomationSettingsGroup group(model, views);
    EXPECT_TRUE(group.sourceViews().empty());
    EXPECT_EQ(group.dividerCount(), 0);
    // The API block does not depend on the sources and stays when there are none.
    EXPECT_NE(group.localHTTPAPISettings(), nullptr);
}

}  // namespace
}  // namespace corvane
