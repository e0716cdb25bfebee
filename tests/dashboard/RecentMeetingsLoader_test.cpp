#include "dashboard/RecentMeetingsLoader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/common/AtomicFile.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDay = "2024-05-14";

// Folder names are read in the local zone: a zone three hours east of UTC makes a reading in
// UTC (or in any zone but the storage layer's) miss every match.
class RecentMeetingsLoaderTest : public ::testing::Test {
  protected:
    test::ScopedEnvironment zone_{{{"TZ", "Europe/Moscow"}}};
    test::TempDir home_{"corvane-meetings"};
    std::shared_ptr<LoggingService> logging_ = std::make_shared<LoggingService>(home_ / "logs");
    std::shared_ptr<StorageService> storage_ =
        std::make_shared<StorageService>(nullptr, std::make_shared<InMemorySecretStore>(), home_.path());
    bool stateFolder_ = fs::create_directories(home_ / "corvane" / "state");
    JobRepository jobs_{logging_, 500, home_.path()};
    fs::path meetings_ = storage_->meetingsDirectoryURL();

    fs::path folder(const std::string& name, const std::string& day = kDay) {
        const fs::path path = meetings_ / day / name;
        fs::create_directories(path);
        return path;
    }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // 09:30 Moscow time on the day above, plus `later`.
    static TimePoint at(std::chrono::seconds later = 0s) {
        return *parseISO8601("2024-05-14T06:30:00Z") + later;
    }
    void saveJob(const std::string& id, const std::string& status, TimePoint createdAt, TimePoint updatedAt,
                 const std::string& meetingId = "", std::optional<std::string> errorCode = std::nullopt) {
        Job job = Job::newRecording(id, "manual", createdAt);
        job.meetingId = meetingId.empty() ? id : meetingId;
        job.status = status;
        job.stage = status;
        job.updatedAt = updatedAt;
        if (errorCode) job.error = JobErrorState{*errorCode, "x", std::nullopt, false};
        jobs_.upsert(job);
    }
    std::vector<RecentMeeting> load() { return RecentMeetingsLoader::load(*storage_, jobs_); }
    static const RecentMeeting& row(const std::vector<RecentMeeting>& rows, const std::string& name) {
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const RecentMeeting& m) { return m.folderURL.filename() == name; });
        if (it == rows.end()) throw std::runtime_error("no row for " + name);
        return *it;
    }
};

TEST_F(RecentMeetingsLoaderTest, ListsStampedRealFoldersNewestFirstAndNothingElse) {
    folder("2024-05-14_09-30");
    folder("2024-05-14_11-00_abc_Standup_5m");
    folder("2024-05-14_11-00_abc_Standup_5m", "2024-05-14-copy");
    folder("notes");
    folder("2024-05-1");                 // shorter than a stamp
    folder("2024-13-14_09-30_x");        // no such month
    folder("2024-5-14_09-30_unpadded");  // the storage layer always pads
    folder(".2024-05-14_10-00_hidden");
    folder("2024-05-14_10-00", ".hidden-day");
    write(meetings_ / kDay / "2024-05-14_12-00_file", "not a folder");
    write(meetings_ / "2024-05-14_12-00_top-level-file", "");
    fs::create_directory_symlink(meetings_ / kDay / "2024-05-14_09-30",
                                 meetings_ / kDay / "2024-05-14_13-00_link");
    fs::create_directory_symlink(meetings_ / kDay, meetings_ / "linked-day");

    const auto rows = load();
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.folderURL.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"2024-05-14_11-00_abc_Standup_5m",
                                               "2024-05-14_11-00_abc_Standup_5m", "2024-05-14_09-30"}));
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_EQ(rows[2].title, "2024-05-14_09-30");
    EXPECT_EQ(rows[2].id, (meetings_ / kDay / "2024-05-14_09-30").string());
    EXPECT_EQ(rows[2].timestamp, at());
}

