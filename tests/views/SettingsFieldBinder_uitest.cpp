// The binding of the settings pages' controls to the working copy: an edit writes its field,
// showing the copy writes nothing back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "support/FakeSettingsPageModel.hpp"
#include "support/QtApplication.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/settings/SettingsFieldBinder.hpp"

namespace corvane {
namespace {

// Checks that SettingsFieldBinder carries values both ways between controls and a
// SettingsWorkingCopy. A test builds a fresh Page, whose constructor fills the pickers and binds
// its controls to fields of the model's copy. It then either changes the copy and calls show,
// reading the controls, or drives the controls and reads the copy. The fake model's copyWrites
// counter tells a plain display from an edit.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// The order of the members matters: the model and the owner exist before the binder that takes
// them. Destruction runs backwards, so the controls leave their parent before owner goes, and
// owner never tries to delete a member as its child.
struct Page {
    test::FakeSettingsPageModel model;
    QWidget owner;
    SettingsFieldBinder fields{model, owner};
    SettingsToggleRow row{QStringLiteral("Launch at login"), std::nullopt, false, &owner};
    SwitchHeader header{QStringLiteral("Automatic summary"), QFont(), &owner};
    QLineEdit line{&owner};
    QPlainTextEdit text{&owner};
    ChoicePicker words{QStringLiteral("Language"), &owner};
    ChoicePicker numbers{QStringLiteral("Check every"), &owner};

    Page() {
        // The second value of a choice is its data, and that is what lands in the copy: row 1 here
        // stores "ru", not the label.
        words.setChoices({{QStringLiteral("English"), QStringLiteral("en")},
                          {QStringLiteral("Русский"), QStringLiteral("ru")}});
        numbers.setChoices({{QStringLiteral("30 s"), 30}, {QStringLiteral("60 s"), 60}});
        fields.bind(row, &SettingsWorkingCopy::launchAtLogin);
        fields.bind(header, &SettingsWorkingCopy::summaryEnabled);
        fields.bind(line, &SettingsWorkingCopy::caldavURL);
        fields.bind(text, &SettingsWorkingCopy::summarySpeakerContext);
        fields.bind(words, &SettingsWorkingCopy::languageSelection);
        fields.bind(numbers, &SettingsWorkingCopy::calendarAutopilotPollIntervalSec);
    }
};

TEST(SettingsFieldBinder, ShowingTheCopyFillsEveryControlAndWritesNothingBack) {
    Page page;
    SettingsWorkingCopy& copy = page.model.copy;
    copy.launchAtLogin = true;
    copy.summaryEnabled = true;
    copy.caldavURL = "https://dav.example.org/";
    copy.summarySpeakerContext = "Ann leads";
    copy.languageSelection = "ru";
    copy.calendarAutopilotPollIntervalSec = 60;
    page.fields.show(copy);

    // The values alone would look right even if they had been written back, so the counter has to
    // prove it.
    EXPECT_EQ(page.model.copyWrites, 0);
    EXPECT_TRUE(page.row.isOn());
    EXPECT_TRUE(page.header.toggle()->isChecked());
    EXPECT_EQ(page.line.text(), "https://dav.example.org/");
    EXPECT_EQ(page.text.toPlainText(), "Ann leads");
    EXPECT_EQ(page.words.currentData(), QStringLiteral("ru"));
    EXPECT_EQ(page.numbers.currentData(), 60);
}

TEST(SettingsFieldBinder, EachEditWritesItsOwnField) {
    Page page;
    page.fields.show(page.model.copy);
    // A copy by value: a reference would change along with the edits and the comparisons below
    // would hold for nothing.
    const SettingsWorkingCopy before = page.model.copy;

    page.row.checkBox()->click();
    page.header.toggle()->click();
    QTest::keyClicks(&page.line, "http://h");
    page.text.setPlainText(QStringLiteral("Bob"));
    // Emitting the signal by hand stands for the user's choice. Its argument is the row, so 1
    // gives "ru" here and 60 below.
    emit page.words.activated(1);
    emit page.numbers.activated(1);

    const SettingsWorkingCopy& copy = page.model.copy;
    EXPECT_EQ(copy.launchAtLogin, !before.launchAtLogin);
    EXPECT_EQ(copy.summaryEnabled, !before.summaryEnabled);
    EXPECT_EQ(copy.caldavURL, "http://h");
    EXPECT_EQ(copy.summarySpeakerContext, "Bob");
    EXPECT_EQ(copy.languageSelection, "ru");
    EXPECT_EQ(copy.calendarAutopilotPollIntervalSec, 60);
    // Nothing else moved: the fields not bound keep their values.
    EXPECT_EQ(copy.caldavUsername, before.caldavUsername);
    EXPECT_EQ(copy.hideDockIcon, before.hideDockIcon);
}

// While someone types, showing the copy they just wrote leaves the cursor where it is.
TEST(SettingsFieldBinder, ATextFieldKeepsItsCursorWhenShownItsOwnText) {
    Page page;
    page.owner.show();
    page.line.setFocus();
    QTest::keyClicks(&page.line, "abcd");
    // Setting a line edit's text puts its cursor at the end, 4 here. A cursor still at 2 shows
    // that equal text was not set again.
    page.line.setCursorPosition(2);
    page.fields.show(page.model.copy);
    EXPECT_EQ(page.line.cursorPosition(), 2);
}

}  // namespace
}  // namespace corvane
