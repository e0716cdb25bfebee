/*
 * Checks how the store turns raw audio levels into what the meters show. Incoming snapshots are
 * quantized to steps of 0.05 and compared with the stored one, and levelsChanged fires only on a
 * difference, whereas reset fires regardless. The signal spy keeps a running total, so the counts
 * in the second test build on the steps before them.
 */
#include "dashboard/AudioLevelStore.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "support/QtCoreApplication.hpp"

namespace corvane {
namespace {

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment, so the pointer must not be deleted here.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

TEST(AudioLevelStore, QuantizesToTwentiethsWithHalvesUp) {
    struct Case {
        double in, out;
    };
    // With twenty steps, 0.125 is 2.5 steps and rounds up to 3, giving 0.15, while 0.024 is 0.48
    // steps and drops to 0. Values outside 0 to 1 are clamped, infinity included, and NaN becomes
    // 0.
    const Case cases[] = {{0.024, 0},       {0.025, 0.05},
                          {0.124, 0.1},     {0.125, 0.15},
                          {0.5, 0.5},       {0.974, 0.95},
                          {0.975, 1.0},     {1.5, 1.0},
                          {-0.3, 0},        {std::numeric_limits<double>::infinity(), 1.0},
                          {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(AudioLevelStore::quantizedLevel(c.in), c.out) << c.in;
}

TEST(AudioLevelStore, NotifiesOnlyWhenWhatTheMetersShowChanges) {
    AudioLevelStore store;
    QSignalSpy spy(&store, &AudioLevelStore::levelsChanged);

    store.update(AudioLevelSnapshot{});
    EXPECT_EQ(spy.count(), 0) << "the default snapshot changes nothing";

    AudioLevelSnapshot snapshot;
    // 0.51 and 0.52 are 10.2 and 10.4 steps, so both land on 0.5 and the second update stays
    // silent.
    snapshot.system = 0.51;
    store.update(snapshot);
    snapshot.system = 0.52;
    store.update(snapshot);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(store.levels().system, 0.5);

    snapshot.microphoneSource = "Headset";
    store.update(snapshot);
    snapshot.microphoneEchoCancellation = EchoCancellationStatus::enabled;
    store.update(snapshot);
    EXPECT_EQ(spy.count(), 3) << "a source name or echo status alone is news";

    // The second reset finds the store already at its defaults and still notifies, taking the
    // total from 3 to 5.
    store.reset();
    store.reset();
    EXPECT_EQ(spy.count(), 5) << "reset always notifies";
    EXPECT_EQ(store.levels().microphoneSource, "unavailable");
}

}  // namespace
}  // namespace corvane