TEST_F(RecentMeetingsLoaderTest, ReadsOnlyTheHundredGreatestNamesAndStaleFoldersKeepTheirPlaces) {
    // Three of the newest hundred never finished, and no job claims them.
    for (int i = 0; i < 150; ++i) {
        char name[40];
        const bool stale = i == 149 || i == 100 || i == 60;
        std::snprintf(name, sizeof name, "2024-05-14_%02d-%02d_%s", i / 60, i % 60,
                      stale ? "x_inprogress" : "m");
        folder(name);
    }
    const auto rows = load();
    ASSERT_EQ(rows.size(), 97u);
    EXPECT_EQ(rows.front().folderURL.filename(), "2024-05-14_02-28_m");
    EXPECT_EQ(rows.back().folderURL.filename(), "2024-05-14_00-50_m");
}

TEST_F(RecentMeetingsLoaderTest, TitleComesFromTheTitleFileThenTheSummaryThenTheName) {
    write(folder("2024-05-14_09-01") / ".corvane-title", "  Board review \n");
    const auto blank = folder("2024-05-14_09-02");
    write(blank / ".corvane-title", " \n\t");
    write(blank / "summary.md", "---\nstatus: completed\n---\n\n## Weekly sync\nBody\n");
    write(folder("2024-05-14_09-03") / "summary.md", "---\ndate: x\n---\n###\ntext\n");
    write(folder("2024-05-14_09-04") / "summary.md", "---\nnever closed\n");
    write(folder("2024-05-14_09-05") / "summary.md", std::string("# \xff\xfe title\n"));  // not UTF-8

    const auto rows = load();
    EXPECT_EQ(row(rows, "2024-05-14_09-01").title, "Board review");
    EXPECT_EQ(row(rows, "2024-05-14_09-02").title, "Weekly sync");
    EXPECT_EQ(row(rows, "2024-05-14_09-03").title, "");
    EXPECT_EQ(row(rows, "2024-05-14_09-04").title, "---");
    EXPECT_EQ(row(rows, "2024-05-14_09-05").title, "2024-05-14_09-05");
    EXPECT_FALSE(row(rows, "2024-05-14_09-05").summaryURL);
    EXPECT_EQ(row(rows, "2024-05-14_09-02").summaryURL, blank / "summary.md");
}

TEST_F(RecentMeetingsLoaderTest, StatusRules) {
    struct Case {
        const char* name;
        const char* summary;    // nullptr: no summary.md
        const char* jobStatus;  // nullptr: no job
        const char* errorCode;
        const char* status;
    };
    // Each folder names its own job, so no two rows can share one.
    const Case cases[] = {
        {"2024-05-14_10-01_j01_a_1m", "---\nstatus: partial_success\n---\nA\n", "completed", nullptr,
         "partial"},
        {"2024-05-14_10-02_j02_a_1m", "---\nstatus: Done well\n---\nA\n", "completed", nullptr, "Done well"},
        {"2024-05-14_10-03_j03_a_1m", "---\nstatus:\n---\nA\n", "cancelled", nullptr, "cancelled"},
        {"2024-05-14_10-04_j04_a_1m", "---\nprovider:\n  status: nested\n---\nA\n", "failed", nullptr,
         "failed"},
        {"2024-05-14_10-05_j05_a_1m", nullptr, "failed", "recording_interrupted", "interrupted"},
        {"2024-05-14_10-06_j06_a_1m", nullptr, "failed", "transcription_failed", "failed"},
        {"2024-05-14_10-07_j07_a_1m", "# Notes\n", nullptr, nullptr, "complete"},
        // A summary's status does not hide a job still packaging the meeting.
        {"2024-05-14_10-08_j08_a_1m", "---\nstatus: completed\n---\nA\n", "processing", nullptr,
         "processing"},
        {"2024-05-14_10-09_j09_inprogress", nullptr, "recording", nullptr, "recording"},
        // Summaries off and the job gone from the history: finished, not processing forever.
        {"2024-05-14_10-10_j10_a_1m", nullptr, nullptr, nullptr, "complete"},
    };
    for (const Case& c : cases) {
        const auto path = folder(c.name);
        if (c.summary) write(path / "summary.md", c.summary);
        if (c.jobStatus) {
            const std::string id = std::string(c.name).substr(17, 3);
            saveJob(id, c.jobStatus, at(std::chrono::minutes(std::stoi(id.substr(1)) + 31)), at(1h),
                    "elsewhere", c.errorCode ? std::optional<std::string>(c.errorCode) : std::nullopt);
        }
    }
    const auto rows = load();
    for (const Case& c : cases) {
        const auto& r = row(rows, c.name);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.jobId.has_value(), c.jobStatus != nullptr) << c.name;
    }
    EXPECT_FALSE(row(rows, "2024-05-14_10-10_j10_a_1m").isBusy());
    EXPECT_TRUE(row(rows, "2024-05-14_10-08_j08_a_1m").isBusy());
}

