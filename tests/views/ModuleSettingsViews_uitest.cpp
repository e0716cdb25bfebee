// The window observer's form over a bound settings value, and the calendar page over a
// settings page model.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "support/FakeSettingsPageModel.hpp"
#include "support/QtApplication.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/ElidingText.hpp"
#include "views/components/FormatStepper.hpp"
#include "views/components/MenuFieldButton.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/TextFit.hpp"
#include "views/settings/AdaptiveGrid.hpp"
#include "views/settings/CalDAVSettingsView.hpp"
#include "views/settings/SettingsWidgets.hpp"
#include "views/settings/WindowObserverSettingsView.hpp"

namespace corvane {
namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering it during
// static initialisation puts its set-up ahead of the first test, where the first widget is made.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Holds the settings by value, and the view reaches them only through the two functions of the
// binding. A test can therefore prepare settings before it builds the view and afterwards read
// what the view wrote.
class WindowObserverSettingsViewTest : public ::testing::Test {
  protected:
    // Both functions capture the fixture, so a view built on them must not outlive it. The views
    // are locals of the test bodies and go first.
    AutomationSourceSettingsViewContext binding() {
        return {[this] { return settings; }, [this](const AppSettings& value) { settings = value; }};
    }
    // Decoded again from the settings on each call, so it shows the latest write. It returns a
    // value, not a view into the settings.
    WindowObserverConfig config() const { return windowObserverSettings(settings.automation); }

