/*
 * Checks the widgets for the current activity, the recent meetings and the autopilot state by
 * passing values to their setters and reading back texts, symbols, visibility and geometry. Clicks
 * are checked through the signals they emit, with no view model behind them. The activity section
 * returns null for a row it doesn't show, while the meetings and autopilot sections keep their
 * parts and hide them. Visibility checks need the section shown first, because Qt reports children
 * of a hidden window as not visible. The layout test drains pending events around each change
 * before it counts or measures.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "dashboard/AudioLevelStore.hpp"
#include "support/QtApplication.hpp"
#include "support/WidgetOverflows.hpp"
#include "views/components/CompactActionButton.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/EmptyState.hpp"
#include "views/components/GridRow.hpp"
#include "views/components/StatusPill.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/panes/AudioLevelMetersView.hpp"
#include "views/panes/AutopilotDayScheduleView.hpp"
#include "views/panes/AutopilotSection.hpp"
#include "views/panes/CurrentActivitySection.hpp"
#include "views/panes/RecentMeetingRow.hpp"
#include "views/panes/RecentMeetingsHeader.hpp"
#include "views/panes/RecentMeetingsSection.hpp"
#include "views/panes/RecentMeetingsTable.hpp"
#include "views/panes/StatusBanner.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// The fourth field stays at its default. The default duration of 65 seconds is what the table
// below expects to read as "1m 5s".
CurrentActivity activity(std::string jobId, std::string status, std::string stage, double duration = 65) {
    return {std::move(jobId), std::move(status), std::move(stage), {}, duration};
}

// The symbol name is kept in a dynamic property, so the tests compare names and not pixels. A
// widget without the property gives an empty string.
QString symbolOf(const QWidget* widget) {
    return widget->property(SymbolIcons::symbolProperty).toString();
}

TEST(CurrentActivitySection, ShowsTheRowsTheActivityCallsFor) {
    struct Case {
        const char* name;
        std::optional<CurrentActivity> activity;
        bool microphonePaused;
        bool status, duration, meters, microphone;
        const char* durationText;
    };
    // A status equal to the stage gets no row, as it would say the same thing twice, yet
    // "Recording" beside the stage "recording" does get one. The duration row goes with recording
    // and not with the value: 0 seconds shows as "0s", while a processing job of 65 seconds has no
    // such row.
    const Case cases[] = {
        {"nothing runs", std::nullopt, false, false, false, false, false, ""},
        {"recording", activity("job-1", "recording", "recording"), false, false, true, true, true, "1m 5s"},
        {"recording, microphone paused", activity("job-1", "recording", "recording"), true, false, true, true,
         false, "1m 5s"},
        {"processing", activity("job-2", "processing", "transcribing_mic"), false, true, false, false, false,
         ""},
        {"same status and stage", activity("job-3", "processing", "processing"), false, false, false, false,
         false, ""},
        {"the runtime recording", activity("runtime", "Recording", "recording", 0), false, true, true, true,
         true, "0s"},
        {"the runtime error", activity("runtime", "Error", "error", 0), false, true, false, false, false, ""},
    };
    AudioLevelStore levels;
    CurrentActivitySection section(levels);
    section.resize(700, 400);
    section.show();
    // One section goes through the cases in turn, so each case also checks that rows left from the
    // previous one are gone, such as the meters once processing follows recording.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        section.setActivity(c.activity, c.microphonePaused);
        EXPECT_EQ(section.emptyState()->isVisible(), !c.activity);
        if (!c.activity) {
            EXPECT_EQ(section.emptyState()->height(), CurrentActivitySection::emptyHeight);
            EXPECT_EQ(symbolOf(section.emptyState()), "waveform");
            // Rows of an absent activity are null, not hidden, so the remaining checks would have
            // nothing to read.
            EXPECT_EQ(section.jobRow(), nullptr);
            continue;
        }
        ASSERT_NE(section.jobRow(), nullptr);
        EXPECT_EQ(section.stageRow()->valueView()->text().toStdString().empty(), false);
        EXPECT_EQ(section.statusRow() != nullptr, c.status);
        EXPECT_EQ(section.durationRow() != nullptr, c.duration);
        if (c.duration) {
            EXPECT_EQ(section.durationRow()->valueView()->text(), c.durationText);
        }
        EXPECT_EQ(section.meters() != nullptr, c.meters);
        // The divider comes and goes with the meters; one left behind by an earlier case would be
        // counted here.
        EXPECT_EQ(section.findChildren<QWidget*>("divider").size(), c.meters ? 1 : 0);
        if (c.meters) {
            EXPECT_EQ(section.meters()->microphoneRow() != nullptr, c.microphone);
        }
    }
}

TEST(CurrentActivitySection, TheApplicationsErrorShowsWhyTheStartFailed) {
    AudioLevelStore levels;
    CurrentActivitySection section(levels);
    // The markup in the reason is there to show that the label prints it literally and doesn't
    // render it as rich text.
    const std::string reason = "No audio input source is available for the <b>microphone</b>.";
    section.setActivity(activity("runtime", "Error", "error", 0), false, reason);
    EXPECT_EQ(section.stageRow()->valueView()->text(), "Error");
    EXPECT_EQ(section.statusRow()->valueView()->text().toStdString(), reason);
    EXPECT_EQ(section.statusRow()->valueView()->textFormat(), Qt::PlainText);
    // With no reason passed, the row must fall back to the status and not keep the reason from the
    // previous call.
    section.setActivity(activity("runtime", "Error", "error", 0), false);
    EXPECT_EQ(section.statusRow()->valueView()->text(), "Error");
}

TEST(CurrentActivitySection, LongJobIdsAreShortenedWithTheWholeIdAsHelp) {
    AudioLevelStore levels;
    CurrentActivitySection section(levels);
    section.setActivity(activity("f3a9c2d1-7b44-4e0a", "processing", "transcribing_mic"), false);
    // The hyphens are dropped and ten characters kept: "f3a9c2d1" plus "7b" from the next group.
    // The tooltip keeps the id as it came.
    EXPECT_EQ(section.jobRow()->valueView()->text(), "f3a9c2d17b");
    EXPECT_EQ(section.jobRow()->toolTip(), "f3a9c2d1-7b44-4e0a");
    EXPECT_EQ(section.stageRow()->valueView()->text(), "Transcribing microphone");
    EXPECT_EQ(section.statusRow()->valueView()->text(), "Processing");
    // Seven characters need no shortening, so this id keeps its hyphen.
    section.setActivity(activity("abc-def", "processing", "transcribing_mic"), false);
    EXPECT_EQ(section.jobRow()->valueView()->text(), "abc-def");
}

// Counts the layout passes asked of any widget while it lives.
class LayoutRequests : public QObject {
  public:
    // A filter on the application object sees events before their receivers do, whichever widget
    // they are for. Qt removes the filter when this object is destroyed, so the scope of an
    // instance sets what it counts.
    LayoutRequests() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        // Returning false passes the event on; returning true would swallow the layout pass being
        // counted.
        return false;
    }
};

// Delivers what the changes so far posted, the layout passes they asked for included.
void settle() {
    // Handling a layout request can post further ones, up through the parents, so one round might
    // leave some pending. The fixed number of rounds keeps the loop finite.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The duration counts up at every refresh of the dashboard: while only its digits change nothing
// is laid out again; a duration with more digits or units takes the room it needs, shown whole
// beside its label.
TEST(CurrentActivitySection, ACountingDurationLaysOutOnlyWhenItsShapeChanges) {
    AudioLevelStore levels;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* section = new CurrentActivitySection(levels);
    column->addWidget(section);
    // The stretch takes the spare height, so the section isn't pulled taller than it asks to be.
    column->addStretch(1);
    window.resize(700, 420);
    window.show();
    section->setActivity(activity("job-1", "recording", "recording", 70), false);
    settle();
    // This pointer is used to the end of the test, so the section must keep the same row while the
    // recording's duration changes, not build a new one.
    GridRow* duration = section->durationRow();
    ASSERT_NE(duration, nullptr);
    const auto shownWhole = [&] {
        const QLabel* value = duration->valueView();
        // A value narrower than its size hint would be cut off.
        EXPECT_GE(value->width(), value->sizeHint().width()) << value->text().toStdString();
        // QRect::right() is the last column inside the label, so the + 1 reaches the first column
        // after it. A label covering columns 0 to 99 puts the value at 99 + 1 + 8 + 1 + 8 = 117.
        EXPECT_EQ(value->x(), duration->labelView()->geometry().right() + 1 + 8 + 1 + 8);
        EXPECT_TRUE(test::widgetOverflows(window).isEmpty())
            << test::widgetOverflows(window).join(' ').toStdString();
    };
    shownWhole();
    {
        // Created after settle(), so the passes of the first layout aren't counted.
        LayoutRequests requests;
        // From 70 seconds, set above, to 119 the text runs from "1m 10s" to "1m 59s", with two
        // digits of seconds throughout. Starting at 65 would cross from "1m 5s" to "1m 10s", which
        // is a change of shape.
        for (int seconds = 71; seconds < 120; ++seconds) {
            section->setActivity(activity("job-1", "recording", "recording", seconds), false);
            settle();
        }
        EXPECT_EQ(duration->valueView()->text(), "1m 59s");
        EXPECT_EQ(requests.count, 0);
    }
    // Each value is compared with the one before it: 119 seconds drops to 5, then rises to ten
    // minutes, then to twelve hours and one second. Shrinking and growing are both covered.
    for (const double seconds : {5.0, 600.0, 3600.0 * 12 + 1}) {
        LayoutRequests requests;
        section->setActivity(activity("job-1", "recording", "recording", seconds), false);
        settle();
        EXPECT_GE(requests.count, 1) << seconds;
        shownWhole();
    }
}

// Titles and ids are numbered from 0, so a list of two holds "Meeting 0" and "Meeting 1". A count
// of zero gives an empty list.
std::vector<RecentMeeting> meetings(int count) {
    std::vector<RecentMeeting> list;
    for (int index = 0; index < count; ++index) {
        RecentMeeting meeting;
        meeting.id = "/nowhere/2026-12-15/m" + std::to_string(index);
        meeting.folderURL = meeting.id;
        meeting.title = "Meeting " + std::to_string(index);
        meeting.status = "failed";
        list.push_back(meeting);
    }
    return list;
}

TEST(RecentMeetingsSection, LimitsMoreAndTheFooter) {
    struct Case {
        const char* name;
        bool showsMore;
        int meetings;
        std::optional<int> limit;
        bool message;
        int rows;
        bool footer, moreVisible;
    };
    // The footer is needed for the more button or for a message, so it shows when either does. The
    // button needs meetings beyond the limit: 3 of 5 leaves two hidden, while 5 of 5 or a limit of
    // 9 leaves none. No limit at all lists everything.
    const Case cases[] = {
        {"status pane, limited", true, 5, 3, false, 3, true, true},
        {"limit of zero", true, 5, 0, false, 0, true, true},
        {"limit at the length", true, 5, 5, false, 5, false, false},
        {"limit above the length, with a message", true, 5, 9, true, 5, true, false},
        {"meetings pane", false, 5, std::nullopt, false, 5, false, false},
        {"meetings pane with a message", false, 5, std::nullopt, true, 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new section, so a message from one can't keep the footer open in the
        // next.
        RecentMeetingsSection section(c.showsMore);
        section.setLimit(c.limit);
        section.setMeetings(meetings(c.meetings), {});
        if (c.message) section.setActionMessage(QStringLiteral("Summary copied."), false);
        section.resize(720, 600);
        section.show();
        // The empty state depends on the meetings and not on the rows: a limit of zero lists none
        // of the five, yet the section doesn't count as empty.
        EXPECT_FALSE(section.emptyState()->isVisible());
        EXPECT_TRUE(section.table()->header()->isVisible());
        EXPECT_EQ(int(section.table()->rows().size()), c.rows);
        EXPECT_EQ(section.footer()->isVisible(), c.footer);
        EXPECT_EQ(section.moreButton()->isVisible(), c.moreVisible);
        EXPECT_EQ(section.banner()->isVisible(), c.message);
    }
}

TEST(RecentMeetingsSection, EmptyListMoreButtonAndBanner) {
    RecentMeetingsSection section(true);
    section.setLimit(0);
    section.show();
    EXPECT_TRUE(section.emptyState()->isVisible());
    EXPECT_EQ(section.emptyState()->height(), RecentMeetingsSection::emptyHeight);
    EXPECT_EQ(symbolOf(section.emptyState()), "calendar");
    EXPECT_FALSE(section.table()->isVisible());

    // The limit is still zero, so both meetings stay unlisted and the more button has something to
    // offer.
    section.setMeetings(meetings(2), {});
    QSignalSpy more(&section, &RecentMeetingsSection::moreRequested);
    QTest::mouseClick(section.moreButton(), Qt::LeftButton);
    EXPECT_EQ(more.size(), 1);

    // The second argument marks the message as an error, which selects the warning symbol.
    section.setActionMessage(QStringLiteral("Could not copy document: gone"), true);
    EXPECT_EQ(symbolOf(section.banner()->iconLabel()), "exclamationmark.triangle.fill");
    EXPECT_EQ(section.banner()->messageLabel()->text(), "Could not copy document: gone");
    // A long error wraps whole: its cause comes last.
    const QString error = QStringLiteral(
        "Could not rename the meeting: the folder 2026-12-16-0930 Weekly planning could not be moved "
        "(Permission denied)");
    // The width is fixed before the long message is set, because the wrapping depends on it.
    section.resize(720, 600);
    section.setActionMessage(error, true);
    QCoreApplication::processEvents();
    QLabel* message = section.banner()->messageLabel();
    // The banner keeps the message as given, while its label holds the text with line breaks put
    // in.
    EXPECT_EQ(section.banner()->message(), error);
    const QStringList lines = message->text().split(QLatin1Char('\n'));
    // Joining the lines again must give back every word, so a text cut short or elided would fail.
    // Whitespace is simplified on both sides because the breaks may replace spaces.
    EXPECT_EQ(lines.join(QLatin1Char(' ')).simplified(), error.simplified());
    EXPECT_GT(lines.size(), 1);
    // Room for each line in height, and below for each line in width, shows that the wrapped text
    // isn't clipped.
    EXPECT_GE(message->height(), int(lines.size()) * message->fontMetrics().lineSpacing());
    for (const QString& line : lines)
        EXPECT_LE(TextFit::width(message->fontMetrics(), line), message->width());
    section.setActionMessage(QStringLiteral("Summary copied."), false);
    EXPECT_EQ(symbolOf(section.banner()->iconLabel()), "arrow.clockwise");
    EXPECT_EQ(section.banner()->iconLabel()->property(SymbolIcons::colorProperty).value<QColor>(),
              CVDesign::green());

    // The rows' actions come out of the table.
    section.setLimit(std::nullopt);
    // Lifting the limit must list the meetings already held, with no second setMeetings(). The
    // assertion also guards the index 1 used below.
    ASSERT_EQ(section.table()->rows().size(), 2u);
    QSignalSpy deletes(section.table(), &RecentMeetingsTable::deleteRequested);
    QTest::mouseClick(section.table()->rows()[1]->deleteButton(), Qt::LeftButton);
    // Must be fatal, since the next line reads the first recorded signal.
    ASSERT_EQ(deletes.size(), 1);
    // The signal carries the meeting itself, so the title shows that the second row sent its own
    // and not the first one's.
    EXPECT_EQ(deletes[0][0].value<RecentMeeting>().title, "Meeting 1");
}

TEST(AutopilotSection, TheSwitchAndPillFollowTheState) {
    AutopilotSection section;
    section.show();
    // Checks the button and the pill together, as both must tell the same state: the button names
    // the action a click would ask for, the pill the state it is in now.
    const auto check = [&](bool on) {
        SCOPED_TRACE(on ? "on" : "off");
        EXPECT_EQ(section.switchButton()->text(), on ? "Disable Autopilot" : "Enable Autopilot");
        EXPECT_EQ(symbolOf(section.switchButton()), on ? "pause.circle" : "play.circle");
        EXPECT_EQ(section.switchButton()->role(),
                  on ? ToolbarButtonRole::destructive : ToolbarButtonRole::primary);
        EXPECT_TRUE(section.switchButton()->isEnabled());
        EXPECT_EQ(section.statePill()->text(), on ? "Autopilot is on" : "Autopilot is off");
        EXPECT_EQ(section.statePill()->dotColor(), on ? CVDesign::green() : CVDesign::secondaryText());
    };
    // A new section counts as off until it is told otherwise.
    check(false);
    section.setAutopilotEnabled(true);
    check(true);

    QSignalSpy toggles(&section, &AutopilotSection::toggleAutopilotRequested);
    QTest::mouseClick(section.switchButton(), Qt::LeftButton);
    EXPECT_EQ(toggles.size(), 1);
    check(true);  // the pane changes only when the new state comes back

    EXPECT_FALSE(section.errorLabel()->isVisible());
    // As with the activity's error, markup in the text must show literally.
    section.setScheduleError(QStringLiteral("<b>HTTP 503</b>"));
    EXPECT_TRUE(section.errorLabel()->isVisible());
    EXPECT_EQ(section.errorLabel()->textFormat(), Qt::PlainText);
    // Clearing the error hides its label again, and the schedule has to be visible afterwards.
    section.setScheduleError(std::nullopt);
    EXPECT_FALSE(section.errorLabel()->isVisible());
    EXPECT_TRUE(section.schedule()->isVisible());
}

}  // namespace
}  // namespace corvane