// A folder still named as in progress is left to start-up recovery until a job claims it: once
// recovery has marked an interrupted recording failed, it is listed as failed, not hidden.
TEST_F(RecentMeetingsLoaderTest, StaleInProgressFoldersAreHiddenUntilAJobOrASummaryClaimsThem) {
    folder("2024-05-14_09-30_gone_inprogress");  // no job
    folder("2024-05-14_09-31_done_inprogress");  // job finished, no summary
    folder("2024-05-14_09-32_live_inprogress");  // job still recording
    write(folder("2024-05-14_09-33_kept_inprogress") / "summary.md", "Summary\n");  // summary, no job
    folder("2024-05-14_09-34_cut_inprogress");  // a recording cut short by a quit, after recovery
    saveJob("done", "failed", at(1min), at(2min), "2024-05-14_09-31_done_inprogress");
    saveJob("live", "recording", at(2min), at(2min), "2024-05-14_09-32_live_inprogress");
    saveJob("cut", "failed", at(4min), at(5min), "2024-05-14_09-34_cut_inprogress",
            std::string(JobErrorCode::recordingInterrupted));

    const auto rows = load();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].folderURL.filename(), "2024-05-14_09-34_cut_inprogress");
    EXPECT_EQ(rows[0].status, "interrupted");
    EXPECT_TRUE(rows[0].claimedByFinishedJob);
    EXPECT_FALSE(rows[0].isBusy()) << "it can be opened, shown and deleted";
    EXPECT_EQ(rows[1].folderURL.filename(), "2024-05-14_09-33_kept_inprogress");
    EXPECT_TRUE(rows[1].isBusy());  // still named as in progress, and no finished job claims it
    EXPECT_FALSE(rows[1].claimedByFinishedJob);
    EXPECT_EQ(rows[2].status, "recording");
    EXPECT_EQ(rows[2].jobId, "live");
    EXPECT_EQ(rows[3].folderURL.filename(), "2024-05-14_09-31_done_inprogress");
    EXPECT_EQ(rows[3].status, "failed");
}

// Two meetings started in the same minute: each keeps its own job, whichever was updated last.
TEST_F(RecentMeetingsLoaderTest, TwoMeetingsInOneMinuteNeverSwapJobs) {
    folder("2024-05-14_09-30_first_Planning_12m");
    const auto renamed = folder("2024-05-14_09-30_Retro_3m");  // renamed: only the marker names the job
    write(renamed / ".corvane-job-id", "third\n");
    folder("2024-05-14_09-30_second_inprogress");
    saveJob("first", "completed", at(5s), at(13min));
    saveJob("third", "completed", at(20s), at(14min));
    saveJob("second", "recording", at(40s), at(20min), "2024-05-14_09-30_second_inprogress");
    // A fourth folder of that minute that nothing names takes no other meeting's job.
    folder("2024-05-14_09-30");

    const auto rows = load();
    EXPECT_EQ(row(rows, "2024-05-14_09-30_first_Planning_12m").jobId, "first");
    EXPECT_EQ(row(rows, "2024-05-14_09-30_first_Planning_12m").status, "completed");
    EXPECT_EQ(row(rows, "2024-05-14_09-30_Retro_3m").jobId, "third");
    EXPECT_EQ(row(rows, "2024-05-14_09-30_second_inprogress").status, "recording");
    EXPECT_FALSE(row(rows, "2024-05-14_09-30").jobId);
    EXPECT_EQ(row(rows, "2024-05-14_09-30").status, "complete");
}

