/*
 * Drives the meetings table, single rows and the time formatters as a user would and checks what
 * they show and signal. The fixture turns a name into a real folder and into a RecentMeeting whose
 * id is that folder's path, so a new name is how a test plays a renamed or moved meeting. Tests
 * hand such meetings to a row or a table, type, click or pass a changed list, then read widgets,
 * icon properties and signal spies. The time zone must be fixed before a time is formatted, and
 * tests that ask who has the focus first wait for an active window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "views/components/CompactActionButton.hpp"
#include "views/components/ElidingText.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/panes/RecentMeetingRow.hpp"
#include "views/panes/RecentMeetingsHeader.hpp"
#include "views/panes/RecentMeetingsTable.hpp"

namespace corvane {
namespace {

// The comma expression makes the calls run during static initialization, ahead of the tests. In
// POSIX form CET-1 is one hour ahead of UTC with no summer time, so 08:05 UTC reads 09:05 on any
// machine; tzset makes the C library take the new value.
const bool kZone = (::setenv("TZ", "CET-1", 1), ::tzset(), true);
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

using namespace std::chrono;
namespace fs = std::filesystem;

// Meeting folders on disk: the table asks whether a transcript exists.
class MeetingsTable : public ::testing::Test {
  protected:
    // Builds the folder as well as the record, so the same name gives the same id again and
    // another name gives another meeting. The transcript is a real file, closed and on disk before
    // a row looks for it; the summary is a path alone, with no file behind it. Fields not set here
    // keep their defaults, jobId included.
    RecentMeeting meeting(const std::string& name, const std::string& status = "complete",
                          bool transcript = true, bool summary = false) {
        const fs::path folder = fs::path(root_.path().toStdString()) / "2026-12-15" / name;
        fs::create_directories(folder);
        if (transcript) {
            QFile file(QString::fromStdString((folder / "transcript.txt").string()));
            file.open(QIODevice::WriteOnly);
            file.write("words");
        }
        RecentMeeting result;
        result.id = folder.string();
        result.folderURL = folder;
        result.title = "Title of " + name;
        result.status = status;
        // 2026-12-15 09:05 local (08:05 UTC).
        result.timestamp = sys_days{year{2026} / 12 / 15} + hours{8} + minutes{5};
        if (summary) result.summaryURL = folder / "summary.md";
        return result;
    }

    // googletest builds a new fixture for each test, so one test's folders are never seen by the
    // next, and the directory is removed with it.
    QTemporaryDir root_;
};

// Reads the symbol name that is kept on the widget as a dynamic property, which is exact where
// comparing pixels would not be. A widget without the property gives an empty string and so fails
// the comparison.
QString symbolOf(const QWidget* widget) {
    return widget->property(SymbolIcons::symbolProperty).toString();
}

QColor colorOf(const QWidget* widget) {
    return widget->property(SymbolIcons::colorProperty).value<QColor>();
}

void pressReturn(RecentMeetingRow& row) {
    QTest::keyClick(row.titleField(), Qt::Key_Return);
}

TEST_F(MeetingsTable, ColumnsAndRowsHaveTheirFixedSizes) {
    RecentMeetingsTable table;
    table.setMeetings({meeting("a"), meeting("b")}, {});
    table.resize(700, 200);
    table.show();
    EXPECT_EQ(table.header()->height(), RecentMeetingsHeader::headerHeight + 1);
    ASSERT_EQ(table.rows().size(), 2u);
    RecentMeetingRow* row = table.rows()[0];
    EXPECT_EQ(row->height(), 38);
    EXPECT_EQ(row->timestampCell()->width(), 86);
    EXPECT_EQ(row->statusView()->size(), QSize(28, 24));
    EXPECT_EQ(row->documentMenuButton()->width(), RecentMeetingRow::documentMenuWidth);
    // The title takes what the fixed columns leave.
    EXPECT_GT(row->titleField()->width(), 700 - 86 - 28 - RecentMeetingRow::actionsColumnWidth - 80);
    EXPECT_TRUE(row->titleField()->hasFrame() == false);
    EXPECT_EQ(row->titleField()->placeholderText(), "Meeting title");
    // A hairline under the header and under every row.
    EXPECT_EQ(table.findChildren<QWidget*>("divider", Qt::FindDirectChildrenOnly).size(), 3);
}

TEST_F(MeetingsTable, DatesUseTheFixedFormatsAndFolderNamesStandInWithoutOne) {
    RecentMeeting dated = meeting("dated");
    // With no timestamp the folder's name has to fill the two lines, and this one is too long for
    // them. Both ends must survive the cut: the date at the start and "hold" at the end.
    RecentMeeting undated =
        meeting("2026-12-15-0905_a_meeting_name_far_too_long_for_the_date_column_to_hold");
    undated.timestamp.reset();
    RecentMeetingsTable table;
    table.setMeetings({dated, undated}, {});
    table.show();
    ASSERT_EQ(table.rows()[0]->timestampLines().size(), 2);
    EXPECT_EQ(table.rows()[0]->timestampLines()[0], "15.12.26");
    const QStringList lines = table.rows()[1]->timestampLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("2026-12-15"));
    EXPECT_TRUE(lines.join(QString()).contains(QChar(0x2026)));  // cut in the middle
    EXPECT_TRUE(lines[1].endsWith("hold"));
}

// The row's time is fixed, "HH:mm" under the "dd.MM.yy" date, in either language. A
// notification's time follows the user's locale, but never puts a 12-hour clock beside a date
// that begins with the day.
TEST(MeetingTimes, TheRowIsFixedAndNotificationsNeverMixADayFirstDateWithA12HourClock) {
    // An evening time with its own seconds: 21 against 9 tells the two clocks apart, and 07 tells
    // a text with seconds from one without.
    const QDateTime at(QDate(2026, 12, 15), QTime(21, 5, 7));
    struct Case {
        const char* language;
        QLocale::Territory territory;
        const char* notificationEnd;
        const char* minuteEnd;  // the same to the minute (a meeting known by its folder's name)
    };
    // The United States puts the month first and keeps its 12-hour clock, with a narrow no-break
    // space (U+202F) before PM. India and Australia also have a 12-hour clock in their locale data
    // but put the day first, so they must switch to 21:05.
    for (const Case& c : {Case{"en", QLocale::UnitedStates, "9:05:07\u202FPM", ", 9:05\u202FPM"},
                          Case{"en", QLocale::UnitedKingdom, "21:05:07", ", 21:05"},
                          Case{"en", QLocale::India, "21:05:07", ", 21:05"},
                          Case{"en", QLocale::Australia, "21:05:07", ", 21:05"},
                          Case{"ru", QLocale::Russia, "21:05:07", ", 21:05"}}) {
        SCOPED_TRACE(std::string(c.language) + " " + QLocale::territoryToString(c.territory).toStdString());
        test::ScopedEnvironment environment;
        environment.set("LANGUAGE", c.language);
        // A default-constructed QLocale copies the current default, which is process-wide: later
        // tests would inherit the territory if it weren't put back. The texts are made in between,
        // and the comparisons come after the restore.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, c.territory));
        EXPECT_EQ(RecentMeetingRow::dateText(at), "15.12.26");
        EXPECT_EQ(RecentMeetingRow::timeText(at), "21:05");
        const QString notification = DashboardFormatters::timestamp(at);
        const QString minute = DashboardFormatters::minuteTimestamp(at);
        QLocale::setDefault(previous);
        for (const auto& [shown, end] :
             {std::pair{notification, c.notificationEnd}, std::pair{minute, c.minuteEnd}}) {
            QString expectedEnd = QString::fromUtf8(end);
            // Older locale data put a plain space before the day half.
            if (!shown.endsWith(expectedEnd)) expectedEnd.replace(QChar(0x202F), QLatin1Char(' '));
            EXPECT_TRUE(shown.endsWith(expectedEnd)) << shown.toStdString();
        }
        // Cuts both texts at their last comma and space and compares the date parts, so the two
        // forms may differ in the time alone. Were the separator absent from both, left(-1) would
        // return the whole strings and the seconds would make the check fail.
        EXPECT_EQ(minute.left(minute.lastIndexOf(QStringLiteral(", "))),
                  notification.left(notification.lastIndexOf(QStringLiteral(", "))));
    }
}

TEST_F(MeetingsTable, StatusSymbolsFollowTheDisplayedStatus) {
    struct Case {
        const char* status;
        bool resummarizing;
        const char* symbol;
        QColor color;
    };
    // Re-summarizing beats the stored status: "complete" turns from a green check into a clock.
    // The clock has two colours, yellow while the meeting waits for or is in processing and the
    // secondary one while it is summarized. "Complete" with a capital lands on the plain circle,
    // since statuses are matched by case, as does "partial".
    const Case cases[] = {
        {"recording", false, "record.circle", CVDesign::accent()},
        {"complete", false, "checkmark.circle", CVDesign::green()},
        // A meeting the pipeline finished carries its job's (or its summary's) "completed".
        {"completed", false, "checkmark.circle", CVDesign::green()},
        {"processing", false, "clock", CVDesign::yellow()},
        {"recorded", false, "clock", CVDesign::yellow()},
        {"complete", true, "clock", CVDesign::secondaryText()},
        {"summarizing", false, "clock", CVDesign::secondaryText()},
        {"failed", false, "exclamationmark.triangle", CVDesign::red()},
        {"interrupted", false, "exclamationmark.triangle", CVDesign::red()},
        {"recording_interrupted", false, "exclamationmark.triangle", CVDesign::red()},
        {"cancelled", false, "exclamationmark.triangle", CVDesign::red()},
        {"partial", false, "circle", CVDesign::secondaryText()},
        {"Complete", false, "circle", CVDesign::secondaryText()},
    };
    for (const Case& c : cases) {
        RecentMeetingRow row(meeting("m", c.status), c.resummarizing);
        EXPECT_EQ(symbolOf(row.statusView()), c.symbol) << c.status;
        EXPECT_EQ(colorOf(row.statusView()), c.color) << c.status;
        // With no detail and no audio gap the tooltip is the bare status name, the same text a
        // screen reader gets.
        EXPECT_EQ(row.statusView()->toolTip(), row.statusView()->accessibleName());
    }
    RecentMeetingRow summarizing(meeting("m"), true);
    EXPECT_EQ(summarizing.statusView()->toolTip(), "Summarizing");
}

// A partial or failed meeting's tooltip says why, as its job records it (each summary provider's
// reason in order), not the status alone; the text comes from outside and stays plain.
TEST_F(MeetingsTable, AFailedOrPartialStatusSaysWhyInItsTooltip) {
    RecentMeeting partial = meeting("m", "partial_success");
    // The angle brackets matter: rich text would take the word inside them for a tag and drop it,
    // so they have to arrive escaped.
    partial.statusDetail =
        "Every summary provider failed: OpenAI-compatible: HTTP 500; CLI: exit code 127: "
        "<codex>: command not found.";
    RecentMeetingsTable table;
    table.resize(900, 300);
    table.setMeetings({partial}, {});
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    const auto rows = table.findChildren<RecentMeetingRow*>();
    ASSERT_EQ(rows.size(), 1);
    const QString tip = rows[0]->statusView()->toolTip();
    // A detail turns the tooltip into rich text: the status, a break, then the reasons. The
    // accessible name stays the status word, free of tags.
    EXPECT_TRUE(tip.startsWith("<p style=\"margin:0\">Partial<br>")) << tip.toStdString();
    EXPECT_TRUE(
        tip.contains("OpenAI-compatible: HTTP 500; CLI: exit code 127: &lt;codex&gt;: command not found."))
        << tip.toStdString();
    EXPECT_EQ(rows[0]->statusView()->accessibleName(), "Partial");

    // The meeting keeps its id, so the table reuses the row and the pointer in rows[0] is still
    // good. Without a detail the tooltip drops back to plain text.
    partial.statusDetail.clear();
    table.setMeetings({partial}, {});
    EXPECT_EQ(rows[0]->statusView()->toolTip(), "Partial");
}

// A finished meeting whose tracks hold silence where audio was lost keeps its green check with a
// warning badge, a shape no failed meeting wears, and says so in its tooltip, on one line however
// short the tooltip; a failed one keeps its own triangle.
TEST_F(MeetingsTable, AMeetingWithAudioGapsSaysSoInItsRow) {
    RecentMeeting completed = meeting("m", "completed");
    completed.hasAudioGaps = true;
    RecentMeeting failed = meeting("f", "failed");
    failed.hasAudioGaps = true;
    failed.statusDetail = "stt exited with status 1";
    RecentMeetingsTable table;
    table.resize(900, 300);
    table.setMeetings({completed, failed}, {});
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    const auto rows = table.findChildren<RecentMeetingRow*>();
    ASSERT_EQ(rows.size(), 2);
    const QString gaps = QStringLiteral("Some audio was lost: the recording holds silence there.");
    for (RecentMeetingRow* row : rows) {
        // Told apart by status, not by index, so the order in which findChildren returns the rows
        // doesn't matter.
        const bool isFailed = row->meeting().status == "failed";
        QLabel* status = row->statusView();
        EXPECT_EQ(symbolOf(status), isFailed ? "exclamationmark.triangle" : "checkmark.circle");
        EXPECT_EQ(colorOf(status), isFailed ? CVDesign::red() : CVDesign::green());
        // The badge belongs to the check alone; a failed meeting tells of the gap in words, in its
        // tooltip and accessible name.
        EXPECT_EQ(status->property(SymbolIcons::badgeProperty).toString(), isFailed ? "" : "exclamationmark");
        const QString tip = status->toolTip();
        EXPECT_TRUE(tip.endsWith(">" + gaps + "</p>")) << tip.toStdString();
        EXPECT_TRUE(status->accessibleName().endsWith(gaps));
        // As the desktop shows a tooltip: a label that wraps rich text to a width of its choosing.
        QLabel shown;
        shown.setWordWrap(true);
        shown.setText(tip);
        // A hint narrower than the sentence's own advance would mean that the label broke it over
        // two lines.
        EXPECT_GE(shown.sizeHint().width(), shown.fontMetrics().horizontalAdvance(gaps)) << tip.toStdString();
    }
    // The badge is drawn: amber on the check's lower right, where the plain check has none.
    RecentMeetingRow* badged = rows[0]->meeting().status == "completed" ? rows[0] : rows[1];
    const QImage withBadge = badged->statusView()->pixmap().toImage();
    // Counts opaque pixels in the lower right quarter whose red and green are within 8 of the
    // warning yellow. The alpha test leaves out the blended edges of the drawing, and blue isn't
    // compared. The count of 0 further down, without the badge, shows that the green check adds
    // none of its own.
    const auto amberPixels = [](const QImage& image) {
        int count = 0;
        for (int y = image.height() / 2; y < image.height(); ++y)
            for (int x = image.width() / 2; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255 && std::abs(pixel.red() - CVDesign::yellow().red()) < 8 &&
                    std::abs(pixel.green() - CVDesign::yellow().green()) < 8)
                    ++count;
            }
        return count;
    };
    EXPECT_GT(amberPixels(withBadge), 6);

    // The ids are the same, so the rows held above are the ones refreshed; the badge and the
    // sentence must go without a new row.
    completed.hasAudioGaps = false;
    table.setMeetings({completed, failed}, {});
    for (RecentMeetingRow* row : rows)
        if (row->meeting().status == "completed") {
            EXPECT_EQ(symbolOf(row->statusView()), "checkmark.circle");
            EXPECT_EQ(row->statusView()->property(SymbolIcons::badgeProperty).toString(), "");
            EXPECT_EQ(amberPixels(row->statusView()->pixmap().toImage()), 0);
            EXPECT_EQ(row->statusView()->toolTip(), "Completed");
        }
}

TEST_F(MeetingsTable, TheTitleDraftFollowsItsRules) {
    // One case is one life of a row: build it, type, press Return, refresh, with a step left out
    // when its field says so, then compare the text and the rename signal.
    struct Case {
        const char* name;
        std::function<void(RecentMeeting&)> prepare;  // the stored meeting before anything
        const char* typed;                            // nothing typed when null
        bool pressesReturn;
        // The refreshed meeting, from the stored one; no refresh when null.
        std::function<void(RecentMeeting&)> refresh;
        const char* expectedText;
        const char* expectedRename;  // no rename when null
    };
    const auto keep = [](RecentMeeting&) {};
    const auto retitle = [](RecentMeeting& m) { m.title = "Changed elsewhere"; };
    // What the field shows and what is asked for are checked apart. "  New title  " keeps its
    // spaces in the field while the signal carries "New title"; a later refresh then brings the
    // stored form, as "Stored  " becomes "Stored". Blank or unchanged text asks for nothing,
    // except that an unchanged title does when needsFolderRename is set. Text typed and not
    // committed is a draft and outlasts a refresh of the same meeting.
    const Case cases[] = {
        {"1: a new row shows the stored title", keep, nullptr, false, nullptr, "Title of m", nullptr},
        {"2: typing saves nothing", keep, "Draft", false, nullptr, "Draft", nullptr},
        {"3: Return commits the trimmed text", keep, "  New title  ", true, nullptr, "  New title  ",
         "New title"},
        {"3: Return on blank text does nothing", keep, "   ", true, nullptr, "   ", nullptr},
        {"3: Return on the unchanged title does nothing", keep, "Title of m", true, nullptr, "Title of m",
         nullptr},
        {"3: ... unless the folder still needs renaming",
         [](RecentMeeting& m) { m.needsFolderRename = true; }, "Title of m", true, nullptr, "Title of m",
         "Title of m"},
        {"4+5: an unsaved edit survives a refresh of the title", keep, "Mine", false, retitle, "Mine",
         nullptr},
        {"5: an unsaved edit survives a refresh of another field", keep, "Mine", false,
         [](RecentMeeting& m) { m.status = "failed"; }, "Mine", nullptr},
        {"5: a committed title is replaced by the stored one", keep, "Stored  ", true,
         [](RecentMeeting& m) { m.title = "Stored"; }, "Stored", "Stored"},
        {"5: an unedited field takes the new title", keep, nullptr, false, retitle, "Changed elsewhere",
         nullptr},
        {"5: ... also while the folder still waits for its new name",
         [](RecentMeeting& m) { m.needsFolderRename = true; }, nullptr, false, retitle, "Changed elsewhere",
         nullptr},
        {"6: another meeting brings its own title", keep, "Mine", false,
         [](RecentMeeting& m) {
             // The changed id is what makes this another meeting, so the draft "Mine" belongs to
             // the old one and must not be carried over.
             m.id += "-other";
             m.title = "Other meeting";
         },
         "Other meeting", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecentMeeting stored = meeting("m");
        c.prepare(stored);
        RecentMeetingRow row(stored, false);
        row.show();
        // Attached before the typing, so a rename sent by a mere key press would be caught as
        // well.
        QSignalSpy renames(&row, &RecentMeetingRow::renameRequested);
        if (c.typed) {
            row.titleField()->setFocus();
            row.titleField()->selectAll();
            QTest::keyClicks(row.titleField(), QString::fromUtf8(c.typed));
        }
        if (c.pressesReturn) pressReturn(row);
        if (c.refresh) {
            RecentMeeting refreshed = stored;
            c.refresh(refreshed);
            row.setMeeting(refreshed, false);
        }
        EXPECT_EQ(row.titleField()->text(), QString::fromUtf8(c.expectedText));
        ASSERT_EQ(renames.size(), c.expectedRename ? 1 : 0);
        if (c.expectedRename) {
            EXPECT_EQ(renames[0][1].toString(), c.expectedRename);
            EXPECT_EQ(renames[0][0].value<RecentMeeting>().id, stored.id);
        }
    }
}

TEST_F(MeetingsTable, ALongTitleEndsInAnEllipsisUntilItIsEdited) {
    RecentMeeting long_ = meeting("m");
    long_.title = "Quarterly planning with the whole product and engineering group, part two of three";
    RecentMeetingRow row(long_, false);
    row.resize(560, RecentMeetingRow::rowHeight);
    row.show();
    // titleField() hands out a QLineEdit, whose text() stays whole, so the shortened form has to
    // be asked for through ElidingText.
    auto* field = dynamic_cast<ElidingText*>(row.titleField());
    ASSERT_NE(field, nullptr);
    const QString shown = field->displayedText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its last character, the ellipsis, the shown text must be a prefix of the title,
    // which rules out a cut in the middle.
    EXPECT_TRUE(long_.title.starts_with(shown.chopped(1).toStdString()));
    EXPECT_LE(row.titleField()->fontMetrics().horizontalAdvance(shown), row.titleField()->width());
    EXPECT_EQ(row.titleField()->text().toStdString(), long_.title);  // the text itself stays whole
    // A widget has the focus once its window is active; on an inactive window the field could stay
    // shortened and the last check would fail.
    row.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    row.titleField()->setFocus();
    EXPECT_EQ(field->displayedText().toStdString(), long_.title);
}

// Return ends the edit: the title gives the keyboard up to its row, where keys change nothing. A
// rename moves the folder, and with it the meeting's id: the focus stays with the meeting renamed,
// and never goes on into another meeting's row or title.
TEST_F(MeetingsTable, ReturnLetsTheKeyboardGoAndTheFocusNeverMovesToAnotherMeeting) {
    std::vector<RecentMeeting> meetings;
    for (int index = 0; index < 4; ++index) meetings.push_back(meeting("m" + std::to_string(index)));
    RecentMeetingsTable table;
    table.setMeetings(meetings, {});
    table.show();
    table.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
    // Finds the meeting whose row holds the focus, be it on the row itself or on a widget inside
    // it, as isAncestorOf counts both. The pointer leads into the row, so it should be read before
    // the list changes again.
    const auto focusedRow = [&]() -> const RecentMeeting* {
        for (const RecentMeetingRow* row : table.rows())
            if (row->isAncestorOf(QApplication::focusWidget())) return &row->meeting();
        return nullptr;
    };
    const auto inATitle = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; };

    RecentMeetingRow* row = table.row(meetings[1].id);
    QSignalSpy renames(&table, &RecentMeetingsTable::renameRequested);
    row->titleField()->setFocus(Qt::TabFocusReason);
    row->titleField()->selectAll();
    QTest::keyClicks(row->titleField(), "Renamed");
    pressReturn(*row);
    ASSERT_EQ(renames.size(), 1);
    // Return has moved the focus from the title to the row itself, so the keys sent next land on
    // the row and neither alter the text nor ask for a second rename.
    EXPECT_FALSE(inATitle());
    ASSERT_NE(focusedRow(), nullptr);
    EXPECT_EQ(focusedRow()->id, meetings[1].id);
    QTest::keyClicks(QApplication::focusWidget(), "More");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(renames.size(), 1);
    EXPECT_EQ(row->titleField()->text(), "Renamed");
    // Tab and Backtab go on from the title the row took the focus from.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The row stands in for its title in the tab order: forward leads to its own document button,
    // back to the delete button of the row above.
    EXPECT_EQ(QApplication::focusWidget(), row->documentMenuButton());
    row->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(row, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), table.row(meetings[0].id)->deleteButton());
    row->setFocus(Qt::OtherFocusReason);

    // The list comes back with the meeting under its new folder and another one gone.
    meetings[1] = meeting("renamed");
    meetings[1].title = "Renamed";
    meetings.erase(meetings.begin() + 3);
    table.setMeetings(meetings, {});
    ASSERT_NE(focusedRow(), nullptr);
    EXPECT_EQ(focusedRow()->id, meetings[1].id);
    EXPECT_FALSE(inATitle());

    // The meeting that held the focus goes (deleted elsewhere) as another comes: no row has it.
    meetings[1] = meeting("new");
    table.setMeetings(meetings, {});
    EXPECT_EQ(focusedRow(), nullptr);
    EXPECT_FALSE(inATitle());
    EXPECT_NE(QApplication::focusWidget(), nullptr);
}

// A title typed into a meeting still being processed and left with a click is neither saved nor
// lost: the final rename moves the folder (a new id, the same job), and the row keeps the draft
// for Return to commit to the meeting under its new folder.
TEST_F(MeetingsTable, ATitleLeftUnsavedInABusyMeetingSurvivesTheFinalRename) {
    std::vector<RecentMeeting> meetings{meeting("older"), meeting("busy", "processing")};
    // The job id is what ties the two forms of this meeting together, since the folder path, and
    // with it the id, changes below.
    meetings[1].jobId = "job-busy";
    RecentMeetingsTable table;
    table.setMeetings(meetings, {});
    table.show();
    RecentMeetingRow* row = table.row(meetings[1].id);
    ASSERT_NE(row, nullptr);
    row->titleField()->setFocus();
    row->titleField()->selectAll();
    QTest::keyClicks(row->titleField(), "Board review");
    row->titleField()->clearFocus();  // a click elsewhere
    QSignalSpy renames(&table, &RecentMeetingsTable::renameRequested);

    // The final form has a new folder name, the default status "complete" and the title stored for
    // it, not the typed one. Without the kept draft the field would show "Title of busy".
    meetings[1] = meeting("2026-12-15-0905 Title of busy");
    meetings[1].jobId = "job-busy";
    meetings[1].title = "Title of busy";
    table.setMeetings(meetings, {});
    RecentMeetingRow* moved = table.row(meetings[1].id);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->titleField()->text(), "Board review");
    EXPECT_EQ(table.row(meetings[0].id)->titleField()->text(), "Title of older");
    // The draft moves over silently; the rename is asked for by Return and then carries the new
    // id.
    EXPECT_TRUE(renames.isEmpty());

    pressReturn(*moved);
    ASSERT_EQ(renames.size(), 1);
    EXPECT_EQ(renames[0][0].value<RecentMeeting>().id, meetings[1].id);
    EXPECT_EQ(renames[0][1].toString(), "Board review");
}

TEST_F(MeetingsTable, ARefreshReusesEveryRowAndKeepsTheTitleBeingTyped) {
    std::vector<RecentMeeting> meetings;
    for (int index = 0; index < 5; ++index) meetings.push_back(meeting("m" + std::to_string(index)));
    RecentMeetingsTable table;
    table.setMeetings(meetings, {});
    table.show();
    const std::vector<RecentMeetingRow*> rows = table.rows();
    // Kept to compare by address: a field rebuilt inside a surviving row would lose cursor and
    // focus, though the row pointers still matched.
    std::vector<QLineEdit*> fields;
    for (RecentMeetingRow* row : rows) fields.push_back(row->titleField());
    // setText emits no textEdited, so the row has to notice this draft without that signal.
    rows[1]->titleField()->setText("Typing in row two");

    meetings[3].status = "failed";
    meetings[1].title = "Renamed elsewhere";
    table.setMeetings(meetings, {});
    EXPECT_EQ(table.rows(), rows);
    for (std::size_t index = 0; index < rows.size(); ++index)
        EXPECT_EQ(table.rows()[index]->titleField(), fields[index]);
    EXPECT_EQ(symbolOf(rows[3]->statusView()), "exclamationmark.triangle");
    EXPECT_EQ(rows[1]->titleField()->text(), "Typing in row two");
    // Two rows being edited hold their own texts.
    rows[2]->titleField()->setText("Typing in row three");
    EXPECT_EQ(rows[1]->titleField()->text(), "Typing in row two");

    // A meeting gone takes its row; a new one gets a row; order follows the list.
    std::vector<RecentMeeting> next{meeting("new"), meetings[4], meetings[0]};
    table.setMeetings(next, {});
    ASSERT_EQ(table.rows().size(), 3u);
    EXPECT_EQ(table.rows()[1], rows[4]);
    EXPECT_EQ(table.rows()[2], rows[0]);
    EXPECT_EQ(table.row(meetings[1].id), nullptr);
    // Counts the row widgets that exist, so a dropped row that was merely hidden or left for later
    // deletion would show up here.
    EXPECT_EQ(table.findChildren<RecentMeetingRow*>().size(), 3);
}

// The first frame of a shown pane is already laid out: every row that exists stands in its own
// place the moment the meetings arrive, before any event runs, and only the rows in view (and a
// few around them) exist, however many meetings there are.
TEST_F(MeetingsTable, RowsArePlacedWhenMadeAndOnlyThoseInViewExist) {
    for (const int count : {100, 10000}) {
        SCOPED_TRACE(count);
        std::vector<RecentMeeting> meetings;
        // One folder serves the whole list: the copies get ids of their own but share its path,
        // which saves making 10000 directories and still gives each row a transcript to find.
        const RecentMeeting first = meeting("m");
        for (int index = 0; index < count; ++index) {
            RecentMeeting next = first;
            next.id += std::to_string(index);
            next.title = "Meeting " + std::to_string(index);
            meetings.push_back(next);
        }
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* table = new RecentMeetingsTable;
        area.setWidget(table);
        area.resize(720, 560);
        area.show();
        table->setMeetings(meetings, {});  // the first refresh lands on the shown pane

        const auto& rows = table->rows();
        ASSERT_GT(rows.size(), 10u);
        // Rows are 38 high, so about 15 fit in 560. The bound leaves room for the spare ones and
        // is the same for 100 meetings as for 10000.
        EXPECT_LT(rows.size(), 30u);
        for (std::size_t index = 0; index < rows.size(); ++index) {
            EXPECT_EQ(rows[index]->meeting().title, "Meeting " + std::to_string(index));
            EXPECT_EQ(rows[index]->geometry(),
                      QRect(0, RecentMeetingsTable::rowsTop() + int(index) * RecentMeetingsTable::rowPitch,
                            table->width(), RecentMeetingRow::rowHeight));
            EXPECT_GT(rows[index]->titleField()->width(), 100) << "the row's own cells are laid out";
        }
        // The table is as tall as the full list, though few rows exist, so the scroll bar covers
        // the whole range and the last meeting can be reached.
        EXPECT_EQ(table->height(), RecentMeetingsTable::rowsTop() + count * RecentMeetingsTable::rowPitch);

        // A typed title outlives a scroll that takes its row out of view and back.
        rows[1]->titleField()->setText("Typed, not saved");
        // Moving the bar has to bring in the rows of the new position there and then, as the next
        // line reads them without running events.
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        const RecentMeetingRow* last = table->rows().back();
        EXPECT_EQ(last->meeting().title, "Meeting " + std::to_string(count - 1));
        EXPECT_EQ(last->y(), RecentMeetingsTable::rowsTop() + (count - 1) * RecentMeetingsTable::rowPitch);
        // The first meeting has no row any more, so a typed text has to be held where it outlives
        // its row and be put back when the meeting comes into view again.
        EXPECT_EQ(table->row(meetings[0].id), nullptr);
        EXPECT_LT(table->rows().size(), 32u);
        area.verticalScrollBar()->setValue(0);
        ASSERT_NE(table->row(meetings[1].id), nullptr);
        EXPECT_EQ(table->row(meetings[1].id)->titleField()->text(), "Typed, not saved");
    }
}

TEST_F(MeetingsTable, ShowingTheTableAgainRestoresTheStoredTitles) {
    RecentMeetingsTable table;
    table.setMeetings({meeting("m")}, {});
    table.show();
    // A draft lives while the table stays shown: a scroll or a refresh keeps it, hiding and
    // showing drops it.
    table.rows()[0]->titleField()->setText("Never saved");
    table.hide();
    table.show();
    ASSERT_EQ(table.rows().size(), 1u);
    EXPECT_EQ(table.rows()[0]->titleField()->text(), "Title of m");
}

TEST_F(MeetingsTable, TheDocumentMenuNamesTheMainDocument) {
    // The arguments after the status say whether there is a transcript and a summary. With both,
    // the summary is the primary document for opening and for copying; with a transcript alone,
    // the transcript takes that part.
    RecentMeetingRow withSummary(meeting("s", "complete", true, true), false);
    EXPECT_EQ(withSummary.documentMenuButton()->text(), "Open Summary");
    EXPECT_EQ(withSummary.openPrimaryAction()->text(), "Open Summary");
    EXPECT_EQ(withSummary.copyButton()->toolTip(), "Copy Summary");
    EXPECT_TRUE(withSummary.repeatSummaryAction()->isEnabled());
    EXPECT_EQ(withSummary.repeatSummaryAction()->text(), "Repeat summarization");
    EXPECT_FALSE(withSummary.reasonAction()->isVisible());
    EXPECT_TRUE(withSummary.deleteButton()->isEnabled());

    RecentMeetingRow transcriptOnly(meeting("t"), false);
    EXPECT_EQ(transcriptOnly.documentMenuButton()->text(), "Open Transcript");
    EXPECT_EQ(transcriptOnly.copyButton()->toolTip(), "Copy Transcript");
    QStringList entries;
    // Hidden actions are left out, so the lists are what a user sees. A transcript alone is
    // already the primary entry, so the separate "Open Transcript" is hidden and the text appears
    // once.
    for (QAction* action : transcriptOnly.documentMenu()->actions())
        if (action->isVisible()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Open Transcript", "Repeat summarization"}));
    entries.clear();
    for (QAction* action : withSummary.documentMenu()->actions())
        if (action->isVisible()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Open Summary", "Open Transcript", "Repeat summarization"}));
    // Opened from the keyboard, the menu starts on its first item.
    transcriptOnly.show();
    transcriptOnly.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&transcriptOnly));
    QAction* highlighted = nullptr;
    // The timer is started before the key press because the opened menu runs its own event loop
    // inside keyClick. Firing in there, it notes the highlighted item and closes the menu; without
    // it the call wouldn't return. For the same reason highlighted is already set when it is
    // checked.
    QTimer::singleShot(0, transcriptOnly.documentMenu(), [&] {
        highlighted = transcriptOnly.documentMenu()->activeAction();
        transcriptOnly.documentMenu()->close();
    });
    transcriptOnly.documentMenuButton()->setFocus();
    QTest::keyClick(transcriptOnly.documentMenuButton(), Qt::Key_Space);
    EXPECT_EQ(highlighted, transcriptOnly.openPrimaryAction());

    // No transcript and no summary: nothing to open or repeat, so the whole menu is off.
    RecentMeetingRow nothing(meeting("n", "complete", false), false);
    EXPECT_FALSE(nothing.documentMenuButton()->isEnabled());
    EXPECT_FALSE(nothing.copyButton()->isEnabled());
    EXPECT_FALSE(nothing.repeatSummaryAction()->isEnabled());
    EXPECT_TRUE(nothing.reasonAction()->isVisible());
    EXPECT_EQ(nothing.reasonAction()->text(), "Transcript file is missing.");
    EXPECT_FALSE(nothing.reasonAction()->isEnabled());
    EXPECT_TRUE(nothing.deleteButton()->isEnabled());

    // Every action goes out with the row's meeting.
    const RecentMeeting target = meeting("s", "complete", true, true);
    RecentMeetingRow row(target, false);
    QSignalSpy open(&row, &RecentMeetingRow::openPrimaryDocumentRequested);
    QSignalSpy transcript(&row, &RecentMeetingRow::openTranscriptRequested);
    QSignalSpy repeat(&row, &RecentMeetingRow::repeatSummaryRequested);
    QSignalSpy copy(&row, &RecentMeetingRow::copyPrimaryDocumentRequested);
    QSignalSpy reveal(&row, &RecentMeetingRow::showInFileManagerRequested);
    QSignalSpy remove(&row, &RecentMeetingRow::deleteRequested);
    row.show();
    row.openPrimaryAction()->trigger();
    row.openTranscriptAction()->trigger();
    row.repeatSummaryAction()->trigger();
    QTest::mouseClick(row.copyButton(), Qt::LeftButton);
    QTest::mouseClick(row.showInFileManagerButton(), Qt::LeftButton);
    QTest::mouseClick(row.deleteButton(), Qt::LeftButton);
    for (QSignalSpy* spy : {&open, &transcript, &repeat, &copy, &reveal, &remove}) {
        // One trigger makes one signal, and its first argument is compared with the target as a
        // whole, not by id.
        ASSERT_EQ(spy->size(), 1);
        EXPECT_EQ(spy->at(0).at(0).value<RecentMeeting>(), target);
    }
}

// A meeting the pipeline may still need, or whose summary is being made again, offers no
// rename, delete or re-run, and the menu says why.
TEST_F(MeetingsTable, BusyRowsOfferNoRenameDeleteOrRerun) {
    // Nothing in this status says that work goes on; the ending of the folder's name is what has
    // to make the row busy.
    RecentMeeting inProgress = meeting("2026-12-15-0905_inprogress", "failed");
    struct Case {
        RecentMeeting meeting;
        bool resummarizing;
        const char* reason;
    };
    // The reason depends on why the row is busy: four statuses and the folder name share one text,
    // while a running re-summarization, here on a complete meeting, has its own.
    const Case cases[] = {
        {meeting("p", "processing"), false, "Meeting is still being processed."},
        {meeting("r", "recording", false), false, "Meeting is still being processed."},
        {meeting("d", "recorded"), false, "Meeting is still being processed."},
        {meeting("z", "summarizing"), false, "Meeting is still being processed."},
        {inProgress, false, "Meeting is still being processed."},
        {meeting("c", "complete", true, true), true, "Summarization is already running."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meeting.folderURL.filename().string() + " " + c.meeting.status);
        RecentMeetingRow row(c.meeting, c.resummarizing);
        row.show();
        row.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
        QSignalSpy renames(&row, &RecentMeetingRow::renameRequested);
        QSignalSpy deletes(&row, &RecentMeetingRow::deleteRequested);
        QSignalSpy repeats(&row, &RecentMeetingRow::repeatSummaryRequested);
        EXPECT_TRUE(row.isBusy());
        EXPECT_FALSE(row.deleteButton()->isEnabled());
        EXPECT_EQ(row.titleField()->toolTip(),
                  "The title can be changed once this meeting is no longer being processed.");
        EXPECT_FALSE(row.repeatSummaryAction()->isEnabled());
        EXPECT_TRUE(row.reasonAction()->isVisible());
        EXPECT_EQ(row.reasonAction()->text(), c.reason);
        // The title takes typing and goes to the view model, which keeps it until the end.
        QTest::mouseClick(row.editButton(), Qt::LeftButton);
        EXPECT_TRUE(row.titleField()->hasFocus());
        QTest::keyClicks(row.titleField(), "A new title");
        pressReturn(row);
        // A disabled button ignores the click and a disabled action ignores trigger(), so the
        // delete and repeat counts stay at 0 while the rename goes out once.
        QTest::mouseClick(row.deleteButton(), Qt::LeftButton);
        row.repeatSummaryAction()->trigger();
        ASSERT_EQ(renames.size(), 1);
        EXPECT_EQ(renames[0][1].toString(), "A new title");
        EXPECT_EQ(deletes.size(), 0);
        EXPECT_EQ(repeats.size(), 0);
        EXPECT_EQ(row.titleField()->text(), "A new title");
        EXPECT_EQ(row.titleField()->toolTip(),
                  "The new title is saved once this meeting is no longer being processed.");
    }

    // Once the re-run ends, the same row offers everything again; the title typed meanwhile was
    // handed over once, and is not asked for again.
    RecentMeeting complete = meeting("c", "complete", true, true);
    RecentMeetingRow row(complete, true);
    row.show();
    QSignalSpy renames(&row, &RecentMeetingRow::renameRequested);
    EXPECT_EQ(row.repeatSummaryAction()->text(), "Repeating summarization...");
    QTest::mouseClick(row.editButton(), Qt::LeftButton);
    QTest::keyClicks(row.titleField(), "Typed while summarizing");
    pressReturn(row);
    ASSERT_EQ(renames.size(), 1);
    EXPECT_EQ(renames[0][1].toString(), "Typed while summarizing");
    // The second argument ends the re-run while the stored title is still the old one, so the row
    // could take the typed text for an open draft. The count of 1 shows that it doesn't ask again.
    row.setMeeting(complete, false);
    EXPECT_EQ(renames.size(), 1);
    EXPECT_TRUE(row.deleteButton()->isEnabled());
    EXPECT_TRUE(row.titleField()->toolTip().isEmpty());
    EXPECT_TRUE(row.repeatSummaryAction()->isEnabled());
    EXPECT_EQ(row.repeatSummaryAction()->text(), "Repeat summarization");
    EXPECT_FALSE(row.reasonAction()->isVisible());
}

}  // namespace
}  // namespace corvane