    AppSettings settings = AppSettings::defaultSettings();
};

TEST_F(WindowObserverSettingsViewTest, TheSwitchWakesTheBodyAndSetsBothEnabledFlags) {
    WindowObserverSettingsView view(binding());
    view.show();
    EXPECT_EQ(view.header()->statusLabel()->text(), "Disabled");
    EXPECT_FALSE(view.body()->isEnabled());
    EXPECT_DOUBLE_EQ(SettingsWidgets::opacity(*view.body()), 0.45);
    EXPECT_EQ(view.actionPicker()->currentText(), "Record and notify");
    EXPECT_EQ(view.scopePicker()->currentText(), "Active app");
    EXPECT_EQ(view.stableStepper()->text(), "8 sec");
    EXPECT_EQ(view.pollStepper()->text(), "30 sec");
    // The picker is asked itself, not just the body around it: a Qt widget reports itself disabled
    // when an ancestor is.
    EXPECT_FALSE(view.actionPicker()->isEnabled());

    // The click writes through the binding before it returns, so the checks below need no turn of
    // the event loop.
    view.header()->toggle()->click();
    EXPECT_TRUE(config().enabled);
    // Enabled is kept twice, in the observer's own configuration and on its entry in the source
    // list, and one click must set both. Starting from false makes a list without the entry fail
    // too.
    bool entryEnabled = false;
    for (const auto& entry : settings.automation.sources)
        if (entry.source == AutomationSourceID::windowObserver) entryEnabled = entry.enabled;
    EXPECT_TRUE(entryEnabled);
    EXPECT_EQ(view.header()->statusLabel()->text(), "Enabled");
    EXPECT_EQ(view.header()->statusLabel()->palette().color(QPalette::WindowText), CVDesign::green());
    EXPECT_TRUE(view.body()->isEnabled());
    EXPECT_DOUBLE_EQ(SettingsWidgets::opacity(*view.body()), 1.0);
    // Reports a choice by its index without opening a list. Both choices differ from the texts
    // shown at the start, so a picker that wrote nothing would fail the two checks below.
    view.actionPicker()->activated(0);
    view.scopePicker()->activated(1);
    EXPECT_EQ(config().actionMode, WindowObserverConfig::ActionMode::notify);
    EXPECT_EQ(config().scope, WindowObserverConfig::Scope::allVisibleWindows);
}

TEST_F(WindowObserverSettingsViewTest, RulesAreAddedAndRemovedDownToTheDefaultRule) {
    WindowObserverSettingsView view(binding());
    view.show();
    view.addButton()->click();  // the body does not react while the observer is off
    // The one rule comes with the default settings, so a count of 1 means the click added nothing.
    EXPECT_EQ(config().rules.size(), 1u);
    view.header()->toggle()->click();
    view.addButton()->click();
    view.addButton()->click();
    // One default rule and two clicks make three. The check is fatal because the lines below index
    // the rules up to 2.
    ASSERT_EQ(config().rules.size(), 3u);
    EXPECT_EQ(config().rules[1].name, "New rule");
    EXPECT_EQ(config().rules[2].name, "New rule");
    // Two new rules share a name, so only the id tells them apart.
    EXPECT_NE(config().rules[1].id, config().rules[2].id);
    EXPECT_TRUE(config().rules[2].enabled);
    ASSERT_EQ(view.ruleRows().size(), 3u);

    // Typed text is stored trimmed, while the field keeps a space typed between words.
    auto* name = view.ruleRows()[1].name;
    // Selecting the old text lets the first typed letter replace "New rule"; otherwise the typing
    // would be added to it.
    name->setFocus();
    name->selectAll();
    // The keys arrive one at a time. After "Team " the stored name is "Team"; if that were written
    // back into the field, the space would be lost and the result would be "Teamcall".
    QTest::keyClicks(name, "Team call");
    EXPECT_EQ(config().rules[1].name, "Team call");
    EXPECT_EQ(view.ruleRows()[1].name->text(), "Team call");

    while (config().rules.size() > 1) view.ruleRows().front().remove->click();
    // Removing from the front takes the default rule and then "Team call", 3 to 2 to 1, which
    // leaves the second added rule with its untouched name.
    EXPECT_EQ(config().rules.front().name, "New rule");
    // Removing the last rule leaves the list not empty but holding the default rule again, so the
    // count stays at 1 while the name changes from "New rule" to "Zoom".
    view.ruleRows().front().remove->click();
    ASSERT_EQ(config().rules.size(), 1u);
    // Has to be a copy: config() returns a temporary, and a reference to its first rule would
    // dangle after this line.
    const auto rule = config().rules.front();
    EXPECT_EQ(rule.name, "Zoom");
    EXPECT_EQ(rule.applicationPattern, "zoom");
    EXPECT_EQ(rule.titlePattern, "");
    EXPECT_TRUE(rule.enabled);
}

TEST_F(WindowObserverSettingsViewTest, StoredTimesOutsideTheirRangesShowClampedAndTheSteppersStop) {
    // Starts from a complete entry and spoils only the two times, one above its range and one
    // below. It is put into the list before the view is built, so the view meets them as stored
    // values.
    auto entry = windowObserverSourceConfiguration();
    entry.payload["stableMatchSec"] = 500;
    entry.payload["pollIntervalSec"] = 0;
    for (auto& source : settings.automation.sources)
        if (source.source == AutomationSourceID::windowObserver) source = entry;
    WindowObserverSettingsView view(binding());
    view.header()->toggle()->click();
    // 500 comes down to the upper bound of 120, and 0 comes up to the lower bound of 1.
    EXPECT_EQ(view.stableStepper()->value(), 120);
    EXPECT_EQ(view.pollStepper()->value(), 1);
    view.stableStepper()->stepUp();
    EXPECT_EQ(view.stableStepper()->value(), 120);
    view.pollStepper()->stepDown();
    EXPECT_EQ(view.pollStepper()->value(), 1);
    // The step starts from the value shown, 120, and stores 119. Counting from the stored 500
    // would give 499, still out of range.
    view.stableStepper()->stepDown();
    EXPECT_EQ(config().stableMatchSec, 119);
}

// The page reads the fake model. A test changes the model's fields by hand and calls publish() to
// have an open page follow; values set before the page is built need no publish().
class CalDAVSettingsViewTest : public ::testing::Test {
  protected:
    // Switches the calendar on and fills the three connection fields, but leaves the connection
    // unverified and no calendar chosen. Tests that want it verified take the signature after this
    // call, from the filled copy.
    void fillConnection() {
        model.copy.calDAVEnabled = true;
        model.copy.caldavURL = "https://caldav.example.com/";
        model.copy.caldavUsername = "me";
        model.copy.caldavPassword = "pw";
    }
    // The caption is a child label found by its object name. Under another name findChild returns
    // null and this line would crash instead of failing a check.
    QString checkTitle(CalDAVSettingsView& view) {
        return view.checkButton()->findChild<QLabel*>("checkTitle")->text();
    }
    QStringList menuItems(CalDAVSettingsView& view) {
        QStringList items;
        for (auto* action : view.calendarMenuButton()->menu()->actions()) items << action->text();
        return items;
    }