TEST_F(RecentMeetingsLoaderTest, AFolderNoJobNamesFallsBackToTheJobOfItsMinute) {
    folder("2024-05-14_09-30");
    saveJob("older", "failed", at(1s), at(2min), "other");
    saveJob("newer", "completed", at(50s), at(5min), "other");
    saveJob("tie", "cancelled", at(10s), at(5min), "other");
    saveJob("next-minute", "completed", at(61s), at(9min), "other");
    const auto rows = load();
    ASSERT_EQ(rows.size(), 1u);
    // Latest update wins; of equal updates the earlier in the jobs file (newest first) wins.
    EXPECT_EQ(rows[0].jobId, "newer");
}

TEST_F(RecentMeetingsLoaderTest, RenameFlagFollowsTheTitleAndIsOffWhileBusy) {
    write(folder("2024-05-14_09-30_abc_Sync_5m") / ".corvane-title", "Sync");
    write(folder("2024-05-14_09-31_Sync_5m") / ".corvane-title", "Sync");
    write(folder("2024-05-14_09-32_live_inprogress") / ".corvane-title", "Other");
    saveJob("live", "recording", at(2min), at(2min), "2024-05-14_09-32_live_inprogress");
    const auto rows = load();
    EXPECT_TRUE(row(rows, "2024-05-14_09-30_abc_Sync_5m").needsFolderRename);
    EXPECT_FALSE(row(rows, "2024-05-14_09-31_Sync_5m").needsFolderRename);
    EXPECT_FALSE(row(rows, "2024-05-14_09-32_live_inprogress").needsFolderRename);
}

// Newest day folders first, and the walk stops early: the result is still exactly the hundred
// greatest names, with folders named otherwise than a day read whatever their place.
TEST_F(RecentMeetingsLoaderTest, TheNewestDaysGiveTheSameHundredAsAFullListing) {
    std::vector<std::string> expected;
    for (int day = 1; day <= 30; ++day)
        for (int slot = 0; slot < 6; ++slot) {
            char dayName[16], name[40];
            std::snprintf(dayName, sizeof dayName, "2024-04-%02d", day);
            std::snprintf(name, sizeof name, "%s_%02d-00_m", dayName, 8 + slot);
            folder(name, dayName);
            expected.push_back(name);
        }
    // Kept by hand under other names: one newer than every day, one older.
    folder("2024-05-01_07-00_moved", "archive");
    folder("2024-03-01_07-00_moved", "archive");
    expected.push_back("2024-05-01_07-00_moved");
    std::sort(expected.begin(), expected.end(), std::greater<>());
    expected.resize(100);

    RecentMeetingsLoader loader(meetings_);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> names;
        for (const auto& r : loader.refresh({})) names.push_back(r.folderURL.filename().string());
        EXPECT_EQ(names, expected) << "pass " << pass;
    }
}

// One loader kept across refreshes, as the dashboard keeps it: whatever changed on disk shows on
// the next refresh, also what no folder's time records.
TEST_F(RecentMeetingsLoaderTest, AKeptLoaderSeesEveryChange) {
    using namespace std::chrono_literals;
    const auto a = folder("2024-05-14_09-30_a_Sync_5m");
    write(a / ".corvane-title", "Title one");
    write(a / "summary.md", "---\nstatus: completed\n---\nFirst\n");
    const auto b = folder("2024-05-14_09-00_b_Plan_5m");
    RecentMeetingsLoader loader(meetings_, 20ms);
    const auto settle = [] { std::this_thread::sleep_for(40ms); };
    const auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& r : loader.refresh({})) out.push_back(r.title + "|" + r.status);
        return out;
    };
    ASSERT_EQ(titles(),
              (std::vector<std::string>{"Title one|completed", "2024-05-14_09-00_b_Plan_5m|complete"}));
    settle();
    EXPECT_EQ(titles()[0], "Title one|completed");  // from what was remembered

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    const auto inPlace = [](const fs::path& path, const std::string& text) {
        // Same size, and the modification time put back: only the change time moves.
        struct stat before {};
        ::stat(path.c_str(), &before);
        { std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << text; }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    const Step steps[] = {
        {"title rewritten in place",
         [&] { inPlace(a / ".corvane-title", "Title two"); },
         {"Title two|completed", "2024-05-14_09-00_b_Plan_5m|complete"}},
        {"summary rewritten in place",
         [&] { inPlace(a / "summary.md", "---\nstatus: cancelled\n---\nFirst\n"); },
         {"Title two|cancelled", "2024-05-14_09-00_b_Plan_5m|complete"}},
        {"title replaced by a rename",
         [&] { writeFileAtomically(b / ".corvane-title", "Renamed"); },
         {"Title two|cancelled", "Renamed|complete"}},
        {"folder renamed",
         [&] { fs::rename(b, meetings_ / kDay / "2024-05-14_08-00_b_Renamed_5m"); },
         {"Title two|cancelled", "Renamed|complete"}},
        {"folder added",
         [&] { folder("2024-05-14_10-00_c"); },
         {"2024-05-14_10-00_c|complete", "Title two|cancelled", "Renamed|complete"}},
        {"day added",
         [&] { folder("2024-05-15_10-00_d", "2024-05-15"); },
         {"2024-05-15_10-00_d|complete", "2024-05-14_10-00_c|complete", "Title two|cancelled",
          "Renamed|complete"}},
        {"folder removed",
         [&] { fs::remove_all(a); },
         {"2024-05-15_10-00_d|complete", "2024-05-14_10-00_c|complete", "Renamed|complete"}},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(titles(), step.expected) << step.what;
        settle();
        EXPECT_EQ(titles(), step.expected) << step.what << ", settled";
    }
    // Nothing on disk changed, but the job list did.
    Job job = Job::newRecording("c", "manual", at(30min));
    job.meetingId = "2024-05-14_10-00_c";
    job.status = job.stage = "summarizing";
    const auto rows = loader.refresh({job});
    EXPECT_EQ(row(rows, "2024-05-14_10-00_c").status, "summarizing");
    EXPECT_EQ(row(loader.refresh({}), "2024-05-14_10-00_c").status, "complete");
}

