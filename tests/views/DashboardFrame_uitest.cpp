/*
 * Checks the dashboard's toolbar and sidebar from the outside: a test fills a ToolbarState or
 * SidebarState, passes it to setState, and reads texts, enabled flags, symbols, geometry or pixels
 * back from the child widgets. Clicks are followed through QSignalSpy, since both widgets answer
 * with signals. Tests that run in two languages set LANGUAGE, bump gettext's catalogue counter and
 * only then build the widget, so that its texts are looked up in that language. Where positions
 * matter, the widget is sized and shown, and pending events are processed before its layout is
 * measured.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/storage/Job.hpp"
#include "dashboard/DashboardStatusLabels.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/ElidingText.hpp"
#include "views/components/LinkButton.hpp"
#include "views/components/StatusPill.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/window/DashboardSidebar.hpp"
#include "views/window/DashboardToolbar.hpp"
#include "views/window/SidebarState.hpp"
#include "views/window/ToolbarState.hpp"

// The counter belongs to GNU gettext, which keeps translations it has already looked up. Raising
// it makes those results stale; without that, a change of LANGUAGE within the process could still
// yield texts of the previous language.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

// Registered while globals are initialised, so its SetUp runs before the first test and its
// TearDown after the last; the tests here build no application object themselves.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Reads the symbol's name from a dynamic property, because the drawn icon cannot be compared by
// name. A widget without the property gives an empty string, which fails a comparison with a name.
QString symbol(const QWidget* widget) {
    return widget->property(SymbolIcons::symbolProperty).toString();
}

// Allows 2 steps per channel for rounding in blending: 120 expected accepts 118 to 122. The point
// counts image pixels, which equal widget coordinates only at a device pixel ratio of 1. Alpha is
// not compared.
void expectPixelNear(const QImage& image, QPoint at, const QColor& expected) {
    const QColor seen = image.pixelColor(at);
    EXPECT_NEAR(seen.red(), expected.red(), 2) << at.x() << "," << at.y();
    EXPECT_NEAR(seen.green(), expected.green(), 2) << at.x() << "," << at.y();
    EXPECT_NEAR(seen.blue(), expected.blue(), 2) << at.x() << "," << at.y();
}

// Gives the opaque colour seen when a translucent one is painted on an opaque one; the alpha of
// the lower colour is ignored. A channel of 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Returned by value, so a test can alter its copy without touching the others. The flag against
// starting is set by hand, as the state is plain input here and the toolbar is not asked to work
// it out.
ToolbarState recording() {
    ToolbarState state;
    state.effectiveAppState = AppState::recording;
    state.activitySummary = QStringLiteral("Recording");
    state.activityDuration = 65;
    state.canStartRecording = false;
    return state;
}

TEST(DashboardToolbar, StatesDecideTextsAndWhichControlsAct) {
    // The pill and the permissions button take turns: pillShown false means that the button must
    // be there instead. The pill's width is compared only while it is shown, so the 0 in the
    // permissions case is never checked.
    struct Case {
        const char* name;
        ToolbarState state;
        QString subtitle;
        bool pillShown;
        int pillWidth;
        bool record, stop, microphone, forceStop, recheck;
    };
    ToolbarState permissions;
    permissions.needsPermissionSetup = true;
    permissions.effectiveAppState = AppState::needsPermissions;
    permissions.canStartRecording = false;
    // Stopping differs from recording in the stop button alone: the microphone and force-stop
    // buttons stay enabled, so a stop that hangs can still be forced.
    ToolbarState stopping = recording();
    stopping.isStoppingRecording = true;
    ToolbarState processing;
    processing.effectiveAppState = AppState::processing;
    processing.activitySummary = QStringLiteral("Transcribing microphone \u00b7 Processing");
    ToolbarState rechecking;
    rechecking.isRecheckingPermissions = true;
    const Case cases[] = {
        {"idle", ToolbarState{}, "No active job.", true, 116, true, false, false, false, true},
        {"permissions", permissions, "Permissions are needed before recording.", false, 0, false, false,
         false, false, true},
        {"recording", recording(), "Recording", true, 212, false, true, true, true, true},
        {"stopping", stopping, "Recording", true, 212, false, false, true, true, true},
        // Nothing to force-stop while a meeting is processed.
        {"processing", processing, "Transcribing microphone \u00b7 Processing", true, 116, true, false, false,
         false, true},
        {"rechecking", rechecking, "No active job.", true, 116, true, false, false, false, false},
    };
    // A new toolbar for each case keeps one state from leaning on what an earlier one left behind.
    for (const Case& c : cases) {
        DashboardToolbar toolbar;
        toolbar.setState(c.state);
        EXPECT_EQ(toolbar.subtitleLabel()->text(), c.subtitle) << c.name;
        // The toolbar is never shown in this test, so isVisible() would be false for all its
        // children. isHidden() tells whether the child itself was hidden.
        EXPECT_EQ(!toolbar.statusPill()->isHidden(), c.pillShown) << c.name;
        EXPECT_EQ(!toolbar.permissionsButton()->isHidden(), !c.pillShown) << c.name;
        if (c.pillShown) {
            EXPECT_EQ(toolbar.statusPill()->width(), c.pillWidth) << c.name;
        }
        EXPECT_EQ(toolbar.recordButton()->isEnabled(), c.record) << c.name;
        EXPECT_EQ(toolbar.stopButton()->isEnabled(), c.stop) << c.name;
        EXPECT_EQ(toolbar.microphoneButton()->isEnabled(), c.microphone) << c.name;
        EXPECT_EQ(toolbar.forceStopButton()->isEnabled(), c.forceStop) << c.name;
        EXPECT_EQ(toolbar.recheckButton()->isEnabled(), c.recheck) << c.name;
    }
}

TEST(DashboardToolbar, RecordingShowsTheRunningDurationAndStoppingTheHourglass) {
    DashboardToolbar toolbar;
    toolbar.setState(recording());
    EXPECT_EQ(toolbar.statusPill()->text(), "Recording");
    // 65 seconds split into 1 minute and 5 seconds.
    EXPECT_EQ(toolbar.statusPill()->durationText(), "1m 5s");
    EXPECT_EQ(toolbar.statusPill()->dotColor(), CVDesign::red());
    EXPECT_EQ(toolbar.stopButton()->accessibleName(), "Stop Recording");
    EXPECT_EQ(symbol(toolbar.stopButton()), "stop.circle");

    // The same toolbar gets a second state, so names, tooltips and symbols must be replaced and
    // not just set once. Stopping and a paused microphone are combined to show that each button
    // follows its own flag.
    ToolbarState state = recording();
    state.isStoppingRecording = true;
    state.isMicrophonePaused = true;
    toolbar.setState(state);
    EXPECT_EQ(toolbar.stopButton()->accessibleName(), "Stopping Recording");
    EXPECT_EQ(toolbar.stopButton()->toolTip(), "Stopping Recording");
    EXPECT_EQ(symbol(toolbar.stopButton()), "hourglass");
    EXPECT_EQ(toolbar.microphoneButton()->accessibleName(), "Resume Microphone");
    EXPECT_EQ(toolbar.microphoneButton()->toolTip(), "Resume microphone capture.");
    EXPECT_EQ(symbol(toolbar.microphoneButton()), "mic.fill");
}

TEST(DashboardToolbar, PillsTitleAndColourEachState) {
    struct Case {
        AppState state;
        const char* title;
        QColor color;
    };
    // Two colours serve two states each: yellow for setup and processing, red for recording and
    // error. The title is what tells such a pair apart.
    const Case cases[] = {{AppState::idle, "Idle", CVDesign::green()},
                          {AppState::needsPermissions, "Needs setup", CVDesign::yellow()},
                          {AppState::recording, "Recording", CVDesign::red()},
                          {AppState::processing, "Processing", CVDesign::yellow()},
                          {AppState::error, "Error", CVDesign::red()}};
    for (const Case& c : cases) {
        EXPECT_EQ(StatusPill::title(c.state), c.title);
        EXPECT_EQ(StatusPill::color(c.state), c.color) << c.title;
    }
    // A pill can also be built from a free text and a colour. The tags must come back from text()
    // untouched.
    StatusPill free(QStringLiteral("<b>Calendar</b> unavailable"), CVDesign::yellow());
    EXPECT_EQ(free.text(), "<b>Calendar</b> unavailable") << "shown as it is";
    EXPECT_EQ(free.height(), 34);
}

TEST(DashboardToolbar, GeometryFollowsTheDesign) {
    DashboardToolbar toolbar;
    toolbar.resize(760, 72);
    toolbar.show();
    EXPECT_EQ(toolbar.height(), 72);
    EXPECT_EQ(toolbar.controlRow()->height(), 34);
    EXPECT_EQ(toolbar.recordButton()->size(), QSize(104, 34));
    EXPECT_EQ(toolbar.stopButton()->size(), QSize(34, 34));
    EXPECT_EQ(toolbar.titleBlock()->x(), 16);
    // QRect::right() is the last column inside the rectangle, so a margin of 16 in a width of 760
    // puts it at 743, not 744.
    EXPECT_EQ(toolbar.controlRow()->geometry().right(), 760 - 16 - 1);
    EXPECT_EQ(ToolbarTextButton::width(ToolbarButtonRole::primary), 132);
    EXPECT_EQ(ToolbarTextButton::width(ToolbarButtonRole::destructive), 140);
    // The plain role has no fixed width; the empty optional says so, and a caller has to check it
    // before using a number.
    EXPECT_EQ(ToolbarTextButton::width(ToolbarButtonRole::plain), std::nullopt);
    expectPixelNear(toolbar.grab().toImage(), {8, 4}, CVDesign::contentBackground());
    // The button's geometry is relative to the control row, so the row's position is added to get
    // toolbar coordinates. The point lies 4 in from the left edge and halfway down the height of
    // 34, on the fill and away from the corners.
    expectPixelNear(
        toolbar.grab().toImage(),
        toolbar.recordButton()->geometry().translated(toolbar.controlRow()->pos()).topLeft() + QPoint(4, 17),
        CVDesign::accent());

    // Taken before the toolbar is narrowed, as the width to compare with afterwards.
    const int controls = toolbar.controlRow()->width();
    ToolbarState state;
    state.activitySummary = QString("A very long activity summary that cannot fit. ").repeated(4);
    toolbar.setState(state);
    // At its minimum width the toolbar has no room to spare, so the long subtitle has to give way:
    // the controls keep their width, the title block at least 142, and the subtitle ends in an
    // ellipsis.
    toolbar.resize(toolbar.minimumSizeHint().width(), 72);
    QApplication::processEvents();
    EXPECT_EQ(toolbar.controlRow()->width(), controls) << "the control row never compresses";
    EXPECT_GE(toolbar.titleBlock()->width(), 142);
    EXPECT_TRUE(toolbar.subtitleLabel()->displayedText().endsWith(QChar(0x2026)));
}

// A job's stage and status read whole in the smallest window, in either language: a little too
// long, they are drawn smaller rather than cut.
TEST(DashboardToolbar, AProcessingJobsStageAndStatusShowWholeInTheSmallestWindow) {
    for (const char* language : {"en", "ru"}) {
        SCOPED_TRACE(language);
        test::ScopedEnvironment environment;
        environment.set("LANGUAGE", language);
        // Has to come after LANGUAGE is set and before the toolbar and the summary are made, as
        // both look up their texts from here on.
        ++_nl_msg_cat_cntr;
        DashboardToolbar toolbar;
        ToolbarState state;
        state.effectiveAppState = AppState::processing;
        state.activitySummary = QString::fromStdString(
            DashboardStatusLabels::summaryText(JobStatus::processing, JobStage::transcribingMic));
        state.activityDuration = 65;
        toolbar.setState(state);
        toolbar.resize(700, 72);  // the window's 900 less the sidebar
        toolbar.show();
        QApplication::processEvents();
        // displayedText() is what is left after eliding, so equality with the full summary means
        // that nothing was cut.
        EXPECT_EQ(toolbar.subtitleLabel()->displayedText(), *state.activitySummary);
    }
    // By now the last ScopedEnvironment of the loop is destroyed. Raising the counter once more
    // keeps later tests from getting texts remembered from the Russian pass.
    ++_nl_msg_cat_cntr;
}

// The title stands still whatever the subtitle says, on one line or two, in either language and
// at the window's sizes; the subtitle keeps its own size, and two lines stay inside the band.
TEST(DashboardToolbar, TheTitleStandsStillWhateverTheSubtitleHolds) {
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment;
        environment.set("LANGUAGE", language);
        ++_nl_msg_cat_cntr;
        ToolbarState idle;
        ToolbarState permissions;
        permissions.needsPermissionSetup = true;
        // Copies the permissions state, so both setup flags are set at once and the subtitle has
        // the two to choose between.
        ToolbarState noMicrophone = permissions;
        noMicrophone.microphoneNotFound = true;
        ToolbarState processing;
        processing.effectiveAppState = AppState::processing;
        processing.activitySummary = QString::fromStdString(
            DashboardStatusLabels::summaryText(JobStatus::processing, JobStage::transcribingMic));
        ToolbarState failed;
        failed.effectiveAppState = AppState::error;
        // Stands for a reason that comes from outside the app and has no bound on its length, the
        // one kind of subtitle here that may be cut.
        failed.activitySummary = QStringLiteral(
            "Error · The audio server refused the microphone's stream while the recording started");
        ToolbarState starved;
        starved.effectiveAppState = AppState::recording;
        starved.activitySummary = QStringLiteral("Recording");
        starved.activityDuration = 3725;
        starved.microphoneWithoutAudio = true;
        ToolbarState bothStarved = starved;
        bothStarved.systemAudioWithoutAudio = true;
        // Keeps the flag for a silent microphone from the state it copies, so a missing microphone
        // is tested together with it.
        ToolbarState gone = starved;
        gone.microphoneNotFound = true;
        for (const int width : {700, 740, 1200}) {
            DashboardToolbar toolbar;
            toolbar.resize(width, DashboardToolbar::bandHeight);
            toolbar.show();
            // Filled by the first state at each width, so positions are compared within one
            // language and one width only. The list ends with idle again, which catches a title
            // that moves for a longer subtitle and does not come back.
            std::optional<QPoint> titleAt;
            for (const ToolbarState& state :
                 {idle, permissions, noMicrophone, processing, failed, starved, bothStarved, gone, idle}) {
                toolbar.setState(state);
                QApplication::processEvents();
                const std::string where = std::string(language) + " at " + std::to_string(width) + ": " +
                                          toolbar.subtitleLabel()->text().toStdString();
                // Mapped to the toolbar because a position relative to the title's parent would
                // stay the same if the whole block moved.
                const QPoint at = toolbar.titleLabel()->mapTo(&toolbar, QPoint(0, 0));
                if (!titleAt) titleAt = at;
                EXPECT_EQ(at, *titleAt) << where;
                const ElidedLabel& subtitle = *toolbar.subtitleLabel();
                const QFontMetrics metrics(CVTypography::pageSubtitle());
                EXPECT_EQ(subtitle.font(), CVTypography::pageSubtitle()) << where;
                // One line takes the font's height, two take twice its line spacing, which
                // includes the leading. With a height of 17 and a leading of 1, only 17 and 36
                // pass; a height between them would mean a clipped line.
                EXPECT_TRUE(subtitle.height() == metrics.height() ||
                            subtitle.height() == 2 * metrics.lineSpacing())
                    << where << ": " << subtitle.height();
                EXPECT_LE(subtitle.mapTo(&toolbar, QPoint(0, subtitle.height())).y(),
                          DashboardToolbar::bandHeight)
                    << where;
                // The app's own notes show whole; an outside reason longer than two lines is cut.
                if (!state.activitySummary || state.effectiveAppState != AppState::error) {
                    EXPECT_FALSE(subtitle.displayedText().endsWith(QChar(0x2026))) << where;
                }
            }
        }
    }
    ++_nl_msg_cat_cntr;
}

// Tracks of a recording without their audio (a stream the server stopped feeding, the device
// still there) are said beside the recording's pill in either language, each in its own words,
// until the audio is back; a microphone gone altogether is said as such, and nothing is said once
// the recording is over.
TEST(DashboardToolbar, TracksWithoutTheirAudioAreSaidBesideTheRecordingInBothLanguages) {
    // The three flags go into the state as they are; the two texts are the subtitle expected in
    // each language.
    struct Case {
        bool microphone;
        bool system;
        bool microphoneNotFound;
        const char* english;
        const char* russian;
    };
    // The fourth case sets the system audio flag too, and the missing microphone is what gets
    // said. The last clears all flags and gets the plain summary back, the same in both languages
    // because the test passes it in as a fixed text.
    const Case cases[] = {
        {true, false, false, "No microphone audio: its track records silence.",
         "Нет звука микрофона: в дорожке тишина."},
        {false, true, false, "No system audio: its track records silence.",
         "Нет системного звука: в дорожке тишина."},
        {true, true, false, "No audio: both tracks record silence.", "Нет звука: в обеих дорожках тишина."},
        {false, true, true, "No microphone: its track records silence.", "Нет микрофона: в дорожке тишина."},
        {false, false, false, "Recording", "Recording"},
    };
    for (const char* language : {"en", "ru"}) {
        SCOPED_TRACE(language);
        test::ScopedEnvironment environment;
        environment.set("LANGUAGE", language);
        ++_nl_msg_cat_cntr;
        const bool russian = std::string(language) == "ru";
        DashboardToolbar toolbar;
        // One toolbar goes through all the cases, so a note left over from an earlier state would
        // show up in a later one.
        for (const Case& c : cases) {
            ToolbarState state;
            state.effectiveAppState = AppState::recording;
            state.activitySummary = QStringLiteral("Recording");
            state.microphoneWithoutAudio = c.microphone;
            state.systemAudioWithoutAudio = c.system;
            state.microphoneNotFound = c.microphoneNotFound;
            toolbar.setState(state);
            EXPECT_EQ(toolbar.subtitleLabel()->text(), QString::fromUtf8(russian ? c.russian : c.english));
            EXPECT_TRUE(toolbar.stopButton()->isEnabled());
            // The audio flags stay set and just the app state changes, which proves that the note
            // depends on the recording and not on the flags alone.
            state.effectiveAppState = AppState::processing;
            toolbar.setState(state);
            EXPECT_EQ(toolbar.subtitleLabel()->text(), "Recording") << "not once the recording is over";
        }
    }
    ++_nl_msg_cat_cntr;
}

TEST(DashboardToolbar, ControlsAskTheirActionsAndADisabledRecordNeverDoes) {
    DashboardToolbar toolbar;
    ToolbarState state;
    state.needsPermissionSetup = true;
    state.canStartRecording = false;
    toolbar.setState(state);
    QSignalSpy panes(&toolbar, &DashboardToolbar::paneSelected);
    QSignalSpy starts(&toolbar, &DashboardToolbar::startRecordingRequested);
    toolbar.permissionsButton()->click();
    ASSERT_EQ(panes.count(), 1);
    EXPECT_EQ(panes.at(0).at(0).value<DashboardPane>(), DashboardPane::permissions);
    toolbar.recordButton()->click();
    // click() does nothing on a disabled button, so the line before tests Qt's own guard. Emitting
    // clicked() goes round that guard, and the toolbar itself must then hold the request back.
    emit toolbar.recordButton()->clicked();
    EXPECT_EQ(starts.count(), 0);
    EXPECT_EQ(toolbar.recordButton()->accessibleName(), "Start Recording");
    EXPECT_EQ(toolbar.recordButton()->toolTip(), "Start Recording");
    EXPECT_EQ(toolbar.recordButton()->text(), "Record");

    QSignalSpy rechecks(&toolbar, &DashboardToolbar::recheckRequested);
    toolbar.recheckButton()->click();
    EXPECT_EQ(rechecks.count(), 1);
    EXPECT_EQ(toolbar.forceStopButton()->toolTip(),
              "Force-stop the active recording if the normal stop button is stuck.");
}

// A force-stop discards the recording: it goes ahead only once the question is answered yes, and
// the question's own box offers Cancel as the default.
TEST(DashboardToolbar, ForceStopAsksBeforeDiscardingTheRecording) {
    DashboardToolbar toolbar;
    toolbar.setState(recording());
    QSignalSpy forceStops(&toolbar, &DashboardToolbar::forceStopRecordingRequested);
    int asked = 0;
    bool answer = false;
    // The lambda holds references to asked and answer, so changing answer below changes the reply
    // of the next click without setting the question again.
    toolbar.setDiscardQuestion([&](QWidget*) {
        ++asked;
        return answer;
    });
    toolbar.forceStopButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(forceStops.count(), 0);
    answer = true;
    toolbar.forceStopButton()->click();
    EXPECT_EQ(forceStops.count(), 1);

    QString seenText, seenDefault;
    QStringList seenButtons;
    // The question blocks in the event loop of its dialog, so the inspection has to be queued
    // beforehand. It runs once that loop is turning, when the box is the active modal widget, and
    // its key press is what ends the loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenText = box->text();
        seenDefault = box->defaultButton()->text();
        for (QAbstractButton* button : box->buttons()) seenButtons << button->text();
        // Return triggers the default button, so the false result below shows that a hasty key
        // press does not discard the recording.
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(DashboardToolbar::askToDiscardRecording(&toolbar)) << "Return keeps the recording";
    EXPECT_EQ(seenText, "Discard this recording? Its audio will be deleted.");
    EXPECT_EQ(seenDefault, "Cancel");
    // The order of buttons in a message box depends on the platform's style, so they are sorted
    // before the comparison.
    seenButtons.sort();
    EXPECT_EQ(seenButtons, (QStringList{"Cancel", "Discard"}));
}

TEST(DashboardSidebar, ListsEveryPaneInA200WideColumn) {
    DashboardSidebar sidebar;
    sidebar.resize(200, 620);
    sidebar.show();
    EXPECT_EQ(sidebar.width(), 200);
    // Must follow the order of DashboardPanes::all(), since the loop pairs the two by index. A new
    // pane needs its title added at the same place.
    const char* titles[] = {"Status",   "Meetings", "Autopilot",  "Notifications",
                            "Settings", "Logs",     "Permissions"};
    int index = 0;
    int previousBottom = -1;
    for (const DashboardPane pane : DashboardPanes::all()) {
        QWidget* row = sidebar.rowFor(pane);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->accessibleName(), titles[index++]);
        EXPECT_EQ(row->height(), 34);
        EXPECT_EQ(row->width(), 200 - 8);
        // The starting value of -1 means that there is no row above, so the first row is not
        // measured for a gap.
        if (previousBottom >= 0) {
            EXPECT_EQ(row->y() - previousBottom, 6);
        }
        // The first position below the row, not its last line. With rows 34 high and gaps of 6,
        // each row starts 40 below the one before.
        previousBottom = row->y() + row->height();
        EXPECT_EQ(symbol(row), QString::fromUtf8(DashboardPanes::icon(pane).data()));
    }
    EXPECT_EQ(DashboardSidebar::appVersionText(), "v0.1.0");
}

TEST(DashboardSidebar, TheSelectedRowIsAccentOnAFaintAccent) {
    DashboardSidebar sidebar;
    sidebar.resize(200, 620);
    SidebarState state;
    state.selectedPane = DashboardPane::logs;
    sidebar.setState(state);
    sidebar.show();
    for (const DashboardPane pane : DashboardPanes::all())
        EXPECT_EQ(sidebar.rowFor(pane)->property(SymbolIcons::colorProperty).value<QColor>(),
                  pane == DashboardPane::logs ? CVDesign::accent() : CVDesign::primaryText());
    const QImage image = sidebar.grab().toImage();
    const QWidget* logs = sidebar.rowFor(DashboardPane::logs);
    // The selected background is translucent, so the grabbed pixel is its blend with the sidebar's
    // own background, worked out by over(). The point is 4 in from the left and halfway down the
    // row, beside the content.
    expectPixelNear(image, logs->mapTo(&sidebar, QPoint(4, 17)),
                    over(CVDesign::selectedSidebarBackground(), CVDesign::chromeBackground()));
    expectPixelNear(image, sidebar.rowFor(DashboardPane::status)->mapTo(&sidebar, QPoint(4, 17)),
                    CVDesign::chromeBackground());

    QSignalSpy selected(&sidebar, &DashboardSidebar::paneSelected);
    // rowFor() returns a plain QWidget, and the cast is unchecked: the rows have to remain
    // QAbstractButtons for this click to be valid.
    static_cast<QAbstractButton*>(sidebar.rowFor(DashboardPane::meetings))->click();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<DashboardPane>(), DashboardPane::meetings);
}

TEST(DashboardSidebar, TheUnreadBadgeShowsTheFullCount) {
    DashboardSidebar sidebar;
    // No unread items give an empty text instead of a zero, and 120 is written out with no upper
    // limit such as 99+. The sidebar is reused, so each count must replace the last.
    const std::pair<std::size_t, const char*> cases[] = {{0, ""}, {1, "1"}, {120, "120"}};
    for (const auto& [count, shown] : cases) {
        SidebarState state;
        state.unreadCount = count;
        sidebar.setState(state);
        EXPECT_EQ(sidebar.badgeText(), shown) << count;
    }
}

TEST(DashboardSidebar, FooterFollowsTheUpdateCheck) {
    DashboardSidebar sidebar;
    QSignalSpy checks(&sidebar, &DashboardSidebar::checkForUpdatesRequested);
    SidebarState state;
    sidebar.setState(state);
    EXPECT_TRUE(sidebar.updateMessage()->isHidden());
    EXPECT_TRUE(sidebar.downloadButton()->isHidden());
    EXPECT_EQ(symbol(sidebar.checkButton()), "arrow.clockwise");
    EXPECT_EQ(sidebar.checkButton()->toolTip(), "Check for updates");
    sidebar.checkButton()->click();
    EXPECT_EQ(checks.count(), 1);

    // A running check, an error message and an available update are set together to show that each
    // part of the footer follows its own field; an error does not hide the download button.
    state.isCheckingForUpdates = true;
    state.updateCheckMessage = QStringLiteral("<b>Update</b> check failed.");
    state.updateCheckMessageIsError = true;
    state.hasAvailableUpdate = true;
    sidebar.setState(state);
    EXPECT_EQ(symbol(sidebar.checkButton()), "arrow.triangle.2.circlepath");
    EXPECT_FALSE(sidebar.checkButton()->isEnabled());
    // The disabled button swallows the click, so the count stays at the 1 from before and no
    // second check is asked for.
    sidebar.checkButton()->click();
    EXPECT_EQ(checks.count(), 1);
    EXPECT_FALSE(sidebar.updateMessage()->isHidden());
    // Plain text keeps Qt from reading the tags in the message as rich text.
    EXPECT_EQ(sidebar.updateMessage()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sidebar.updateMessage()->palette().color(QPalette::WindowText), CVDesign::red());
    EXPECT_FALSE(sidebar.downloadButton()->isHidden());
    EXPECT_EQ(sidebar.downloadButton()->accessibleName(), "Download update");
    EXPECT_FALSE(sidebar.websiteLink()->text().isEmpty());
}

// The unread badge sits at the notifications row's trailing edge, clear of the icon and of the
// title, with one, two or three digits and in both languages: on the bell's corner it covered the
// title's first letter. It is at least 22 high, and every title, the notifications row's beside
// the badge included, shows whole.
TEST(DashboardSidebar, TheUnreadBadgeSitsAtTheRowsTrailingEdgeClearOfTheTitle) {
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment;
        environment.set("LANGUAGE", language);
        ++_nl_msg_cat_cntr;
        for (const std::size_t count : {std::size_t(2), std::size_t(12), std::size_t(120)}) {
            DashboardSidebar sidebar;
            SidebarState state;
            state.unreadCount = count;
            sidebar.setState(state);
            sidebar.resize(200, 580);
            sidebar.show();
            QCoreApplication::processEvents();
            const std::string where = std::string(language) + " " + std::to_string(count);
            QWidget* row = sidebar.rowFor(DashboardPane::notifications);
            // Both rectangles are used in the row's own coordinates, so they can be compared with
            // its width and with each other.
            const QRect badge = sidebar.badgeRect();
            const QRect title = sidebar.titleRect(DashboardPane::notifications);
            ASSERT_FALSE(badge.isEmpty()) << where;
            // QRect::right() is inclusive. In a row 192 wide the badge's last column must be 183:
            // 192 - 1 - 183 = 8.
            EXPECT_EQ(row->width() - 1 - badge.right(), 8) << where << ": 8 from the trailing edge";
            EXPECT_GT(badge.left(), 10 + 18) << where << ": clear of the icon";
            // The extra 1 is again for the inclusive right(): a title ending at column 150 and a
            // badge starting at 159 leave 159 - 150 - 1 = 8 free columns.
            EXPECT_GE(badge.left() - title.right() - 1, 8) << where << ": 8 clear of the title";
            EXPECT_GE(badge.height(), 22) << where;
            // The row comes as a QWidget pointer, and dynamic_cast finds the ElidingText part of
            // the same object, or gives null if there is none.
            const auto* eliding = dynamic_cast<const ElidingText*>(row);
            ASSERT_NE(eliding, nullptr);
            const QFontMetrics metrics(CVTypography::bodySemibold());
            // Equality of the displayed and full text shows only that no eliding took place. This
            // line also makes sure that the text really fits in the space beside the badge.
            EXPECT_LE(TextFit::width(metrics, eliding->displayedText()), title.width()) << where;
            EXPECT_EQ(eliding->displayedText(), eliding->fullText()) << where;
            // The tooltip has to be empty while the title shows whole.
            EXPECT_TRUE(row->toolTip().isEmpty()) << where;
            for (const DashboardPane pane : DashboardPanes::all()) {
                if (pane == DashboardPane::notifications) continue;
                const auto* other = dynamic_cast<const ElidingText*>(sidebar.rowFor(pane));
                EXPECT_EQ(other->displayedText(), other->fullText()) << where;
            }
        }
        // Without a badge the title has the row.
        DashboardSidebar sidebar;
        sidebar.resize(200, 580);
        sidebar.show();
        // This sidebar was given no state at all, so its defaults must count as no unread items.
        const auto* row = dynamic_cast<const ElidingText*>(sidebar.rowFor(DashboardPane::notifications));
        EXPECT_EQ(row->displayedText(), row->fullText()) << language;
        EXPECT_TRUE(sidebar.badgeRect().isEmpty());
    }
    ++_nl_msg_cat_cntr;
}

// A long error shows as whole lines, three at most, the third cut with an ellipsis; the label is
// as high as its lines, so none is clipped at the top or the bottom.
TEST(DashboardSidebar, ALongUpdateErrorShowsWholeLinesUpToThree) {
    DashboardSidebar sidebar;
    sidebar.resize(200, 580);
    sidebar.show();
    SidebarState state;
    state.updateCheckMessage = QStringLiteral(
        "Could not check for updates: Could not resolve host: corvane.app (the name server did not answer "
        "in time)");
    state.updateCheckMessageIsError = true;
    sidebar.setState(state);
    // The message is broken to fit the label's width, so the sidebar was sized and shown first,
    // and pending layout events are handled before anything is measured.
    QCoreApplication::processEvents();
    QLabel* message = sidebar.updateMessage();
    // The line breaks are part of the label's text, so splitting at them counts the lines that are
    // shown.
    const QStringList lines = message->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << message->text().toStdString();
    EXPECT_GE(message->height(), message->sizeHint().height());
    EXPECT_GE(message->height(), 3 * message->fontMetrics().height());
    // The tooltip holds the complete message, since the label has lost its end.
    EXPECT_EQ(message->toolTip(), *state.updateCheckMessage);
    // A line wider than the label would be clipped or wrapped once more, and the count of three
    // would no longer be true.
    for (const QString& line : lines)
        EXPECT_LE(message->fontMetrics().horizontalAdvance(line), message->width());

    // The label is updated in place, so the pointer from above is still used. A message that fits
    // must also clear the tooltip left by the long one.
    state.updateCheckMessage = QStringLiteral("You are using the latest version.");
    state.updateCheckMessageIsError = false;
    sidebar.setState(state);
    EXPECT_FALSE(message->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(message->toolTip().isEmpty());
}

}  // namespace
}  // namespace corvane
