/*
 * Drives a real dashboard window over a view model fed by a test rig and checks what the window
 * shows: geometry, colours, toolbar text, panes and the notification badge. A test changes the
 * rig's jobs, application state, permissions or files, refreshes the model, and reads the widgets
 * once the refresh has finished. The refresh is asynchronous, so widgets read without that wait
 * may still show the earlier state. The tests of the Status pane build their own rig and window,
 * because the language has to be set before any text is looked up; the others share one fixture.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <mutex>
#include <set>
#include <thread>

#include "core/notifications/InAppNotificationStore.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/Job.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/StatusPill.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/design/CVDesign.hpp"
#include "views/panes/AutopilotSection.hpp"
#include "views/panes/LogsPane.hpp"
#include "views/panes/NotificationsPane.hpp"
#include "views/panes/PermissionsPane.hpp"
#include "views/panes/RecentMeetingsSection.hpp"
#include "views/panes/RecentMeetingsTable.hpp"
#include "views/panes/StatusBanner.hpp"
#include "views/settings/SettingsPane.hpp"
#include "views/window/DashboardContentArea.hpp"
#include "views/window/DashboardSidebar.hpp"
#include "views/window/DashboardToolbar.hpp"
#include "views/window/DashboardView.hpp"
#include "views/window/ToolbarState.hpp"

// The catalogue counter of GNU gettext, declared by hand. Raising it makes gettext drop the
// translations it has cached, which a change of LANGUAGE within a running process does not do
// alone.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

// Registered while the program's globals are initialised, because GoogleTest needs its
// environments before RUN_ALL_TESTS starts.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Compares red, green and blue within 2 of 255, which absorbs the rounding of blended colours;
// alpha is not compared. The point counts image pixels, so it equals a widget position when the
// device pixel ratio is 1.
void expectPixelNear(const QImage& image, QPoint at, const QColor& expected, const char* where) {
    const QColor seen = image.pixelColor(at);
    EXPECT_NEAR(seen.red(), expected.red(), 2) << where;
    EXPECT_NEAR(seen.green(), expected.green(), 2) << where;
    EXPECT_NEAR(seen.blue(), expected.blue(), 2) << where;
}

// Blends top over a bottom taken as opaque: each channel is top * a + bottom * (1 - a). Black at
// alpha 0.1 over white gives 0.9, about 230 of 255. The bottom's own alpha is ignored and the
// result is opaque.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// A recording 65 s under way, as the jobs file and the application's state tell it.
void startRecording(test::DashboardRig& rig, const std::string& id) {
    Job job;
    job.id = id;
    job.status = "recording";
    job.stage = "recording";
    // Counted back from the rig's clock and not the system's, so the age is 65 s by the same clock
    // the rest of the rig uses.
    job.createdAt = rig.clock->now() - std::chrono::seconds(65);
    job.updatedAt = job.createdAt;
    // The list passed in is the whole list of jobs: tests that end the recording save an empty one
    // and set the state back to idle, since both places tell of it.
    rig.jobs->save({job});
    rig.appState = AppState::recording;
}

// Twelve finished meetings, more than a short window lists, and a recording under way.
void recordWithTwelveMeetingsBehind(test::DashboardRig& rig) {
    std::vector<RecentMeeting> meetings;
    for (int index = 0; index < 12; ++index) {
        RecentMeeting meeting;
        meeting.id = (rig.folder.path() / ("meeting-" + std::to_string(index))).string();
        meeting.folderURL = meeting.id;
        meeting.title = "Weekly sync " + std::to_string(index);
        meeting.status = "complete";
        // Meeting 0 is one hour old and meeting 11 twelve hours, so the list runs from newest to
        // oldest and each one is older than the recording, which began 65 s ago.
        meeting.timestamp = rig.clock->now() - std::chrono::hours(index + 1);
        meetings.push_back(meeting);
    }
    rig.setMeetings(meetings);
    startRecording(rig, "job-recording");
}

// The view refers to the model and the model is built from the rig's dependencies, hence the order
// of the members. The dependencies stay in a member so that a test can change them and build the
// model and view anew.
class DashboardViewTest : public ::testing::Test {
  protected:
    DashboardViewTest() {
        // Stands in for a real start by counting it. It has to be set before the next line, where
        // the model is built from these dependencies.
        dependencies.startRecordingAction = [this] { ++starts; };
        model = std::make_unique<test::RigViewModel>(rig, dependencies);
        view = std::make_unique<DashboardView>(*model, store);
        view->resize(940, 620);
    }
    // The view goes first because it holds a reference to the model; the model stops refreshing
    // before the rig and the other members are destroyed.
    ~DashboardViewTest() override {
        view.reset();
        model->stopRefreshing();
    }
    // Runs one refresh to its end, then lets the event loop deliver what it queued for the
    // widgets. A failed ASSERT in a helper returns from the helper alone, so the calling test
    // continues with the failure recorded.
    void refreshOnce() {
        bool done = false;
        model->refresh().then([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        QCoreApplication::processEvents();
    }

    test::DashboardRig rig;
    DashboardDependencies dependencies = rig.dependencies();
    int starts = 0;
    std::shared_ptr<InAppNotificationStore> store = std::make_shared<InAppNotificationStore>();
    std::unique_ptr<DashboardViewModel> model;
    std::unique_ptr<DashboardView> view;
};

TEST_F(DashboardViewTest, OnlySettingsAndLogsGoWithoutTheToolbarAndItsDivider) {
    view->show();
    for (DashboardPane pane : DashboardPanes::all()) {
        view->navigation().selectPane(pane);
        // The layout follows through the event loop, so the geometry below is read after the
        // pending events have run.
        QCoreApplication::processEvents();
        const bool withToolbar = pane != DashboardPane::settings && pane != DashboardPane::logs;
        const auto name = DashboardPanes::rawValue(pane);
        EXPECT_EQ(view->toolbar()->isVisible(), withToolbar) << name;
        EXPECT_EQ(view->toolbarDivider()->isVisible(), withToolbar) << name;
        EXPECT_EQ(view->contentArea()->shownPane(), pane) << name;
        EXPECT_EQ(view->toolbar()->state().selectedPane, pane) << name;
        EXPECT_EQ(view->sidebar()->state().selectedPane, pane) << name;
        // The content starts one pixel below the toolbar's band, the pixel being the divider.
        // Without a toolbar both go and the content starts at 0, leaving no empty strip.
        EXPECT_EQ(view->contentArea()->geometry().top(), withToolbar ? DashboardToolbar::bandHeight + 1 : 0)
            << name;
    }
}

// Opening the window builds the pane it opens on and no other: each further pane is built when
// it is first selected, once.
TEST_F(DashboardViewTest, EachPaneIsBuiltWhenFirstSelectedAndOnlyOnce) {
    // Counts widgets by type in the whole window, so a pane not yet built gives 0. The order is
    // fixed: index 0 is the meetings section and index 4 the logs.
    const auto built = [this] {
        return std::vector<qsizetype>{view->findChildren<RecentMeetingsSection*>().size(),
                                      view->findChildren<AutopilotSection*>().size(),
                                      view->findChildren<NotificationsPane*>().size(),
                                      view->findChildren<SettingsPane*>().size(),
                                      view->findChildren<LogsPane*>().size(),
                                      view->findChildren<PermissionsPane*>().size()};
    };
    view->show();
    QCoreApplication::processEvents();
    // The Status pane holds a meetings section of its own.
    EXPECT_EQ(built(), (std::vector<qsizetype>{1, 0, 0, 0, 0, 0}));
    view->navigation().selectPane(DashboardPane::logs);
    QCoreApplication::processEvents();
    EXPECT_EQ(built(), (std::vector<qsizetype>{1, 0, 0, 0, 1, 0}));
    // The first round builds the panes still lacking; the second comes back to them and would
    // raise the counts if a selection built a pane again.
    for (int round = 0; round < 2; ++round)
        for (DashboardPane pane : DashboardPanes::all()) {
            view->navigation().selectPane(pane);
            QCoreApplication::processEvents();
        }
    // The first count is 2 because the section inside the Status pane stays and another pane adds
    // its own.
    EXPECT_EQ(built(), (std::vector<qsizetype>{2, 1, 1, 1, 1, 1}));
}

TEST_F(DashboardViewTest, TheSidebarKeepsItsWidthWhileTheRightSideGivesWay) {
    EXPECT_EQ(view->minimumSize(), QSize(900, 580));
    const struct {
        QSize window;
        // The window's width less the sidebar's 200: 940 gives 740, 900 gives 700 and 1400 gives
        // 1200.
        int detailWidth;
    } sizes[] = {{{940, 620}, 740}, {{900, 580}, 700}, {{1400, 900}, 1200}};
    view->show();
    for (const auto& size : sizes) {
        view->resize(size.window);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->sidebar()->geometry(), QRect(0, 0, 200, size.window.height()));
        EXPECT_EQ(view->detail()->geometry(), QRect(200, 0, size.detailWidth, size.window.height()));
    }
}

// The Status pane never scrolls as a whole: at the smallest window, recording, with a dozen
// meetings and a long error under them, in either language, the card fits with fewer rows, the
// error keeps to two lines below the last row (whole on hover), and nothing runs past the edge.
// A tall window shows the rows the height's rule gives.
TEST(DashboardStatusPane, FitsTheWindowWithoutScrollingInEitherLanguage) {
    for (const char* language : {"en", "ru"}) {
        SCOPED_TRACE(language);
        test::ScopedEnvironment environment;
        environment.set("LANGUAGE", language);
        // Has to come after LANGUAGE is set and before the window is built. Otherwise the second
        // round could be given the cached English texts.
        ++_nl_msg_cat_cntr;
        test::DashboardRig rig;
        recordWithTwelveMeetingsBehind(rig);
        test::RigViewModel model(rig);
        auto store = std::make_shared<InAppNotificationStore>();
        DashboardView view(model, store);
        view.resize(900, 580);
        view.show();
        bool done = false;
        model.refresh().then([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        const QString error = QString::fromUtf8(
                                  "Summary failed for \"Weekly sync\": the OpenAI-compatible provider did "
                                  "not answer within 120 "
                                  "seconds, and local Ollama is not running. Check the provider settings, "
                                  "start Ollama or choose "
                                  "another provider, then repeat the summary from the meeting's menu.")
                                  .repeated(2);
        // The error is doubled to be far longer than two lines at this width. It also holds double
        // quotes, which matters for the tooltip check below.
        model.summaryActions().report(StatusLine::error(error.toStdString()));
        QTest::qWait(50);  // the rows are counted once the layout has settled

        QWidget* column = view.contentArea()->columnFor(DashboardPane::status);
        ASSERT_NE(column, nullptr);
        // Walks from the column up to the content area. Scroll areas inside the column are not
        // looked at, so the rule covers the pane as a whole and not its parts.
        for (QWidget* at = column; at != view.contentArea(); at = at->parentWidget())
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(at), nullptr) << "the pane scrolls as a whole";
        auto* section = column->findChild<RecentMeetingsSection*>();
        ASSERT_NE(section, nullptr);
        const QRect area = view.contentArea()->rect();
        // Gives a widget's rectangle in the content area's coordinates, so that widgets at
        // different depths can be compared. mapTo needs the widget to be a descendant of the
        // content area.
        const auto inArea = [&](const QWidget* widget) {
            return QRect(widget->mapTo(view.contentArea(), QPoint(0, 0)), widget->size());
        };
        // QRect::bottom() is the last row inside the rectangle, so for an area 500 high it is 499.
        // With a margin of 20 the last row allowed would be 479, and the + 1 grants one pixel
        // more.
        EXPECT_LE(inArea(section).bottom(), area.bottom() - DashboardContentArea::margins.bottom() + 1);
        // The rows are counted, and the card laid out, within a few passes of the event loop.
        test::waitUntil(
            [&] {
                const auto& shown = section->table()->rows();
                return !shown.empty() && inArea(section->banner()).top() >= inArea(shown.back()).bottom();
            },
            2000);
        // A wait that timed out above is not itself a failure; the checks from here on decide and
        // tell what was seen. The rows must not be empty, because back() is read below.
        const auto rows = section->table()->rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_LT(int(rows.size()), 12);
        StatusBanner* banner = section->banner();
        ASSERT_TRUE(banner->isVisible());
        EXPECT_GE(inArea(banner).top(), inArea(rows.back()).bottom()) << "the error over the rows";
        EXPECT_LE(inArea(banner).bottom(), inArea(section).bottom());
        // The label's text carries its own line breaks, so at most one newline means at most two
        // lines.
        EXPECT_LE(banner->messageLabel()->text().count(QLatin1Char('\n')), 1);
        // The tooltip is rich text, so the whole error is looked for in its escaped form, where a
        // double quote reads &quot;.
        EXPECT_TRUE(banner->toolTip().contains(error.toHtmlEscaped()));
        EXPECT_TRUE(section->moreButton()->isVisible());

        // Tall and idle: ten rows, as the height's rule gives (827 of height, 520 of base).
        rig.jobs->save({});
        rig.appState = AppState::idle;
        // An empty report takes the error away, so its banner no longer claims height that the ten
        // rows need.
        model.summaryActions().report({});
        view.resize(1400, 900);
        done = false;
        model.refresh().then([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        QTest::qWait(50);  // the rows are counted once the layout has settled
        // The limit is awaited before the rows because the table is filled to it. The results of
        // both waits are dropped on purpose: the expectations after them report the numbers.
        test::waitUntil([&] { return section->limit() == 10; }, 2000);
        test::waitUntil([&] { return section->table()->rows().size() == 10u; }, 2000);
        EXPECT_EQ(section->limit(), 10);
        EXPECT_EQ(section->table()->rows().size(), 10u);
        EXPECT_LE(inArea(section).bottom(), view.contentArea()->rect().bottom());
    }
    // Raised once more after the loop, when the last round's environment object is gone, so that
    // later tests do not meet texts cached for its language.
    ++_nl_msg_cat_cntr;
}

// While the settings file cannot be read the Status pane says so above the activity, with which
// settings are in force, in either language and without pushing the rows out of the window; once
// the file reads the line goes.
TEST(DashboardStatusPane, SaysWhileTheSettingsFileCannotBeReadWhichSettingsAreInForce) {
    for (const char* language : {"en", "ru"}) {
        SCOPED_TRACE(language);
        test::ScopedEnvironment environment;
        environment.set("LANGUAGE", language);
        ++_nl_msg_cat_cntr;
        test::DashboardRig rig;
        recordWithTwelveMeetingsBehind(rig);
        // A store working on a real file in the rig's folder, so that the read can fail on disk.
        // Saving the defaults first creates the file that is moved aside later.
        const auto store = std::make_shared<AppSettingsStore>(rig.folder.path() / "home");
        store->save(AppSettings::defaultSettings());
        auto d = rig.dependencies();
        d.appSettingsStore = store;
        test::RigViewModel model(rig, d);
        DashboardView view(model, std::make_shared<InAppNotificationStore>());
        view.resize(900, 580);
        view.show();
        // Returns whether the refresh finished and leaves the ASSERT to the caller, so that a
        // timeout ends the test itself.
        const auto refreshed = [&model] {
            bool done = false;
            model.refresh().then([&] { done = true; });
            return test::waitUntil([&] { return done; });
        };
        // This first refresh reads a good file. It gives the model the settings that the message
        // further down calls the last read.
        ASSERT_TRUE(refreshed());
        QWidget* column = view.contentArea()->columnFor(DashboardPane::status);
        ASSERT_NE(column, nullptr);
        auto* banner = column->findChild<StatusBanner*>(QStringLiteral("settingsFileProblem"));
        ASSERT_NE(banner, nullptr);
        EXPECT_FALSE(banner->isVisible());

        const auto aside = store->settingsFileURL().parent_path() / "settings.aside";
        // The file is moved away first, because a folder cannot be created where a file stands. A
        // folder at that path fails to read for every user, root included, which taking away the
        // read permission would not achieve.
        std::filesystem::rename(store->settingsFileURL(), aside);
        std::filesystem::create_directory(store->settingsFileURL());
        ASSERT_TRUE(refreshed());
        QTest::qWait(50);  // the rows are counted once the layout has settled
        ASSERT_TRUE(banner->isVisible());
        EXPECT_TRUE(banner->isError());
        const std::string said = banner->message().toStdString();
        // The English text is compared up to the opening bracket, and what follows it is left
        // open. In Russian the opening words are enough to show that the message is translated.
        if (std::string(language) == "en") {
            EXPECT_TRUE(
                said.starts_with("settings.json cannot be read: A folder stands where the file should be. "
                                 "Corvane keeps working with the settings it last read ("))
                << said;
        } else {
            EXPECT_TRUE(said.starts_with("Не удаётся прочитать settings.json: ")) << said;
        }
        auto* section = column->findChild<RecentMeetingsSection*>();
        ASSERT_NE(section, nullptr);
        const auto inArea = [&](const QWidget* widget) {
            return QRect(widget->mapTo(view.contentArea(), QPoint(0, 0)), widget->size());
        };
        // The banner takes height from the card, and the rows give way over some passes of the
        // event loop, so the check waits up to two seconds for the card to fit.
        test::waitUntil([&] { return inArea(section).bottom() <= view.contentArea()->rect().bottom(); },
                        2000);
        EXPECT_LE(inArea(section).bottom(), view.contentArea()->rect().bottom()) << "the rows make room";
        EXPECT_FALSE(section->table()->rows().empty());
        // Saves a picture of the window for each language when the variable names a folder, and
        // does nothing when it is unset. The folder must exist already, as saving does not create
        // it.
        if (const char* folder = std::getenv("CORVANE_GRAB_FOLDER"))
            view.grab().save(QString::fromUtf8(folder) + "/status-settings-unreadable-" + language + ".png");

        // The folder has to go before the file comes back, since a file cannot be renamed onto a
        // folder. This remove deletes a folder only while it is empty.
        std::filesystem::remove(store->settingsFileURL());
        std::filesystem::rename(aside, store->settingsFileURL());
        ASSERT_TRUE(refreshed());
        EXPECT_FALSE(banner->isVisible());
    }
    ++_nl_msg_cat_cntr;
}

// Tabs short enough to need no scroll bar show none, but leave its room: the card never moves or
// narrows sideways from tab to tab, and no empty bar stands idle beside a tab that fits.
TEST_F(DashboardViewTest, TheSettingsCardKeepsItsPlaceFromTabToTab) {
    refreshOnce();
    view->resize(900, 580);
    view->show();
    view->navigation().selectPane(DashboardPane::settings);
    QCoreApplication::processEvents();
    auto* pane = view->findChild<SettingsPane*>();
    ASSERT_NE(pane, nullptr);
    QScrollArea* scroll = nullptr;
    // Picks the scroll area whose content holds the settings pane. Scroll areas inside the pane
    // are not its ancestors and are passed over, and one without a widget is skipped before it is
    // asked.
    for (QScrollArea* area : view->findChildren<QScrollArea*>())
        if (area->widget() && area->widget()->isAncestorOf(pane)) scroll = area;
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    // Sets keep distinct values, so one left in places means that the card had the same x and
    // width on every tab.
    std::set<std::pair<int, int>> places;
    std::set<bool> bars;
    for (const SettingsCategory category : DashboardPanes::allCategories()) {
        view->navigation().setSelectedSettingsCategory(category);
        QCoreApplication::processEvents();
        places.emplace(pane->mapTo(view.get(), QPoint(0, 0)).x(), pane->width());
        // A scroll bar's maximum is above 0 just when the content is taller than its view, so the
        // bar must show in that case and in no other.
        EXPECT_EQ(bar->isVisible(), bar->maximum() > 0) << int(category);
        bars.insert(bar->isVisible());
    }
    EXPECT_EQ(places.size(), 1u) << "the card moved or changed its width";
    // Both states have to turn up. If every tab fitted, or every one scrolled, the unchanged place
    // above would prove nothing about the step between them.
    EXPECT_EQ(bars.size(), 2u) << "at this size some tabs fit and some scroll";
}

TEST_F(DashboardViewTest, TokenColoursFillTheFrame) {
    view->show();
    QCoreApplication::processEvents();
    // Paints the widgets into an image directly, so what else is on the screen plays no part in
    // the colours.
    QImage image = view->grab().toImage();
    expectPixelNear(image, {90, 300}, CVDesign::chromeBackground(), "sidebar");
    // The divider's colour may be translucent, so the expected pixel is the hairline blended over
    // the background behind it.
    expectPixelNear(image, {500, 72}, over(CVDesign::hairline(), CVDesign::contentBackground()),
                    "divider under the toolbar");
    expectPixelNear(image, {185, 80}, CVDesign::contentBackground(), "content margin");
    expectPixelNear(image, {185, 30}, CVDesign::contentBackground(), "toolbar");

    view->navigation().selectPane(DashboardPane::logs);
    QCoreApplication::processEvents();
    image = view->grab().toImage();
    expectPixelNear(image, {500, 5}, CVDesign::contentBackground(), "no toolbar above the logs");
}

TEST_F(DashboardViewTest, TheToolbarFollowsTheViewModelAndActsThroughIt) {
    startRecording(rig, "job-1");
    refreshOnce();
    const ToolbarState state = view->toolbar()->state();
    EXPECT_EQ(state.effectiveAppState, AppState::recording);
    // Asserted and not merely expected, because the next line dereferences the optional.
    ASSERT_TRUE(state.activitySummary.has_value());
    EXPECT_EQ(view->toolbar()->subtitleLabel()->text(), *state.activitySummary);
    EXPECT_FALSE(state.canStartRecording);

    rig.jobs->save({});
    rig.appState = AppState::idle;
    refreshOnce();
    EXPECT_FALSE(view->toolbar()->state().activitySummary.has_value());
    EXPECT_EQ(view->toolbar()->subtitleLabel()->text(), "No active job.");
    // Runs from the button through the view model to the action counted by the fixture. click()
    // does nothing on a disabled button, so the recording has to be over first.
    view->toolbar()->recordButton()->click();
    EXPECT_EQ(starts, 1);
}

// Why the last start failed is what the toolbar says, wherever the start came from, and only
// while it stands.
TEST_F(DashboardViewTest, TheToolbarSaysWhyTheLastStartFailed) {
    const std::string reason = "No audio input source is available for the microphone.";
    std::mutex mutex;
    std::optional<std::string> failure = reason;
    // Builds a fresh reading at each call from the rig's state and the reason, which is read under
    // the lock because the test changes it between refreshes.
    dependencies.appStateProvider = [&] {
        AppStateReading reading(rig.appState.load());
        std::lock_guard lock(mutex);
        reading.startFailure = failure;
        return reading;
    };
    // Changing the dependencies does not touch the model already built, so both are built again.
    // The view is dropped before the model it refers to.
    view.reset();
    model->stopRefreshing();
    model = std::make_unique<test::RigViewModel>(rig, dependencies);
    view = std::make_unique<DashboardView>(*model, store);
    rig.appState = AppState::error;
    refreshOnce();
    // Searches for the reason within the subtitle, which may put other words around it.
    EXPECT_NE(view->toolbar()->subtitleLabel()->text().toStdString().find(reason), std::string::npos)
        << view->toolbar()->subtitleLabel()->text().toStdString();

    {
        // The lock is released before the refresh: the provider takes the same mutex, and holding
        // it while waiting for the refresh would block both.
        std::lock_guard lock(mutex);
        failure.reset();
    }
    rig.appState = AppState::idle;
    refreshOnce();
    EXPECT_EQ(view->toolbar()->subtitleLabel()->text().toStdString().find(reason), std::string::npos);
}

// A start shows as starting until its recorder runs, never as a recording; a meeting processed
// stays shown as processing whatever a start meets, and the toolbar says why Record is refused or
// not offered.
TEST_F(DashboardViewTest, TheToolbarShowsAStartAsStartingAndKeepsAMeetingProcessedShown) {
    const std::string reason = "No audio input source is available for the microphone.";
    const std::string microphoneNote = "No microphone found: plug one in or choose an input.";
    // One row is what the provider, the jobs and the permissions say, followed by the pill, the
    // subtitle and whether Record is enabled. The last flag has a default, so that rows not about
    // it can leave it out.
    struct Case {
        const char* what;
        AppState state;
        bool starting;
        bool refused;
        bool processingJob;
        bool microphoneMissing;
        const char* pill;
        std::string subtitle;
        bool recordOffered;
        bool servicesFindADeviceMissing = false;
    };
    // The four flags are starting, refused, processingJob and microphoneMissing, in that order. A
    // refusal beside a processed meeting shows the bare reason and keeps Record enabled; add the
    // missing microphone and its note takes the reason's place and Record is off. At idle the same
    // reason follows the word Error.
    const Case cases[] = {
        {"a start from idle", AppState::idle, true, false, false, false, "Starting", "Starting recording",
         false},
        // The start alone: the meeting's stage beside it read as if the start were a stage of it.
        {"a start beside a meeting processed", AppState::processing, true, false, true, false, "Processing",
         "Starting recording", false},
        {"a start refused beside a meeting processed", AppState::processing, false, true, true, false,
         "Processing", reason, true},
        {"no microphone beside a meeting processed", AppState::processing, false, false, true, true,
         "Processing", microphoneNote, false},
        {"both, the microphone said first", AppState::processing, false, true, true, true, "Processing",
         microphoneNote, false},
        {"a start refused at idle", AppState::error, false, true, false, false, "Error",
         "Error \u00B7 " + reason, true},
        // The window's look found the microphone back, the services' look, whose decision ends
        // the refusal, not yet: Record waits for it.
        {"a refusal the services have not seen end", AppState::error, false, true, false, false, "Error",
         "Error \u00B7 " + reason, false, true},
    };
    std::mutex mutex;
    AppStateReading reading;
    dependencies.appStateProvider = [&] {
        std::lock_guard lock(mutex);
        return reading;
    };
    view.reset();
    model->stopRefreshing();
    model = std::make_unique<test::RigViewModel>(rig, dependencies);
    view = std::make_unique<DashboardView>(*model, store);
    DashboardToolbar& toolbar = *view->toolbar();
    for (const Case& c : cases) {
        {
            std::lock_guard lock(mutex);
            // Assigned whole, so that the flags and the reason of the previous case do not carry
            // over.
            reading = AppStateReading(c.state);
            reading.startingRecording = c.starting;
            if (c.refused) reading.startFailure = reason;
            // Either flag makes the services report a missing device. In the last case it is
            // theirs alone while the permission below reads granted, so Record is off but the
            // subtitle keeps the reason.
            reading.requiredDeviceMissing = c.microphoneMissing || c.servicesFindADeviceMissing;
        }
        Job job;
        job.id = "job-processed";
        job.status = "processing";
        job.stage = "transcribing_mic";
        job.createdAt = job.updatedAt = rig.clock->now() - std::chrono::seconds(84);
        // The empty list clears the job that an earlier case left behind.
        rig.jobs->save(c.processingJob ? std::vector<Job>{job} : std::vector<Job>{});
        rig.permissions->set(PermissionService::PermissionKind::microphone,
                             c.microphoneMissing ? PermissionService::PermissionStatus::denied
                                                 : PermissionService::PermissionStatus::granted);
        refreshOnce();
        // The window is not shown in this test, so isVisible() would be false for everything.
        // isVisibleTo asks whether the widget would show if the toolbar did.
        EXPECT_TRUE(toolbar.statusPill()->isVisibleTo(&toolbar)) << c.what;
        EXPECT_FALSE(toolbar.permissionsButton()->isVisibleTo(&toolbar)) << c.what;
        EXPECT_EQ(toolbar.statusPill()->text(), c.pill) << c.what;
        // The job is 84 s old, yet the pill shows no time.
        EXPECT_TRUE(toolbar.statusPill()->durationText().isEmpty()) << c.what;
        EXPECT_EQ(toolbar.subtitleLabel()->text().toStdString(), c.subtitle) << c.what;
        EXPECT_EQ(toolbar.recordButton()->isEnabled(), c.recordOffered) << c.what;
        // Nothing records, so nothing can be stopped, paused or thrown away.
        EXPECT_FALSE(toolbar.stopButton()->isEnabled()) << c.what;
        EXPECT_FALSE(toolbar.microphoneButton()->isEnabled()) << c.what;
        EXPECT_FALSE(toolbar.forceStopButton()->isEnabled()) << c.what;
    }
}

// A microphone lost during a recording is said in the subtitle, beside the recording's pill,
// until it is back; the recording's own controls stay.
TEST_F(DashboardViewTest, TheToolbarSaysAMicrophoneLostWhileRecording) {
    const QString microphoneNote = QStringLiteral("No microphone: its track records silence.");
    startRecording(rig, "job-recording");
    DashboardToolbar& toolbar = *view->toolbar();
    // The lost microphone comes first, so the second pass shows that the note goes away again and
    // does not merely start out absent.
    for (const bool missing : {true, false}) {
        rig.permissions->set(PermissionService::PermissionKind::microphone,
                             missing ? PermissionService::PermissionStatus::denied
                                     : PermissionService::PermissionStatus::granted);
        refreshOnce();
        EXPECT_EQ(toolbar.statusPill()->text(), "Recording") << missing;
        // Compares two truth values: the note must be there while the microphone is missing and
        // must not be there once it is back.
        EXPECT_EQ(toolbar.subtitleLabel()->text() == microphoneNote, missing)
            << toolbar.subtitleLabel()->text().toStdString();
        EXPECT_TRUE(toolbar.stopButton()->isEnabled()) << missing;
        EXPECT_FALSE(toolbar.recordButton()->isEnabled()) << missing;
    }
    EXPECT_EQ(toolbar.subtitleLabel()->text(), "Recording");
}

// A track that stops getting audio while its device stays (as the services read it) is said in the
// subtitle beside the recording's pill until its audio is back.
TEST_F(DashboardViewTest, TheToolbarSaysATrackWithoutItsAudioWhileRecording) {
    startRecording(rig, "job-recording");
    DashboardToolbar& toolbar = *view->toolbar();
    for (const bool lacking : {true, false}) {
        // This flag alone changes between the passes. The permissions stay as the rig set them, so
        // the note cannot come from a device found missing.
        rig.systemAudioWithoutAudio = lacking;
        refreshOnce();
        EXPECT_EQ(toolbar.statusPill()->text(), "Recording") << lacking;
        EXPECT_EQ(
            toolbar.subtitleLabel()->text() == QStringLiteral("No system audio: its track records silence."),
            lacking)
            << toolbar.subtitleLabel()->text().toStdString();
        EXPECT_TRUE(toolbar.stopButton()->isEnabled()) << lacking;
    }
    EXPECT_EQ(toolbar.subtitleLabel()->text(), "Recording");
}

TEST_F(DashboardViewTest, NotificationsReachTheBadgeAndPaneOnTheGuiThread) {
    // Adds from another thread and joins it, so both notifications are stored before the wait. The
    // widgets learn of them through the event loop, which the wait gives time to run.
    std::thread([&] {
        store->add("summary_ready", "Summary ready", "one");
        store->add("recording_error", "Failed", "two");
    }).join();
    ASSERT_TRUE(test::waitUntil([&] { return view->sidebar()->badgeText() == "2"; }));
    // The pane is reached without being selected, so both rows are counted before entering it can
    // mark or drop them.
    auto* pane =
        view->contentArea()->columnFor(DashboardPane::notifications)->findChild<NotificationsPane*>();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->rowCount(), 2);

    // One of the two is read before the pane is entered. Entering drops that one and marks the
    // other as read, so one row stays and the badge is empty.
    store->markAsRead(store->notifications().back().id);
    auto* row = qobject_cast<QAbstractButton*>(view->sidebar()->rowFor(DashboardPane::notifications));
    ASSERT_NE(row, nullptr);
    row->click();
    ASSERT_TRUE(test::waitUntil([&] { return view->sidebar()->badgeText().isEmpty(); }));
    EXPECT_EQ(store->notifications().size(), 1u) << "entering the pane drops what was read before";
    EXPECT_EQ(pane->rowCount(), 1);

    // Arrives while the pane is open. The row already read stays, because reading alone does not
    // drop it, which makes two rows with nothing unread.
    std::thread([&] { store->add("recording_started", "Recording started", "three"); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return pane->rowCount() == 2; }));
    EXPECT_EQ(store->unreadCount(), 0u) << "what arrives while the pane is shown is read at once";
    EXPECT_TRUE(view->sidebar()->badgeText().isEmpty());
}

TEST_F(DashboardViewTest, EveryControlHasANameAndEveryLabelShowsPlainText) {
    // Markup goes in through a notification and a log line, so that texts from outside the program
    // are among those checked.
    store->add("recording_error", "<b>x</b><img src=\"file:///etc/passwd\">", "<i>body</i>");
    rig.logger->log("<b>bold</b> line", LoggingService::LogLevel::error, "Test");
    view->show();
    refreshOnce();
    model->refreshPermissions();
    // The permission rows arrive later than the call. Without the wait the pane could be checked
    // before its buttons exist.
    ASSERT_TRUE(test::waitUntil([&] { return model->permissions().rows().size() == 3; }));
    for (DashboardPane pane : DashboardPanes::all()) {
        view->navigation().selectPane(pane);
        QCoreApplication::processEvents();
        for (const QWidget* control : view->findChildren<QWidget*>()) {
            // Panes not selected are hidden and are checked in their own turn of the loop.
            if (!control->isVisible()) continue;
            // Buttons of all kinds, check boxes included, derive from QAbstractButton, so these
            // four types cover what the user can press, choose from or type into.
            const bool isControl =
                qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLineEdit*>(control) ||
                qobject_cast<const QComboBox*>(control) || qobject_cast<const QPlainTextEdit*>(control);
            if (isControl) {
                EXPECT_FALSE(control->accessibleName().isEmpty())
                    << DashboardPanes::rawValue(pane) << ": " << control->metaObject()->className() << " "
                    << control->objectName().toStdString();
            }
        }
        // Labels are checked even when hidden. QLabel guesses the format by default and renders
        // text that looks like HTML, so each label has to be set to plain text.
        for (const QLabel* label : view->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    auto* pane =
        view->contentArea()->columnFor(DashboardPane::notifications)->findChild<NotificationsPane*>();
    const auto* title = pane->findChild<ElidedLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    // The stored title must come back character for character, tags included, and not shortened by
    // the eliding.
    EXPECT_EQ(title->text(), "<b>x</b><img src=\"file:///etc/passwd\">");
}

}  // namespace
}  // namespace corvane
