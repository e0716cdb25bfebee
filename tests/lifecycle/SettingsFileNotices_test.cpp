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
    // Whether the notice a change replaces was still unread.
    bool replacedUnread = false;
    std::vector<std::vector<std::string>> revised;
    SettingsFileNotices notices(
        store,
        [&](const auto& problem, const std::vector<std::string>& meetings) {
            told.push_back({problem.has_value(), meetings});
            return replacedUnread;
        },
        [&](const std::vector<std::string>& meetings) { revised.push_back(meetings); });
    store->subscribeReadState([&](const auto& problem) { notices.follow(problem); });
    const auto unreadable = [&] {
        fs::remove(store->settingsFileURL());
        fs::create_directories(store->settingsFileURL());
        store->load(logger);
    };
    const auto readable = [&] {
        fs::remove(store->settingsFileURL());
        store->save(AppSettings::defaultSettings());
        store->load(logger);
    };

    unreadable();
    const auto at = std::chrono::system_clock::now();
    notices.noteProcessedOnDefaults(meeting("Standup", at));
    notices.noteProcessedOnDefaults(meeting(" ", at));
    store->load(logger);
    EXPECT_EQ(told, (std::vector<Told>{{true, {}}}));

    readable();
    const std::string time = localClockText(at, "%Y-%m-%d %H:%M");
    const std::string standup = "Standup (" + time + ")";
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], (Told{false, {standup, time}}));

    // A summary skipped just before the file read, handed on just after that was told: the notice
    // is told again, with it.
    notices.noteProcessedOnDefaults(meeting("Late", at));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2], (Told{false, {standup, time, "Late (" + time + ")"}}));

    // A summary repeated since: the notice names the others only, rewritten rather than told again.
    notices.noteSummarized("job-Standup");
    notices.noteSummarized("job-unknown");
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(revised, (std::vector<std::vector<std::string>>{{time, "Late (" + time + ")"}}));

    // Read, then replaced by another spell: not named again.
    unreadable();
    readable();
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[3], (Told{true, {}}));
    EXPECT_EQ(told[4], (Told{false, {}}));

    // Summarized while the file still cannot be read: never named.
    unreadable();
    notices.noteProcessedOnDefaults(meeting("Planning", at));
    notices.noteSummarized("job-Planning");
    readable();
    EXPECT_EQ(told.back(), (Told{false, {}}));
    EXPECT_EQ(revised.size(), 1u);

    // Replaced unread: named again once the file reads, with nothing lost.
    notices.noteProcessedOnDefaults(meeting("Retro", at));
    told.clear();
    replacedUnread = true;
    unreadable();
    readable();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], (Told{false, {"Retro (" + time + ")"}}));
    unreadable();
    replacedUnread = false;
    readable();
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[3], (Told{false, {"Retro (" + time + ")"}}));
}

}  // namespace
}  // namespace corvane
