// The notices of the settings file's read state over the real store (a folder in place of the
// file, a real EISDIR): one per change, and the meetings processed on the defaults named once the
// file reads.
#include "lifecycle/SettingsFileNotices.hpp"

#include <gtest/gtest.h>

#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/settings/SettingsFileReadTexts.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct Told {
    bool unreadable;
    std::vector<std::string> meetings;
    bool operator==(const Told&) const = default;
};

RecordingSession meeting(std::string title, std::chrono::system_clock::time_point startedAt) {
    RecordingSession session;
    session.jobId = "job-" + title;
    session.title = std::move(title);
    session.startedAt = startedAt;
    return session;
}

TEST(SettingsFileNotices, TheMeetingsProcessedOnTheDefaultsAreNamedOnceTheFileReads) {
    test::TempDir home;
    LoggingService logger(home.path() / "logs");
    auto store = std::make_shared<AppSettingsStore>(home.path());
    std::vector<Told> told;
    SettingsFileNotices notices(store, [&](const auto& problem, const std::vector<std::string>& meetings) {
        told.push_back({problem.has_value(), meetings});
    });
    store->subscribeReadState([&](const auto& problem) { notices.follow(problem); });
    fs::create_directories(store->settingsFileURL());

    store->load(logger);
    const auto at = std::chrono::system_clock::now();
    notices.noteProcessedOnDefaults(meeting("Standup", at));
    notices.noteProcessedOnDefaults(meeting(" ", at));
    store->load(logger);
    EXPECT_EQ(told, (std::vector<Told>{{true, {}}}));

    fs::remove(store->settingsFileURL());
    store->save(AppSettings::defaultSettings());
    store->load(logger);
    const std::string time = localClockText(at, "%Y-%m-%d %H:%M");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], (Told{false, {"Standup (" + time + ")", time}}));

    // A summary skipped just before the file read, handed on just after that was told: told again,
    // with it alone; the meetings told before are not named again.
    notices.noteProcessedOnDefaults(meeting("Late", at));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2], (Told{false, {"Late (" + time + ")"}}));

    fs::remove(store->settingsFileURL());
    fs::create_directories(store->settingsFileURL());
    store->load(logger);
    fs::remove(store->settingsFileURL());
    store->save(AppSettings::defaultSettings());
    store->load(logger);
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[3], (Told{true, {}}));
    EXPECT_EQ(told[4], (Told{false, {}}));
}

}  // namespace
}  // namespace corvane