// The walk starts at the newest day and stops once the newest meetings are known: the days
// looked at are those that hold them, and a steady refresh lists and opens nothing.
TEST_F(RecentMeetingsLoaderTest, AKeptLoaderChecksOnlyTheNewestDaysAndReadsNothingWhenSteady) {
    for (int day = 1; day <= 28; ++day)
        for (int slot = 0; slot < 10; ++slot) {
            char dayName[16], name[40];
            std::snprintf(dayName, sizeof dayName, "2024-04-%02d", day);
            std::snprintf(name, sizeof name, "%s_%02d-00_m", dayName, 8 + slot);
            const auto path = folder(name, dayName);
            write(path / "summary.md", "---\nstatus: completed\n---\nMeeting\n");
        }
    RecentMeetingsLoader loader(meetings_, 0ms);
    const auto rows = loader.refresh({}, 25);
    ASSERT_EQ(rows.size(), 25U);
    EXPECT_EQ(rows.front().folderURL.filename(), "2024-04-28_17-00_m");
    EXPECT_EQ(rows.back().folderURL.filename(), "2024-04-26_13-00_m");
    // The meetings folder and the three newest days listed, 25 summaries read.
    EXPECT_EQ(loader.lastReads(), (RecentMeetingsLoader::Reads{3, 4, 25}));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(loader.refresh({}, 25), rows);
    EXPECT_EQ(loader.lastReads(), (RecentMeetingsLoader::Reads{3, 0, 0}));
}

// `updatedAt` is stored to the second: two changes of one job within it leave it as it was, and
// the rows must follow the status and the error themselves.
TEST_F(RecentMeetingsLoaderTest, AJobWhoseStatusOrErrorAloneChangesChangesItsRow) {
    folder("2024-05-14_09-30_a");
    // Settled on disk: only the job list can tell the refresh that anything changed.
    RecentMeetingsLoader loader(meetings_, 0ms);
    std::this_thread::sleep_for(20ms);
    Job job = Job::newRecording("a", "manual", at());
    job.meetingId = "2024-05-14_09-30_a";
    job.updatedAt = at(5s);
    const auto statusAfter = [&](const char* status, std::optional<std::string> errorCode) {
        job.status = job.stage = status;
        job.error.reset();
        if (errorCode) job.error = JobErrorState{*errorCode, "x", std::nullopt, false};
        return row(loader.refresh({job}), "2024-05-14_09-30_a").status;
    };
    EXPECT_EQ(statusAfter("processing", std::nullopt), "processing");
    EXPECT_EQ(statusAfter("summarizing", std::nullopt), "summarizing");
    EXPECT_EQ(statusAfter("failed", "transcription_failed"), "failed");
    EXPECT_EQ(statusAfter("failed", std::string(JobErrorCode::recordingInterrupted)), "interrupted");
    EXPECT_EQ(statusAfter("failed", "transcription_failed"), "failed");
}

