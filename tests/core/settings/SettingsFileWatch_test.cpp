/*
 * Tests the watch that reads an unreadable settings file again at an interval until it can be
 * read. A failed load leaves a read problem in the store, follow() takes that problem and starts
 * the watch, and a later successful read reaches the store's subscribers before the watch is seen
 * to stop. The tests cause the failure by putting a folder where the file belongs.
 */
#include "core/settings/SettingsFileWatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsFileWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved.application.locale = "ru";
        store->save(saved);
        // One good load comes first, so the store has read the file before it becomes unreadable.
        ASSERT_EQ(store->load(*logger), saved);
        store->subscribeReadState([this](const auto& problem) {
            if (!problem) ++toldReadable;
        });
        // The good file waits beside its place, so restore() can bring it back with a rename.
        fs::rename(store->settingsFileURL(), aside());
        fs::create_directory(store->settingsFileURL());
    }

    fs::path aside() const { return store->settingsFileURL().parent_path() / "settings.aside"; }
    void restore() {
        fs::remove(store->settingsFileURL());
        fs::rename(aside(), store->settingsFileURL());
    }

    // Declared first because the logger and the store take their paths from it, and so destroyed
    // after them.
    test::TempDir root{"settings-watch"};
    std::shared_ptr<LoggingService> logger = std::make_shared<LoggingService>(root.path() / "logs");
    std::shared_ptr<AppSettingsStore> store = std::make_shared<AppSettingsStore>(root.path());
    AppSettings saved;
    // Atomic because the watch's reads can raise it while the test thread looks at it.
    std::atomic<int> toldReadable{0};
};

// Nobody else reads the settings: the watch alone finds the file readable again, tells it through
// the store, and stops by itself.
TEST_F(SettingsFileWatchTest, ReadsAgainUntilTheFileReadsThenStops) {
    SettingsFileWatch watch(store, logger, 20ms);
    watch.follow(std::nullopt);
    EXPECT_FALSE(watch.watching()) << "nothing to watch while the file reads";
    // The watch does not discover the problem itself: a load has to fail first and record it in
    // the store.
    store->load(*logger);
    ASSERT_TRUE(store->readProblem());
    watch.follow(store->readProblem());
    EXPECT_TRUE(watch.watching());
    // Five intervals of 20 ms pass, so several failed reads must not end the watch.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(watch.watching()) << "still unreadable";
    restore();
    ASSERT_TRUE(test::waitUntil([&] { return !watch.watching(); }, 10s));
    EXPECT_EQ(toldReadable, 1);
    EXPECT_FALSE(store->readProblem());

    // A second episode starts it again.
    fs::rename(store->settingsFileURL(), aside());
    fs::create_directory(store->settingsFileURL());
    store->load(*logger);
    watch.follow(store->readProblem());
    EXPECT_TRUE(watch.watching());
    restore();
    ASSERT_TRUE(test::waitUntil([&] { return !watch.watching(); }, 10s));
    // Each episode is told once, which brings the count from 1 to 2.
    EXPECT_EQ(toldReadable, 2);
}

// At the application's own interval nothing is read before it has passed, and going away does
// not wait for it.
TEST_F(SettingsFileWatchTest, AtItsOwnIntervalItWaitsAndStopsAtOnceWhenItGoes) {
    store->load(*logger);
    const auto started = std::chrono::steady_clock::now();
    {
        SettingsFileWatch watch(store, logger);
        watch.follow(store->readProblem());
        restore();
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(watch.watching());
        EXPECT_EQ(toldReadable, 0);
    }
    // The time includes the 200 ms sleep and the watch's destruction. A destructor that waited out
    // the interval would push it past the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, SettingsFileWatch::defaultInterval);
}

}  // namespace
}  // namespace corvane
