/*
 * Tests the texts of the dashboard's log panel against real log files in temporary folders. One
 * test keeps a single reader alive through a chain of file changes and compares each read with a
 * fresh read of both files. Another pins down which lines survive the cut to the newest entries.
 * The last one goes through the view model and checks that clearing the logs empties both the
 * shown texts and the live file.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <fstream>

#include "dashboard/DashboardTestSupport.hpp"
#include "localapi/LocalAPILogReader.hpp"

namespace corvane {
namespace {

// Registered during static initialisation, so the environment is known before the tests run.
// GoogleTest takes ownership of the pointer and deletes it.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

namespace fs = std::filesystem;

void append(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// Numbers the lines from 0 and puts the marker on each index divisible by every. With count 150
// and every 7 the marked lines are 0, 7, up to 147, so 22 of them. Zero marks none, and testing it
// first keeps the modulo from dividing by zero.
std::string lines(const std::string& prefix, int count, int every = 0, const char* marker = "[WARN]") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text +=
            prefix + std::to_string(i) + (every && i % every == 0 ? std::string(" ") + marker : "") + "\n";
    }
    return text;
}

// The reader, kept across every step, against the rule read from both whole files afresh.
TEST(DashboardLogs, TheIncrementalScanGivesWhatTheWholeFilesGive) {
    test::TempDir folder("corvane-logs");
    const fs::path rotated = folder.path() / "app.log.1";
    const fs::path live = folder.path() / "app.log";
    LogPanelReader reader(folder.path());
    // Builds a new reader on each call, so nothing remembered from an earlier step can leak into
    // the expected texts.
    const auto wholeFileRule = [&] {
        return LogPanelReader::textsFromLines(localapi::LocalAPILogReader(folder.path()).recentLogLines());
    };

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The order matters: each step changes the files the previous one left, and the reader carries
    // its state along. A step with an empty name finishes the one before it.
    const Step steps[] = {
        {"no files", [] {}},
        {"150 rotated and 100 live lines",
         [&] {
             append(rotated, lines("old ", 150, 7));
             append(live, lines("new ", 100, 0));
         }},
        {"nothing changed: the texts of the last read", [] {}},
        {"blank lines count for nothing", [&] { append(live, "\n\n\nafter blanks\n\n"); }},
        {"an unfinished line, then its end", [&] { append(live, "half [ERR"); }},
        {"", [&] { append(live, "OR] of a line\n"); }},
        {"a message that quotes the marker", [&] { append(live, "INFO said \"[WARN]\" once\n"); }},
        {"many more lines push the warnings out of the activity", [&] { append(live, lines("bulk ", 450)); }},
        {"a rotated file without a final line feed", [&] { append(rotated, "tail of old"); }},
        {"the live file is rotated",
         [&] {
             // The rename replaces the older rotated file, and the append then creates a new,
             // shorter live file under the old name.
             fs::rename(live, rotated);
             append(live, lines("fresh ", 3, 1, "[ERROR]"));
         }},
        {"invalid UTF-8 in the rotated file", [&] { append(rotated, "bad \xff\xfe byte\n"); }},
        {"the rotated file is replaced by a valid one",
         [&] {
             fs::remove(rotated);
             append(rotated, lines("replaced ", 10, 2));
         }},
        {"invalid UTF-8 split over two appends", [&] { append(live, "split \xe2\x82"); }},
        {"", [&] { append(live, "\xac euro\n"); }},
        {"an unfinished sequence at the end", [&] { append(live, "end \xe2\x82"); }},
        {"the live file is emptied", [&] { std::ofstream(live, std::ios::trunc) << "one\n"; }},
        {"both gone",
         [&] {
             fs::remove(live);
             fs::remove(rotated);
         }},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(reader.read(), wholeFileRule()) << step.name;
    }
}

TEST(DashboardLogs, KeepsTheLastTwoHundredAndTheLastHundredWarnings) {
    test::TempDir folder("corvane-logs");
    append(folder.path() / "app.log.1", lines("old ", 150, 1));
    append(folder.path() / "app.log", lines("new ", 100));
    append(folder.path() / "app.log", lines("newer ", 100));
    const LogPanelTexts texts = LogPanelReader(folder.path()).read();
    // The files hold 350 lines, so the last 200 are exactly "new 0" to "newer 99". The text ends
    // without a line feed, hence 199 of them for 200 lines. Of the 150 warnings, numbers 50 to 149
    // remain.
    EXPECT_TRUE(texts.activity.starts_with("new 0\n"));
    EXPECT_TRUE(texts.activity.ends_with("\nnewer 99"));
    EXPECT_EQ(std::count(texts.activity.begin(), texts.activity.end(), '\n'), 199);
    EXPECT_TRUE(texts.errors.starts_with("old 50 [WARN]\n")) << "warnings older than the 200 lines count";
    EXPECT_EQ(std::count(texts.errors.begin(), texts.errors.end(), '\n'), 99);
}

TEST(DashboardLogs, ClearingEmptiesTheFilesThatExistAndLogsIt) {
    test::DashboardRig rig;
    const fs::path logs = rig.logger->logsDirectoryURL();
    // Gives the error text something to lose; otherwise its being empty after the clear would
    // prove nothing.
    rig.logger->log("before", LoggingService::LogLevel::warn, "Test");
    test::RigViewModel model(rig);
    auto applied = model.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return applied.isFinished(); }));
    ASSERT_FALSE(model.logs().errorLog().empty());

    // The spy is attached after the first refresh has finished, so the count starts with the
    // clear.
    QSignalSpy changed(&model.logs(), &DashboardLogsSection::changed);
    model.clearLogs();
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() == 1; }));
    EXPECT_TRUE(model.logs().activityLog().empty());
    EXPECT_TRUE(model.logs().errorLog().empty());
    EXPECT_FALSE(fs::exists(logs / "app.log.1")) << "a missing file is not created";
    std::ifstream in(logs / "app.log");
    std::string line, all;
    while (std::getline(in, line)) all += line + "\n";
    // The one line left is the entry about the clearing itself, so "before" is gone from the file.
    // The panel texts stay empty all the same.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << all;
    EXPECT_NE(all.find("[INFO] [Dashboard] Logs cleared by user."), std::string::npos) << all;
}

}  // namespace
}  // namespace corvane