// A steady refresh hands on the list it made last rather than a copy; a job whose message alone
// changed, or a new title, makes a new list and leaves the one handed out before as it was.
TEST_F(RecentMeetingsLoaderTest, ASteadyRefreshSharesItsLastListAndAChangeMakesANewOne) {
    const auto path = folder("2024-05-14_09-30_a");
    RecentMeetingsLoader loader(meetings_, 0ms);
    std::this_thread::sleep_for(20ms);
    Job job = Job::newRecording("a", "manual", at());
    job.meetingId = "2024-05-14_09-30_a";
    job.status = job.stage = "failed";
    job.error = JobErrorState{"transcription_failed", "first", std::nullopt, false};
    const RecentMeetingRows first = loader.sharedRefresh({job});
    EXPECT_EQ(loader.sharedRefresh({job}), first);
    EXPECT_EQ(loader.refresh({job}), *first);

    job.error->message = "second";
    const RecentMeetingRows second = loader.sharedRefresh({job});
    ASSERT_NE(second, first);
    EXPECT_EQ(row(*second, "2024-05-14_09-30_a").statusDetail, "second");
    EXPECT_EQ(row(*first, "2024-05-14_09-30_a").statusDetail, "first");

    write(path / ".corvane-title", "Renamed");
    std::this_thread::sleep_for(20ms);
    const RecentMeetingRows third = loader.sharedRefresh({job});
    ASSERT_NE(third, second);
    EXPECT_EQ(row(*third, "2024-05-14_09-30_a").title, "Renamed");
}

// A row says why its job ended badly: the providers' reasons of a summary that could not be
// made (without the run's settings the record adds for the log), or the job's own message.
TEST_F(RecentMeetingsLoaderTest, AFailedOrPartialRowCarriesWhyFromItsJob) {
    write(folder("2024-05-14_09-30_a") / "summary.md", "---\nstatus: partial_success\n---\nDraft\n");
    folder("2024-05-14_09-40_b");
    folder("2024-05-14_09-50_c");
    saveJob("a", "partial_success", at(), at(1min), "2024-05-14_09-30_a", "summary_api_failed");
    saveJob("b", "failed", at(10min), at(11min), "2024-05-14_09-40_b", "transcription_failed");
    saveJob("c", "completed", at(20min), at(21min), "2024-05-14_09-50_c");
    std::vector<Job> jobs = jobs_.load();
    for (Job& job : jobs) {
        if (job.id == "a")
            job.error->message =
                "Every summary provider failed: OpenAI-compatible: HTTP 500; CLI: exit code 127: "
                "codex: command not found., providers=openai_compatible,cli, timeout_sec=120, "
                "attempts=1";
        if (job.id == "b") job.error->message = "stt exited with status 1";
    }
    const auto rows = RecentMeetingsLoader::load(meetings_, jobs);
    EXPECT_EQ(
        row(rows, "2024-05-14_09-30_a").statusDetail,
        "Every summary provider failed: OpenAI-compatible: HTTP 500; CLI: exit code 127: codex: command "
        "not found.");
    EXPECT_EQ(row(rows, "2024-05-14_09-40_b").statusDetail, "stt exited with status 1");
    EXPECT_EQ(row(rows, "2024-05-14_09-50_c").statusDetail, "");
}