    test::FakeSettingsPageModel model;
};

TEST_F(CalDAVSettingsViewTest, SwitchedOffEverythingBelowTheHeaderIsInert) {
    CalDAVSettingsView view(model);
    view.show();
    EXPECT_EQ(view.header()->statusLabel()->text(), "Disabled");
    EXPECT_FALSE(view.connectionSection()->isEnabled());
    EXPECT_DOUBLE_EQ(SettingsWidgets::opacity(*view.connectionSection()), 0.55);
    EXPECT_FALSE(view.autopilotSection()->isEnabled());
    EXPECT_FALSE(view.setupLine()->isVisible());
    EXPECT_EQ(view.passwordField()->echoMode(), QLineEdit::Password);

    // The switch alone is not enough: with the connection fields empty, the check button and the
    // autopilot stay off and the line says what to enter.
    view.header()->toggle()->click();
    EXPECT_TRUE(model.copy.calDAVEnabled);
    EXPECT_FALSE(view.checkButton()->isEnabled());
    EXPECT_EQ(view.setupLine()->text(), "Enter CalDAV URL, username, and password first.");
    EXPECT_FALSE(view.autopilotSection()->isEnabled());
}

// Walks one page through the states in order: filled in but unchecked, loading, loaded without a
// choice, and a calendar chosen. The setup line names the next step at each stop.
TEST_F(CalDAVSettingsViewTest, CheckDiscoversAndTheMenuChoosesACalendar) {
    fillConnection();
    CalDAVSettingsView view(model);
    view.show();
    EXPECT_TRUE(view.checkButton()->isEnabled());
    EXPECT_FALSE(view.calendarMenuButton()->isEnabled());
    EXPECT_FALSE(view.autopilotSection()->isEnabled());
    EXPECT_EQ(view.setupLine()->text(), "Check CalDAV connection before saving.");
    // The spy has to be connected before the click, since it counts only later signals.
    QSignalSpy load(&model, &SettingsPageModel::loadCalendarsRequested);
    view.checkButton()->click();
    EXPECT_EQ(load.count(), 1);

    // The test plays the loader's part: it sets the state a running discovery would have and
    // publishes it.
    model.calendar.isLoading = true;
    model.publish();
    EXPECT_EQ(checkTitle(view), "Checking\u2026");
    EXPECT_FALSE(view.checkButton()->isEnabled());

    model.calendar.isLoading = false;
    model.calendar.calendars = {{"work", "Work", "/me/work/"}, {"home", "Home", "/me/home/"}};
    model.calendar.status = StatusLine::info("Calendars loaded.");
    // A signature equal to that of the current connection marks it as checked. With it the setup
    // line moves on from checking the connection to selecting a calendar.
    model.calendar.verifiedSignature = model.copy.calendarConnectionSignature();
    model.publish();
    EXPECT_EQ(checkTitle(view), "Check");
    EXPECT_TRUE(view.foundCalendarsLabel()->isVisible());
    EXPECT_TRUE(view.foundCalendarsLabel()->text().startsWith("Found calendars: 2"));
    EXPECT_FALSE(view.errorLine()->isVisible());
    EXPECT_TRUE(view.calendarMenuButton()->isEnabled());
    EXPECT_EQ(view.selectedCalendarLabel(), "Select calendar");
    // The placeholder comes first and the calendars follow in the order found, each as its name
    // with the id in brackets. Index 2 is therefore "Home (home)", which is triggered below.
    EXPECT_EQ(menuItems(view), (QStringList{"Select calendar", "Work (work)", "Home (home)"}));
    EXPECT_EQ(view.setupLine()->text(), "Select a calendar before saving.");

    // The list that opens is at least as wide as its box.
    view.resize(760, view.heightForWidth(760));
    QCoreApplication::processEvents();
    QMenu* menu = view.calendarMenuButton()->menu();
    int openWidth = 0;
    // Set before the click, because opening the menu can hold the click until the menu closes. The
    // callback runs while the menu is open, takes its width and closes it.
    QTimer::singleShot(0, menu, [&] {
        openWidth = menu->width();
        menu->close();
    });
    QTest::mouseClick(view.calendarMenuButton(), Qt::LeftButton);
    // The width starts at 0, so a callback that never ran fails here. The check after it makes
    // sure that the box compared with is a wide one.
    EXPECT_GE(openWidth, view.calendarMenuButton()->width());
    EXPECT_GT(view.calendarMenuButton()->width(), 300);

    QSignalSpy select(&model, &SettingsPageModel::selectCalendarRequested);
    view.calendarMenuButton()->menu()->actions().at(2)->trigger();
    ASSERT_EQ(select.count(), 1);
    EXPECT_EQ(select.at(0).at(0).value<CalendarInfo>().id, "home");
}

TEST_F(CalDAVSettingsViewTest, AStoredIdNotDiscoveredIsShownAndKept) {
    fillConnection();
    model.copy.calDAVCalendarID = "old-calendar";
    model.calendar.verifiedSignature = model.copy.calendarConnectionSignature();
    CalDAVSettingsView view(model);
    view.show();
    // Verified by the load, with a calendar: the autopilot is usable before any discovery.
    EXPECT_TRUE(view.autopilotSection()->isEnabled());
    // Verification is enough for the autopilot, but the menu also needs a discovered list to
    // choose from.
    EXPECT_FALSE(view.calendarMenuButton()->isEnabled());
    EXPECT_EQ(view.selectedCalendarLabel(), "old-calendar");

    model.calendar.calendars = {{"work", "Work", "/me/work/"}};
    model.calendar.status = StatusLine::info("Calendars loaded.");
    model.publish();
    // The stored id is not among the calendars found, so it gets an entry of its own between the
    // placeholder and them. Choosing that entry keeps the id, and choosing the placeholder clears
    // it.
    EXPECT_EQ(menuItems(view), (QStringList{"Select calendar", "old-calendar", "Work (work)"}));
    view.calendarMenuButton()->menu()->actions().at(1)->trigger();
    EXPECT_EQ(model.copy.calDAVCalendarID, "old-calendar");
    view.calendarMenuButton()->menu()->actions().at(0)->trigger();
    EXPECT_EQ(model.copy.calDAVCalendarID, "");

    model.copy.calDAVCalendarID = "work";
    model.publish();
    EXPECT_EQ(view.selectedCalendarLabel(), "Work (work)");

    // The list opens on the calendar chosen, the keyboard's place to start from.
    QMenu* menu = view.calendarMenuButton()->menu();
    QString highlighted;
    QTimer::singleShot(0, menu, [&] {
        // With no highlighted entry this leaves an empty string, so the test fails on the
        // comparison and not on a null pointer.
        highlighted = menu->activeAction() ? menu->activeAction()->text() : QString();
        menu->close();
    });
    QTest::mouseClick(view.calendarMenuButton(), Qt::LeftButton);
    EXPECT_EQ(highlighted, "Work (work)");

    // A failed discovery: red line, no count, menu and autopilot off.
    model.calendar.calendars.clear();
    model.calendar.status = StatusLine::error("CalDAV request failed.");
    // The id "work" is still stored here, so it is the missing signature, not a missing choice,
    // that goes with the autopilot being off.
    model.calendar.verifiedSignature.reset();
    model.publish();
    EXPECT_TRUE(view.errorLine()->isVisible());
    EXPECT_EQ(view.errorLine()->text(), "CalDAV request failed.");
    EXPECT_FALSE(view.foundCalendarsLabel()->isVisible());
    EXPECT_FALSE(view.calendarMenuButton()->isEnabled());
    EXPECT_FALSE(view.autopilotSection()->isEnabled());
}

// The chosen calendar's name keeps the fields' inset from the left border (it sat against the
// border: the style sheet's padding never reached the label of a button with a menu), and a name
// too long for the field is cut with an ellipsis at the width the field has now.
TEST_F(CalDAVSettingsViewTest, TheCalendarMenusTextKeepsTheFieldsInset) {
    fillConnection();
    model.copy.calDAVCalendarID = "work";
    model.calendar.calendars = {{"work", "Work", "/me/work/"}};
    model.calendar.verifiedSignature = model.copy.calendarConnectionSignature();
    CalDAVSettingsView view(model);
    view.resize(696, view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();
    QPushButton* menu = view.calendarMenuButton();
    // Casts across from the button to its text interface, and gives null if the button doesn't
    // implement it.
    const auto* shown = dynamic_cast<const ElidingText*>(menu);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->displayedText(), "Work (work)");

    // The first column with ink darker than the border, left of the arrow.
    const QImage picture = menu->grab().toImage();
    // Stays at -1 if no dark pixel is found, which then fails the lower bound below.
    int firstInk = -1;
    // The inner break leaves only the loop over y, so the outer condition ends the search. The
    // columns are image pixels and are compared with widget widths, which agree at a device pixel
    // ratio of 1.
    for (int x = 0; x < picture.width() / 2 && firstInk < 0; ++x)
        for (int y = 2; y < picture.height() - 2; ++y)
            if (qGray(picture.pixel(x, y)) < 110) {
                firstInk = x;
                break;
            }
    EXPECT_GE(firstInk, 1 + MenuFieldButton::inset) << "the text's first column";
    // Allows three pixels for the blank space a glyph may have before its first ink.
    EXPECT_LE(firstInk, 1 + MenuFieldButton::inset + 3);

    model.copy.calDAVCalendarID = "a-calendar-id-far-too-long-for-the-field-" + std::string(60, 'x');
    model.publish();
    // Narrowed after the text was set, so the text must be cut again for the new width. The room
    // left for it is 200 less the border, the inset and the arrow's share.
    menu->setFixedWidth(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->displayedText().endsWith(QChar(0x2026))) << shown->displayedText().toStdString();
    EXPECT_LE(TextFit::width(menu->fontMetrics(), shown->displayedText()),
              200 - 1 - MenuFieldButton::inset - MenuFieldButton::arrowRoom);
}

TEST_F(CalDAVSettingsViewTest, AutopilotPickersWriteTheirChoicesAndKeepAStrayValue) {
    fillConnection();
    model.copy.calDAVCalendarID = "work";
    model.calendar.verifiedSignature = model.copy.calendarConnectionSignature();
    model.copy.calendarAutopilotPollIntervalSec = 45;  // none of the choices
    CalDAVSettingsView view(model);
    view.show();
    EXPECT_FALSE(view.autopilotFields()->isEnabled());
    view.autopilotHeader()->toggle()->click();
    EXPECT_TRUE(model.copy.calendarAutopilotEnabled);
    EXPECT_TRUE(view.autopilotFields()->isEnabled());
    EXPECT_EQ(view.filterPicker()->currentText(), "Meeting URL or more than 1 participant");
    EXPECT_EQ(view.startLeadPicker()->currentText(), "30 seconds");
    EXPECT_EQ(view.stopGracePicker()->currentText(), "1 minute");
    // An index of -1 means no choice is shown as current. The stored 45 must survive both building
    // the page and switching the autopilot on; only a choice made by the user replaces it, as
    // index 0 does below with 10.
    EXPECT_EQ(view.pollPicker()->currentIndex(), -1);
    EXPECT_EQ(model.copy.calendarAutopilotPollIntervalSec, 45);

    view.filterPicker()->activated(3);
    view.startLeadPicker()->activated(0);
    view.stopGracePicker()->activated(3);
    view.pollPicker()->activated(0);
    view.muteMicrophoneRow()->checkBox()->click();
    EXPECT_EQ(model.copy.calendarAutopilotFilter, "all");
    EXPECT_EQ(model.copy.calendarAutopilotStartLeadSec, 0);
    EXPECT_EQ(model.copy.calendarAutopilotStopGraceSec, 300);
    EXPECT_EQ(model.copy.calendarAutopilotPollIntervalSec, 10);
    EXPECT_TRUE(model.copy.calendarAutopilotMuteMicrophone);
}

// The steps at 370, 560 and 750 fit n columns of 180 with gaps of 10: 2 × 180 + 10 = 370 and 3 ×
// 180 + 20 = 560. Each step is tried one pixel below as well, and a width too small for one column
// still gives 1.
TEST(AdaptiveGridTest, ColumnsFollowTheWidth) {
    const std::pair<int, int> cases[] = {{369, 1}, {370, 2}, {559, 2}, {560, 3},
                                         {749, 3}, {750, 4}, {100, 1}};
    for (const auto& [width, columns] : cases) EXPECT_EQ(AdaptiveGrid::columnCount(width), columns) << width;
}

}  // namespace
}  // namespace corvane
