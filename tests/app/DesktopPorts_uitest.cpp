/*
 * Puts the desktop's questions, settings pages and clipboard through their paces with real Qt
 * widgets and real files. Each question runs modally, so the test queues a zero-delay timer before
 * asking; the timer fires in the question's own event loop, copies what the active modal widget
 * shows into variables of the test and presses a button. The call then returns, and both the
 * answer and the copies are checked. Where texts depend on the language, LANGUAGE is set and
 * gettext's counter is raised before the question is built.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/DesktopPorts.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "views/components/MessageBoxWidth.hpp"
#include "views/design/DashboardFormatters.hpp"

// The counter that GNU gettext compares before it reuses a cached translation. Raising it makes
// the next lookup choose its catalogue again; without that, a LANGUAGE changed inside the running
// process could go unnoticed.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

namespace fs = std::filesystem;

// GoogleTest takes ownership of the environment, so nothing here deletes it. The constant exists
// to make the registration run during static initialization, before any test.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Copies of what a box showed, since the box itself is gone by the time the question returns and
// the checks run.
struct SeenBox {
    QString text, informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton, escapeButton;
    Qt::TextFormat format = Qt::AutoText;
};

// The title carries markup on purpose, so that a box reading it as rich text would drop the tags
// and fail the comparison. The timestamp is 09:00 UTC, so the time shown depends on the machine's
// zone; tests convert it with localDateTime rather than spell it out.
RecentMeeting weeklySync() {
    RecentMeeting meeting;
    meeting.title = "Weekly <b>sync</b>";
    meeting.folderURL = "/home/anna/corvane/meetings/2024-05-14/2024-05-14_09-30_abc";
    meeting.timestamp = std::chrono::sys_days{std::chrono::May / 14 / 2024} + std::chrono::hours(9);
    return meeting;
}

// Asks the question and, once the box is up, notes what it shows and answers with `answer`.
bool askAndAnswer(SeenBox& seen, const std::function<void(QMessageBox&)>& answer) {
    // Must be queued before the question is asked, as the question does not return until answered.
    // Capturing by reference is sound because this function's frame stays alive throughout that
    // call.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        // Appends without clearing first, so a SeenBox used for a second question holds the
        // buttons of both.
        for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
        seen.defaultButton = box->defaultButton()->text();
        seen.escapeButton = box->escapeButton()->text();
        seen.format = box->textFormat();
        // Comes last: the answer closes the box, and everything above has to be read while it is
        // still up.
        answer(*box);
    });
    QWidget window;
    MessageBoxDeleteConfirmation confirmation(&window);
    return confirmation.confirmDeleteMeeting(weeklySync());
}

// Matches the visible text exactly, so the text must be in the language the box was built in.
// Gives nullptr when nothing matches, and the callers use the result at once.
QAbstractButton* button(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == text) return b;
    return nullptr;
}

TEST(DesktopPorts, TheDeleteQuestionIsAWarningThatDeletesOnlyOnDelete) {
    SeenBox seen;
    EXPECT_TRUE(askAndAnswer(seen, [](QMessageBox& box) { button(box, "Delete")->click(); }));
    // The meeting is named as written, with its time: a title is never read as markup.
    EXPECT_TRUE(seen.text.startsWith("Delete this meeting?\nWeekly <b>sync</b> · "))
        << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains("2024")) << seen.text.toStdString();
    // The time to the minute of the folder's name: no seconds that were never known.
    EXPECT_TRUE(seen.text.endsWith(
        DashboardFormatters::minuteTimestamp(DashboardFormatters::localDateTime(*weeklySync().timestamp))))
        << seen.text.toStdString();
    // Finds a time with seconds, such as 9:30:00, and lets 9:30 pass.
    EXPECT_FALSE(seen.text.contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d"))))
        << seen.text.toStdString();
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.informativeText,
              "This will permanently delete the meeting folder and remove it from Corvane history.");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    seen.buttons.sort();  // laid out as the desktop orders an answer and a cancel
    EXPECT_EQ(seen.buttons, (QStringList{"Cancel", "Delete"}));
    // A destructive question: Return, like Escape, keeps the meeting.
    EXPECT_EQ(seen.defaultButton, "Cancel");
    EXPECT_EQ(seen.escapeButton, "Cancel");

    // The three ways to refuse: the button, Escape, and Return through the default button. They
    // reuse `seen`, whose button list keeps growing but is not looked at again.
    EXPECT_FALSE(askAndAnswer(seen, [](QMessageBox& box) { button(box, "Cancel")->click(); }));
    EXPECT_FALSE(askAndAnswer(seen, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }));
    EXPECT_FALSE(askAndAnswer(seen, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }));
}

// The delete question reads as a sentence or two, not a narrow column: the box took the width of
// its short main text (about 210) and wrapped the explanation into four or five lines.
TEST(DesktopPorts, TheDeleteQuestionIsWideEnoughToReadInBothLanguages) {
    // As the dashboard, where the question is asked, sets every question box up.
    MessageBoxWidth::install();
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment{{{"LANGUAGE", language}}};
        ++_nl_msg_cat_cntr;
        int width = 0;
        int lines = 0;
        int screenWidth = 0;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            // Lets pending layout and resize events run, so that the width read next is the one
            // the user would see.
            QCoreApplication::processEvents();
            width = box->width();
            screenWidth = box->screen()->availableGeometry().width();
            // The object name QMessageBox itself gives to the label of its informative text; there
            // is no public accessor for that label.
            auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            ASSERT_NE(informative, nullptr);
            // Lays the text out again at the label's real width, in a rectangle tall enough not to
            // limit it. The height divided by the line spacing gives the lines: 34 pixels at a
            // spacing of 17 make 2.
            const QRect wrapped = informative->fontMetrics().boundingRect(
                QRect(0, 0, informative->width(), 10000), Qt::TextWordWrap, informative->text());
            lines = wrapped.height() / informative->fontMetrics().lineSpacing();
            // Goes by the escape button's own text, so the test need not know how each language
            // writes Cancel.
            button(*box, box->escapeButton()->text())->click();
        });
        QWidget window;
        MessageBoxDeleteConfirmation confirmation(&window);
        RecentMeeting untitled = weeklySync();
        // A blank rather than nothing at all: a title made of spaces has to count as missing too.
        untitled.title = " ";
        EXPECT_FALSE(confirmation.confirmDeleteMeeting(untitled));
        // A row without a title is named by its folder, as the question's language writes it.
        EXPECT_TRUE(text.startsWith(language == std::string("en")
                                        ? "Delete this meeting?\n2024-05-14_09-30_abc · "
                                        : "Удалить эту встречу?\n2024-05-14_09-30_abc · "))
            << text.toStdString();
        EXPECT_GE(width, 400) << language;
        EXPECT_LE(width, screenWidth) << language;
        // Fails as well when the timer's checks stopped early, since `lines` then keeps its
        // initial 0.
        EXPECT_GE(lines, 1) << language;
        EXPECT_LE(lines, 2) << language << " at " << width;
    }
    // The last LANGUAGE went out of scope with the loop. Raising the counter once more keeps the
    // Russian catalogue from lingering into later tests.
    ++_nl_msg_cat_cntr;
}

// Settings pages are the desktop's own entries: the first installed for the permission, the user's
// folder before the system's, a hidden one not at all; opening runs its command without the
// field codes.
TEST(DesktopPorts, SettingsPagesAreTheDesktopsOwnEntries) {
    test::TempDir root;
    const fs::path user = root.path() / "user", system = root.path() / "system";
    fs::create_directories(user);
    fs::create_directories(system);
    const fs::path seen = root.path() / "seen";
    const fs::path program = root.path() / "mixer";
    // The script writes its arguments under a temporary name and then renames the file. The wait
    // below looks for the final name, so it can't catch a file that exists but is still empty.
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" > '" << seen.string() << ".tmp' && mv '"
                           << seen.string() << ".tmp' '" << seen.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    // Adds a second group with its own Exec after the keys under test. A reader that ran past the
    // end of the main group would pick up "wrong".
    const auto entry = [](const fs::path& file, const std::string& keys) {
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Mixer\n"
                            << keys << "[Desktop Action x]\nExec=wrong\n";
    };
    // The order is the precedence: the user's folder is searched before the system's.
    const std::vector<fs::path> folders{user, system};

    EXPECT_EQ(DesktopSettingsPages::entryFor("microphone", folders), std::nullopt);
    entry(system / "pavucontrol.desktop", "Exec=" + program.string() + " --tab=4 %U\n");
    EXPECT_EQ(DesktopSettingsPages::entryFor("microphone", folders), system / "pavucontrol.desktop");
    EXPECT_EQ(DesktopSettingsPages::entryFor("screenRecording", folders), system / "pavucontrol.desktop");
    // The mixer serves the two sound-related permissions above but is no answer for these two,
    // though it is installed.
    EXPECT_EQ(DesktopSettingsPages::entryFor("notifications", folders), std::nullopt);
    EXPECT_EQ(DesktopSettingsPages::entryFor("calendar", folders), std::nullopt);
    // A desktop's own panel goes before a mixer; a user's hidden copy hides it.
    entry(system / "gnome-sound-panel.desktop", "Exec=true\n");
    EXPECT_EQ(DesktopSettingsPages::entryFor("microphone", folders), system / "gnome-sound-panel.desktop");
    entry(user / "gnome-sound-panel.desktop", "Exec=true\nHidden=true\n");
    EXPECT_EQ(DesktopSettingsPages::entryFor("microphone", folders), system / "pavucontrol.desktop");

    ASSERT_TRUE(DesktopSettingsPages::open(system / "pavucontrol.desktop"));
    // The program runs on its own after open returns, so its output is polled for, up to 500 times
    // 10 ms, or about 5 seconds.
    for (int wait = 0; wait < 500 && !fs::exists(seen); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(seen);
    std::string line;
    std::getline(in, line);
    // The command was "--tab=4 %U": the argument survives and the field code is gone. If the file
    // never appeared, `line` is still empty and this fails.
    EXPECT_EQ(line, "--tab=4");
}

// A file with thousands of long addresses: the question stays on the screen with its buttons, and
// the list scrolls inside it.
TEST(DesktopPorts, TheImportQuestionFitsTheScreenHoweverLongItsList) {
    // Strains both directions: 3000 entries for the height, each built from a path of 400 letters
    // for the width.
    SettingsImportReview review;
    for (int i = 0; i < 3000; ++i)
        review.remoteAddresses.push_back(SettingsImportReview::displayText(
            "https://host-" + std::to_string(i) + ".example.org/" + std::string(400, 'a')));
    review.commands = {"my-assistant --fast"};
    struct Seen {
        QRect frame, screen;
        bool buttonsVisible = false;
        bool scrolls = false;
        QString details;
    } seen;
    QWidget window;
    window.show();
    for (const bool accept : {false, true}) {
        QTimer::singleShot(0, [&] {
            auto* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            // Keeps the event loop running for 50 ms, so the dialog is shown and laid out before
            // its frame and scroll range are measured.
            QTest::qWait(50);
            seen.frame = dialog->frameGeometry();
            seen.screen = dialog->screen()->availableGeometry();
            auto* details = dialog->findChild<QPlainTextEdit*>("importDetails");
            ASSERT_NE(details, nullptr);
            seen.details = details->toPlainText();
            seen.scrolls = details->verticalScrollBar()->maximum() > 0;
            // Starts true and is and-ed over the buttons, so a single hidden or clipped one turns
            // it false.
            seen.buttonsVisible = true;
            for (auto* button : dialog->findChildren<QPushButton*>()) {
                // A button's position is relative to its direct parent; it is mapped to the dialog
                // so that it can be compared with the dialog's own rectangle.
                const QRect shown(button->mapTo(dialog, QPoint(0, 0)), button->size());
                seen.buttonsVisible =
                    seen.buttonsVisible && button->isVisible() && dialog->rect().contains(shown);
            }
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->text() == (accept ? "Import" : "Cancel")) button->click();
        });
        MessageBoxImportConfirmation confirmation(&window);
        EXPECT_EQ(confirmation.confirmImport(review), accept);
        EXPECT_LE(seen.frame.height(), seen.screen.height())
            << seen.screen.width() << "x" << seen.screen.height();
        EXPECT_LE(seen.frame.width(), seen.screen.width());
        EXPECT_TRUE(seen.buttonsVisible);
        EXPECT_TRUE(seen.scrolls);
        EXPECT_TRUE(seen.details.contains("my-assistant --fast"));
    }
}

TEST(DesktopPorts, TheSaveConflictQuestionOffersBothValuesAndCancelsByDefault) {
    using Choice = SettingsSaveConflictQuestion::Choice;
    // A case without button text is answered with Escape, which has to come out as cancel.
    for (const auto& [clicked, choice] : {std::pair{QString("Save My Values"), Choice::useTyped},
                                          std::pair{QString("Keep Stored Values"), Choice::keepStored},
                                          std::pair{QString(), Choice::cancel}}) {
        QString informative;
        QString escape;
        // Copies the structured binding under its own name, because C++17 does not let a lambda
        // capture one directly.
        QTimer::singleShot(0, [&, clicked = clicked] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            informative = box->informativeText();
            escape = box->escapeButton()->text();
            if (clicked.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            else
                button(*box, clicked)->click();
        });
        QWidget window;
        MessageBoxSaveConflictQuestion question(&window);
        EXPECT_EQ(question.resolveSaveConflict("Speaker context, Automatic summary"), choice);
        EXPECT_EQ(informative, "Changed elsewhere: Speaker context, Automatic summary");
        EXPECT_EQ(escape, "Cancel");
    }
}

// The heading sign, the line break and the non-ASCII letter must all come back unchanged. The
// QtTextClipboard is a temporary, so the text also has to outlive it.
TEST(DesktopPorts, TheClipboardTakesThePlainText) {
    QtTextClipboard().setPlainText("# Weekly\nÜber alles");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("# Weekly\nÜber alles"));
}

}  // namespace
}  // namespace corvane
