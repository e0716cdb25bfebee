/*
 * Tests the level meters from the pure functions of a row up to the live view. The first tests
 * feed levels and source names to static functions and check lit bars, bar heights, status words
 * and subtitles. The later ones build the view on a store, push changed snapshots through the
 * store's update and read the rows at once. The last test counts layout requests, so that frequent
 * level changes stay cheap for the window around the meters.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "dashboard/AudioLevelStore.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "views/design/CVDesign.hpp"
#include "views/panes/AudioLevelMeterRow.hpp"
#include "views/panes/AudioLevelMetersView.hpp"

// The gettext runtime compares this counter to decide whether its cached translations still hold.
// Changing LANGUAGE alone may go unnoticed, so the test increments it after each change.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

// Registered during static initialization; googletest takes ownership of the environment and sets
// it up before the first test, so widgets can be created in the tests.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

using Row = AudioLevelMeterRow;

// Gives only the number of lit bars; that they are the leftmost ones is checked separately.
int litBars(double level) {
    int lit = 0;
    for (int index = 0; index < Row::barCount; ++index) lit += Row::isBarLit(level, index) ? 1 : 0;
    return lit;
}

TEST(AudioLevelMeters, BarsLightFromSixHundredthsPerBarOnTheRawLevel) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bar i (from 0) lights at 0.06 * (i + 1): 0.119 reaches only the first step, 0.12 the second,
    // 0.5 passes 0.48 and lights eight, and 0.72 lights all twelve. Levels above 1 stay at twelve;
    // negative levels and NaN light none.
    const std::pair<double, int> cases[] = {{0, 0},    {0.05, 0}, {0.06, 1},  {0.119, 1},
                                            {0.12, 2}, {0.5, 8},  {0.72, 12}, {0.71, 11},
                                            {1, 12},   {7, 12},   {-0.2, 0},  {nan, 0}};
    for (const auto& [level, lit] : cases) EXPECT_EQ(litBars(level), lit) << "level " << level;
    // Lit bars run from the left: no unlit bar before a lit one.
    for (int index = 1; index < Row::barCount; ++index)
        EXPECT_TRUE(!Row::isBarLit(0.5, index) || Row::isBarLit(0.5, index - 1));
}

TEST(AudioLevelMeters, BarHeightsFollowTheFixedWobbleOfTheLevel) {
    // Level 0.05: the first step the store publishes above silence.
    const double atFiveHundredths[] = {15.01, 10.50, 6.96, 5.99, 6.46, 6.02,
                                       5.12,  5.14,  5.45, 5.08, 4.67, 4.88};
    for (int index = 0; index < Row::barCount; ++index)
        EXPECT_NEAR(Row::barHeight(0.05, index), atFiveHundredths[index], 0.01) << "bar " << index;
    // A louder level does not mean a taller bar: the wobble shifts with the level, so bar 0 is
    // 24.06 high here but only 16.52 at full level.
    EXPECT_NEAR(Row::barHeight(0.5, 0), 24.06, 0.01);
    for (int index = 0; index < Row::barCount; ++index) {
        // The wobble factor lies between 0.56 and 1, so a full-level bar is 16.32 to 26 high. For
        // bar 0, sin(5) is about -0.959, which gives 4 + 22 * 0.569 = 16.52, the value checked at
        // the end.
        const double full = 4 + 22 * (0.78 + 0.22 * std::sin(5 + 1.7 * index));
        EXPECT_NEAR(Row::barHeight(1, index), full, 1e-9);
        EXPECT_DOUBLE_EQ(Row::barHeight(3, index), Row::barHeight(1, index));  // clamped at 1
        // A level of 0.025 still counts as rest, like negative levels and NaN, while 0.05 already
        // moves the bars.
        for (const double rest : {0.0, 0.025, -1.0, std::numeric_limits<double>::quiet_NaN()})
            EXPECT_DOUBLE_EQ(Row::barHeight(rest, index), 4) << rest;
        // Repeated adding of 0.05 gathers rounding error, so the loop may stop short of 1; the
        // full level has its exact check above.
        for (double level = 0; level <= 1; level += 0.05) {
            EXPECT_GE(Row::barHeight(level, index), 4);
            EXPECT_LE(Row::barHeight(level, index), Row::stripHeight);
        }
    }
    EXPECT_NEAR(Row::barHeight(1, 0), 16.52, 0.01);
}

TEST(AudioLevelMeters, SignalNeedsMoreThanTheThreshold) {
    EXPECT_EQ(Row::statusWord(0), "Silent");
    // The switch to "Signal" lies above 0.04 and no higher than 0.05; NaN must fall on the silent
    // side.
    EXPECT_EQ(Row::statusWord(0.04), "Silent");
    EXPECT_EQ(Row::statusWord(0.05), "Signal");
    EXPECT_EQ(Row::statusWord(std::numeric_limits<double>::quiet_NaN()), "Silent");
}

TEST(AudioLevelMeters, SourcesLoseTheirBracketedIdentifierOnly) {
    // Only a bracketed part at the end, set off by a space, is dropped: "A [x] B [y]" loses just
    // "[y]", and "Monitor[no space]" stays whole. The word "unavailable" is matched after trimming
    // and in lower case only.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Source unavailable"},
        {"  \n\t", "Source unavailable"},
        {"unavailable", "Source unavailable"},
        {" unavailable ", "Source unavailable"},
        {"Unavailable", "Unavailable"},
        {"Headset [alsa_input.usb]", "Headset"},
        {"A [x] B [y]", "A [x] B"},
        {"Monitor[no space]", "Monitor[no space]"},
        {"  Built-in Audio  ", "Built-in Audio"},
    };
    for (const auto& [source, shown] : cases)
        EXPECT_EQ(Row::displaySource(source), QString::fromUtf8(shown)) << source;
    EXPECT_EQ(Row::displaySubtitle("Headset [id]", "Echo cancellation: unknown"),
              QString::fromUtf8("Headset \u00B7 Echo cancellation: unknown"));
    // Without a second part the separating dot must go too.
    EXPECT_EQ(Row::displaySubtitle("Headset [id]", {}), "Headset");
}

TEST(AudioLevelMeters, ThePausedMicrophoneHasNoRowAndTheRowsFollowTheStore) {
    // Declared before the views that follow it, so it is destroyed after them.
    AudioLevelStore store;
    AudioLevelSnapshot levels;
    levels.systemSource = "Speakers [alsa_output.monitor]";
    levels.microphoneSource = "Headset [alsa_input]";
    levels.microphoneEchoCancellation = EchoCancellationStatus::unknown;
    store.update(levels);

    // With the microphone paused its row is not built at all, rather than hidden: the accessor
    // returns null and the view asks for the height of one row.
    AudioLevelMetersView paused(store, true);
    paused.show();
    EXPECT_EQ(paused.microphoneRow(), nullptr);
    EXPECT_EQ(paused.sizeHint().height(), Row::rowHeight);
    EXPECT_EQ(paused.systemRow()->subtitle(), "Speakers");  // the system row never has a separator

    AudioLevelMetersView meters(store, false);
    meters.show();
    ASSERT_NE(meters.microphoneRow(), nullptr);
    EXPECT_EQ(meters.microphoneRow()->subtitle(),
              QString::fromUtf8("Headset \u00B7 Echo cancellation: unknown"));
    EXPECT_EQ(meters.microphoneRow()->color(), AudioLevelMetersView::microphoneColor());
    EXPECT_EQ(meters.systemRow()->color(), CVDesign::accent());
    EXPECT_EQ(meters.systemRow()->statusLabel()->text(), "Silent");

    levels.system = 0.5;
    levels.microphoneEchoCancellation = EchoCancellationStatus::enabled;
    // The rows are read right after the update with no event processing between, so the store must
    // reach them synchronously.
    store.update(levels);
    EXPECT_DOUBLE_EQ(meters.systemRow()->level(), 0.5);
    EXPECT_EQ(meters.systemRow()->statusLabel()->text(), "Signal");
    EXPECT_EQ(meters.microphoneRow()->subtitle(), QString::fromUtf8("Headset \u00B7 Echo cancellation: on"));
    EXPECT_EQ(AudioLevelMetersView::echoCancellationText(EchoCancellationStatus::disabled),
              "Echo cancellation: off");
    // Bypassed is a state of its own: it reads "off" like disabled, but with the reason added.
    levels.microphoneEchoCancellation = EchoCancellationStatus::bypassed;
    store.update(levels);
    EXPECT_EQ(meters.microphoneRow()->subtitle(),
              QString::fromUtf8("Headset \u00B7 Echo cancellation: off (the microphone records the output)"));
}

// A track without its audio for now (a stream the server stopped feeding) reads "No audio", not
// the "Silent" of a quiet room, until the audio is back; its level goes on being shown, and the
// Russian word fits the status's room.
TEST(AudioLevelMeters, ATrackWithoutItsAudioSaysSoInPlaceOfSilent) {
    AudioLevelStore store;
    AudioLevelSnapshot levels;
    levels.microphoneWithoutAudio = true;
    store.update(levels);
    AudioLevelMetersView meters(store, false);
    EXPECT_EQ(meters.microphoneRow()->statusLabel()->text(), "No audio");
    EXPECT_EQ(meters.systemRow()->statusLabel()->text(), "Silent");

    levels.microphoneWithoutAudio = false;
    levels.systemWithoutAudio = true;
    // With audio back and a level of 0.5 the word goes straight from "No audio" to "Signal".
    levels.microphone = 0.5;
    store.update(levels);
    EXPECT_EQ(meters.microphoneRow()->statusLabel()->text(), "Signal");
    EXPECT_EQ(meters.systemRow()->statusLabel()->text(), "No audio");
    levels.systemWithoutAudio = false;
    store.update(levels);
    EXPECT_EQ(meters.systemRow()->statusLabel()->text(), "Silent");

    test::ScopedEnvironment environment;
    environment.set("LANGUAGE", "ru");
    ++_nl_msg_cat_cntr;
    // The flag goes from false to true again, so the status has to take a new text, looked up
    // under the new language, without the view being rebuilt.
    levels.systemWithoutAudio = true;
    store.update(levels);
    const QLabel& status = *meters.systemRow()->statusLabel();
    EXPECT_EQ(status.text(), QString::fromUtf8("Нет звука"));
    // Measures the text in the label's own font; anything wider than the label would be cut off.
    EXPECT_LE(status.fontMetrics().horizontalAdvance(status.text()), status.width());
    environment.set("LANGUAGE", "en");
    // Without this second increment, tests run later in the same process could still get the
    // cached Russian words.
    ++_nl_msg_cat_cntr;
}

// The meters move several times a second while the rest of the window stands still: a level that
// turns "Silent" into "Signal" repaints the word and the bars, and lays nothing out again.
TEST(AudioLevelMeters, ANewWordLaysNothingOutAgain) {
    AudioLevelStore store;
    AudioLevelSnapshot levels;
    levels.systemSource = "Speakers";
    levels.microphoneSource = "Headset";
    store.update(levels);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* meters = new AudioLevelMetersView(store, false, &window);
    column->addWidget(meters);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets the first layout settle, so that its requests are not counted below.
    QTest::qWait(20);

    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest) ++count;
            // Returning false passes the event on, so counting does not change how the widgets
            // behave.
            return false;
        }
    } requests;
    // Qt posts a layout request to the parent of the widget whose size hint changed, so every
    // level from the rows up to the window is watched.
    for (QWidget* widget :
         {static_cast<QWidget*>(&window), static_cast<QWidget*>(meters),
          static_cast<QWidget*>(meters->systemRow()), static_cast<QWidget*>(meters->microphoneRow())})
        widget->installEventFilter(&requests);
    // Starting from "Silent", these levels change the word on each pass: Signal, Silent, Signal.
    for (const double level : {0.5, 0.0, 0.8}) {
        levels.system = levels.microphone = level;
        store.update(levels);
        // Layout requests are posted, not sent, so they must be delivered here before the count
        // means anything.
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(meters->systemRow()->statusLabel()->text(), "Signal");
    EXPECT_EQ(requests.count, 0);
}

}  // namespace
}  // namespace corvane