// Every warning the recorder writes, as it writes it: those of audio a track lacks mark the row;
// a track that was only quiet (an in-person meeting, a far end that stays silent) does not, nor
// does a warning of the pipeline's.
TEST_F(RecentMeetingsLoaderTest, OnlyAudioATrackLacksMarksTheRow) {
    const std::pair<const char*, bool> cases[] = {
        {"recording_gap: no microphone audio for 16.0s from 4.2s into the recording while the audio "
         "server was away; the track holds silence there.",
         true},
        {"recording_gap: no system audio for 0.6s from 10.0s into the recording while the capture was "
         "restarted; the track holds silence there.",
         true},
        {"recording_gap: 1.2s of system audio lost by the audio server in 3 places from 10.0s to 50.0s "
         "into the recording; the track holds silence there.",
         true},
        {"microphone_degraded: microphone input device Mic [mic.source] went away; no input is recorded "
         "until one returns",
         true},
        {"microphone_degraded: microphone input device changed from A to B, but restart failed: busy", true},
        {"microphone_degraded: microphone capture stopped advancing while system audio continued after "
         "restart attempt",
         true},
        {"microphone_degraded: microphone audio could not be written to mic.wav: No space left on device",
         true},
        {"system_audio_degraded: system audio capture stopped advancing while the microphone continued; "
         "restart failed: gone",
         true},
        {"system_audio_degraded: system audio capture restart failed after output device changed from A "
         "to B: gone",
         true},
        {"system_audio_degraded: system audio could not be written to system.wav: No space left on device",
         true},
        {"system_audio_degraded: system audio recording is much shorter than the microphone (system 90s, "
         "mic 300s). Check the source audio before trusting the transcript.",
         true},
        {"system_audio_degraded: system audio looks suspiciously quiet or intermittent (active=0.0%, "
         "peak=0.000, longest_quiet=134.0s, duration=134.0s). Check the source audio before trusting the "
         "transcript.",
         false},
        {"system_audio_degraded: system audio level stayed very low while frames were being written "
         "(level=0.005, outputDevice=Speakers [speakers]).",
         false},
        {"transcript_suspiciously_short: 10 min of audio produced only 3 words", false},
    };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        names.push_back("2024-05-14_09-" + std::to_string(10 + i) + "_m");
        folder(names.back());
        saveJob("j" + std::to_string(i), "completed", at(std::chrono::minutes(i)),
                at(std::chrono::minutes(i + 1)), names.back());
    }
    std::vector<Job> jobs = jobs_.load();
    for (Job& job : jobs) job.warnings = {cases[std::stoul(job.id.substr(1))].first};
    auto rows = RecentMeetingsLoader::load(meetings_, jobs);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(row(rows, names[i]).hasAudioGaps, cases[i].second) << cases[i].first;

    // A quiet track beside a gap: the gap marks it.
    for (Job& job : jobs) job.warnings = {cases[11].first, cases[0].first};
    rows = RecentMeetingsLoader::load(meetings_, jobs);
    for (const std::string& name : names) EXPECT_TRUE(row(rows, name).hasAudioGaps) << name;
}

TEST_F(RecentMeetingsLoaderTest, AMissingMeetingsFolderGivesNoRows) {
    EXPECT_TRUE(RecentMeetingsLoader::load(home_ / "nowhere", {}).empty());
}

TEST(RecentMeeting, BusyWhileThePipelineMayStillNeedTheFolder) {
    struct Case {
        const char* status;
        const char* folder;
        bool busy;
        bool claimedByFinishedJob = false;
    };
    const Case cases[] = {
        {"recording", "2024-05-14_09-30_a_1m", true},
        {"recorded", "2024-05-14_09-30_a_1m", true},
        {"processing", "2024-05-14_09-30_a_1m", true},
        {"summarizing", "2024-05-14_09-30_a_1m", true},
        {"complete", "2024-05-14_09-30_a_inprogress", true},
        {"complete", "2024-05-14_09-30_a_1m", false},
        {"failed", "2024-05-14_09-30_a_1m", false},
        {"Processing", "2024-05-14_09-30_a_1m", false},
        // What a failed or partial run left: the name alone no longer holds the meeting.
        {"partial", "2024-05-14_09-30_a_inprogress", false, true},
        {"failed", "2024-05-14_09-30_a_inprogress", false, true},
        {"summarizing", "2024-05-14_09-30_a_inprogress", true, true},
    };
    for (const Case& c : cases) {
        RecentMeeting meeting;
        meeting.status = c.status;
        meeting.folderURL = fs::path("/m/2024-05-14") / c.folder;
        meeting.claimedByFinishedJob = c.claimedByFinishedJob;
        EXPECT_EQ(meeting.isBusy(), c.busy) << c.status << " " << c.folder;
        EXPECT_EQ(meeting.canDelete(), !c.busy);
    }
}

}  // namespace
}  // namespace corvane
