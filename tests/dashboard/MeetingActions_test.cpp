/*
 * Runs the rename, delete, copy, open and reveal actions on real folders in a temporary home, with
 * a real jobs file and fakes for the desktop, the clipboard and the confirmation. A test makes
 * folders under one day, saves jobs where they matter, hands the actions a row and then checks the
 * result against the disk, the jobs file, the log or what the fakes recorded. Rows are built by
 * hand, which lets them be stale, or come from the loader where its matching of jobs to folders
 * counts. A row is a snapshot: it keeps its old path and status after an action.
 */
#include "dashboard/MeetingActions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/keychain/InMemorySecretStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"
#include "dashboard/MeetingActionsTestSupport.hpp"
#include "dashboard/RecentMeetingsLoader.hpp"
#include "lifecycle/StartupRecoveryService.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Result = MeetingActions::Result;

// Members are built from top to bottom, and the later ones depend on it: the zone is set first,
// then the home folder that the log, the storage and the jobs file live in, and the actions only
// after all they are given.
class MeetingActionsTest : public ::testing::Test {
  protected:
    // Jobs are created at 06:30 UTC plus an offset. In this zone that is 09:30, the minute the
    // folder names carry, so a job and its folder can be matched by time.
    test::ScopedEnvironment zone_{{{"TZ", "Europe/Moscow"}}};
    test::TempDir home_{"corvane-actions"};
    std::shared_ptr<LoggingService> logging_ = std::make_shared<LoggingService>(home_ / "logs");
    std::shared_ptr<StorageService> storage_ =
        std::make_shared<StorageService>(nullptr, std::make_shared<InMemorySecretStore>(), home_.path());
    // A member only so that the state folder is made at this point, before the jobs repository
    // below is built. The value itself is not read.
    bool stateFolder_ = fs::create_directories(home_ / "corvane" / "state");
    std::shared_ptr<JobRepository> jobs_ = std::make_shared<JobRepository>(logging_, 500, home_.path());
    std::shared_ptr<test::FakeWorkspace> workspace_ = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<test::FakeClipboard> clipboard_ = std::make_shared<test::FakeClipboard>();
    std::shared_ptr<test::FakeConfirmation> confirmation_ = std::make_shared<test::FakeConfirmation>();
    // Shares its collaborators with the fixture, so a test can change a fake's answer or save a
    // job between two calls and the next call sees it.
    MeetingActions actions_{jobs_, storage_, logging_, workspace_, clipboard_, confirmation_};
    // Only a path: the day folder does not exist until folder() or the test itself creates it.
    fs::path day_ = storage_->meetingsDirectoryURL() / "2024-05-14";

    fs::path folder(const std::string& name) {
        fs::create_directories(day_ / name);
        return day_ / name;
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next action reads it. Existing text is replaced, and the parent folder must already
    // exist.
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that is missing reads as an empty string, so a check that a file is absent needs
    // fs::exists instead.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Takes the status and job id on the caller's word, so a row can disagree with the jobs file.
    // The summary is looked up at the time of the call: write summary.md first, or the row has
    // none.
    static RecentMeeting meeting(const fs::path& folder, const std::string& status = "completed",
                                 std::optional<std::string> jobId = std::nullopt) {
        RecentMeeting m;
        m.id = folder.string();
        m.status = status;
        m.folderURL = folder;
        m.jobId = std::move(jobId);
        if (fs::exists(folder / "summary.md")) m.summaryURL = folder / "summary.md";
        return m;
    }
    // meetingId is the folder's name as the job knows it, often still the "_inprogress" one
    // although the folder has since been renamed.
    void saveJob(const std::string& id, const std::string& status, const std::string& meetingId,
                 std::chrono::seconds createdAfter = 0s) {
        test::saveMeetingJob(*jobs_, id, status, meetingId, createdAfter);
    }
    std::vector<std::string> jobIds() { return test::jobIds(*jobs_); }
    // Read right after an action, so the checks on it need the log line to be in the file when the
    // action returns.
    std::string log() { return read(home_ / "logs" / "app.log"); }
};

// The stamp "2024-05-14_09-30" and the length "45m" stay, while "abc123_Old title" between them is
// replaced. In the name, ": " and "/" each become one space; the title file loses only the outer
// white space.
TEST_F(MeetingActionsTest, RenameMovesAFinishedFolderToTheSanitizedTitleAndStoresTheTitleAsTyped) {
    const auto from = folder("2024-05-14_09-30_abc123_Old title_45m");
    const auto outcome = actions_.renameMeeting(meeting(from), "  Q3: plan/review  \n", false);
    const auto to = day_ / "2024-05-14_09-30_Q3 plan review_45m";
    EXPECT_EQ(outcome.result, Result::done);
    EXPECT_EQ(outcome.folder, to);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read(to / ".corvane-title"), "Q3: plan/review");
    EXPECT_NE(log().find("Renamed meeting 2024-05-14_09-30_abc123_Old title_45m to "
                         "2024-05-14_09-30_Q3 plan review_45m."),
              std::string::npos);

    // The same title again: the folder already fits, the title file is written anew.
    write(to / ".corvane-title", "stale");
    // The folder's own name does not count as taken, so no "_2" is added.
    EXPECT_EQ(actions_.renameMeeting(meeting(to), "Q3: plan/review", false).folder, to);
    EXPECT_EQ(read(to / ".corvane-title"), "Q3: plan/review");
}

TEST_F(MeetingActionsTest, RenameTakesTheNextFreeNumberWhenTheNameIsTaken) {
    // The name alone taken: "_2"; the name and "_2" taken: "_3".
    folder("2024-05-14_09-30_Sync_5m");
    const auto first = folder("2024-05-14_09-30_abc_5m");
    // The number goes behind the length, "5m_2", not behind the title.
    EXPECT_EQ(actions_.renameMeeting(meeting(first), "Sync", false).folder,
              day_ / "2024-05-14_09-30_Sync_5m_2");
    const auto second = folder("2024-05-14_09-30_def_5m");
    EXPECT_EQ(actions_.renameMeeting(meeting(second), "Sync", false).folder,
              day_ / "2024-05-14_09-30_Sync_5m_3");
}

// Tries the naming function alone on titles made of dots, separators and control characters, then
// does one real rename. A title with nothing usable left becomes "meeting".
TEST_F(MeetingActionsTest, HostileTitlesNeverLeaveTheDayFolderNorHideIt) {
    struct Case {
        const char* title;
        const char* stampedName;  // for "2024-05-14_09-30_abc_5m"
        const char* bareName;     // for a folder without a stamp
    };
    // In the last title the literal is split after \x01, because a hex escape takes in every hex
    // digit that follows and would swallow the "d".
    const Case cases[] = {
        {"..", "2024-05-14_09-30_meeting_5m", "meeting"},
        {".", "2024-05-14_09-30_meeting_5m", "meeting"},
        {"...hidden", "2024-05-14_09-30_hidden_5m", "hidden"},
        {"../../etc", "2024-05-14_09-30_etc_5m", "etc"},
        {"/:/:", "2024-05-14_09-30_meeting_5m", "meeting"},
        {"a\nb\tc\x01"
         "d",
         "2024-05-14_09-30_a b c d_5m", "a b c d"},
    };
    for (const Case& c : cases) {
        const std::string stamped =
            StorageService::renamedCompletedFolderName("2024-05-14_09-30_abc_5m", c.title);
        const std::string bare = StorageService::renamedCompletedFolderName("notes", c.title);
        EXPECT_EQ(stamped, c.stampedName);
        EXPECT_EQ(bare, c.bareName);
        for (const auto& name : {stamped, bare}) {
            // A name with a leading dot would drop out of the meetings list, which skips hidden
            // folders. This also catches "..", which the parent check below lets through, as the
            // parent of "/m/.." is "/m".
            EXPECT_FALSE(name.starts_with('.')) << c.title;
            EXPECT_EQ(name.find('/'), std::string::npos) << c.title;
            EXPECT_EQ((fs::path("/m") / name).parent_path(), fs::path("/m")) << c.title;
        }
    }
    EXPECT_EQ(StorageService::renamedCompletedFolderName("notes", ".."), "meeting");
    EXPECT_EQ(StorageService::renamedCompletedFolderName("notes", "...hidden"), "hidden");
    // The "_inprogress" mark and the number behind it both go, and with no length in the old name
    // none is added.
    EXPECT_EQ(StorageService::renamedCompletedFolderName("2024-05-14_09-30_abc_inprogress_2", "T"),
              "2024-05-14_09-30_T");
    // The title is cut from 100 to 80 characters; the stamp and the length are not part of that
    // limit.
    EXPECT_EQ(StorageService::renamedCompletedFolderName("2024-05-14_09-30_abc_12m", std::string(100, 'x')),
              "2024-05-14_09-30_" + std::string(80, 'x') + "_12m");

    // A real folder renamed to "..": it stays in its day folder under a visible name.
    const auto from = folder("notes");
    const auto outcome = actions_.renameMeeting(meeting(from), "..", false);
    EXPECT_EQ(outcome.folder, day_ / "meeting");
    EXPECT_EQ(read(day_ / "meeting" / ".corvane-title"), "..");
}

// Three ways a rename can hold back: a busy meeting takes the title but keeps its folder, one
// being summarised again takes neither, and a blank title is ignored.
TEST_F(MeetingActionsTest, RenameKeepsTheFolderOfABusyMeetingAndRefusesOneBeingSummarised) {
    const auto live = folder("2024-05-14_09-30_live_inprogress");
    EXPECT_EQ(actions_.renameMeeting(meeting(live, "processing"), "New", false).folder, live);
    EXPECT_EQ(read(live / ".corvane-title"), "New");

    // The row is stale: the jobs file says the job is at work again.
    const auto busy = folder("2024-05-14_09-31_busy_5m");
    saveJob("busy", "summarizing", "2024-05-14_09-31_busy_inprogress");
    // The row alone would allow the move. Its job id leads to the "summarizing" job, and that
    // keeps the folder in place.
    EXPECT_EQ(actions_.renameMeeting(meeting(busy, "completed", "busy"), "New", false).folder, busy);

    const auto done = folder("2024-05-14_09-32_done_5m");
    // The last argument says that a summary is running. The refusal comes before the title file is
    // written, as the check below shows.
    EXPECT_EQ(actions_.renameMeeting(meeting(done), "New", true).result, Result::refused);
    EXPECT_TRUE(fs::exists(done));
    EXPECT_FALSE(fs::exists(done / ".corvane-title"));

    EXPECT_EQ(actions_.renameMeeting(meeting(done), " \n\t", false).result, Result::ignored);
    EXPECT_TRUE(fs::exists(done));
}

// Both jobs were created within 09:30, at 5 and 30 seconds past, so a delete that picked jobs by
// the minute could take the wrong one.
TEST_F(MeetingActionsTest, DeleteRemovesTheFolderAndExactlyItsJob) {
    const auto mine = folder("2024-05-14_09-30_mine_Planning_5m");
    folder("2024-05-14_09-30_theirs_Retro_3m");
    saveJob("mine", "completed", "2024-05-14_09-30_mine_inprogress", 5s);
    saveJob("theirs", "completed", "2024-05-14_09-30_theirs_inprogress", 30s);
    ASSERT_TRUE(actions_.confirmDeleteMeeting(meeting(mine, "completed", "mine"), false));
    EXPECT_EQ(actions_.deleteConfirmedMeeting(meeting(mine, "completed", "mine")), Result::done);
    EXPECT_FALSE(fs::exists(mine));
    // One entry is left, the other meeting's folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(day_), fs::directory_iterator()), 1)
        << "nothing moved aside is left behind";
    EXPECT_EQ(jobIds(), std::vector<std::string>{"theirs"});
    EXPECT_NE(log().find("Deleted meeting folder 2024-05-14_09-30_mine_Planning_5m."), std::string::npos);

    // Already gone: the job still goes.
    saveJob("again", "failed", "x");
    // A folder that is no longer there counts as deleted. The job is found by the row's job id;
    // its meeting id "x" matches no folder.
    EXPECT_EQ(actions_.deleteConfirmedMeeting(meeting(mine, "failed", "again")), Result::done);
    EXPECT_EQ(jobIds(), std::vector<std::string>{"theirs"});
}

// A folder named by its minute alone, with no job of its own: the other meeting of that minute
// keeps its job.
TEST_F(MeetingActionsTest, DeletingAMeetingWithoutAJobRemovesNoOtherMeetingsJob) {
    const auto bare = folder("2024-05-14_09-30");
    folder("2024-05-14_09-30_theirs_Retro_3m");
    saveJob("theirs", "completed", "2024-05-14_09-30_theirs_inprogress", 30s);
    // The loader decides here which job the row carries. It gives "theirs" to the folder naming it
    // and leaves the bare one without a job, although the minute fits both.
    const auto rows = RecentMeetingsLoader::load(*storage_, *jobs_);
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.folderURL == bare; });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(actions_.deleteConfirmedMeeting(*it), Result::done);
    EXPECT_EQ(jobIds(), std::vector<std::string>{"theirs"});
}

TEST_F(MeetingActionsTest, DeleteIsRefusedForBusyMeetingsAndWhenDeclined) {
    struct Case {
        const char* name;
        const char* status;
        bool resummarizing;
    };
    // The first four are busy by status, the fifth by its "_inprogress" name despite a finished
    // status, and the last only because a summary is running.
    const Case cases[] = {
        {"2024-05-14_09-30_a_5m", "recording", false},        {"2024-05-14_09-31_a_5m", "recorded", false},
        {"2024-05-14_09-32_a_5m", "processing", false},       {"2024-05-14_09-33_a_5m", "summarizing", false},
        {"2024-05-14_09-34_a_inprogress", "complete", false}, {"2024-05-14_09-35_a_5m", "completed", true},
    };
    for (const Case& c : cases) {
        const auto path = folder(c.name);
        EXPECT_FALSE(actions_.confirmDeleteMeeting(meeting(path, c.status), c.resummarizing)) << c.name;
        // The delete itself is not told about a running summary, so the last case can be stopped
        // only at the confirmation. Its row reads as a finished meeting.
        if (!c.resummarizing) {
            EXPECT_EQ(actions_.deleteConfirmedMeeting(meeting(path, c.status)), Result::failed) << c.name;
        }
        EXPECT_TRUE(fs::exists(path)) << c.name;
    }
    // Busy meetings are turned away before the user is asked anything.
    EXPECT_EQ(confirmation_->asked, 0);

    const auto declined = folder("2024-05-14_09-40_a_5m");
    confirmation_->answer = false;
    EXPECT_FALSE(actions_.confirmDeleteMeeting(meeting(declined), false));
    EXPECT_EQ(confirmation_->asked, 1);

    // The row says finished, the jobs file says the job is at work again.
    saveJob("again", "processing", "x");
    // The job's status is read again at the delete, since it may have changed while the question
    // was open. Neither the folder nor the job is touched.
    EXPECT_EQ(actions_.deleteConfirmedMeeting(meeting(declined, "completed", "again")), Result::failed);
    EXPECT_TRUE(fs::exists(declined));
    EXPECT_EQ(jobIds(), std::vector<std::string>{"again"});
}

TEST_F(MeetingActionsTest, DeleteRemovesOnlyARealMeetingFolderNeverThroughALink) {
    test::TempDir outside{"corvane-outside"};
    write(outside / "precious.wav", "audio");
    const auto link = day_ / "2024-05-14_09-30_link_5m";
    // folder() is not used in this test, so the day folder has to be made before the link can be
    // put in it.
    fs::create_directories(day_);
    fs::create_directory_symlink(outside.path(), link);
    EXPECT_EQ(actions_.deleteConfirmedMeeting(meeting(link)), Result::failed);
    EXPECT_TRUE(fs::exists(outside / "precious.wav"));

    // A real folder with a proper day and name this time: only its place outside the meetings
    // folder rules it out.
    fs::create_directories(outside / "2024-05-14" / "2024-05-14_09-30_x_5m");
    EXPECT_EQ(actions_.deleteConfirmedMeeting(meeting(outside / "2024-05-14" / "2024-05-14_09-30_x_5m")),
              Result::failed);
    EXPECT_TRUE(fs::exists(outside / "2024-05-14" / "2024-05-14_09-30_x_5m"));
}

// A summary that failed leaves the folder named "_inprogress" with a fallback summary; the job
// has ended, so the meeting can be summarised again, renamed and deleted like any other. A
// folder no finished job names stays busy.
TEST_F(MeetingActionsTest, AFolderLeftInProgressByAFinishedJobIsNotBusy) {
    struct Case {
        const char* stamp;
        const char* job;
        const char* jobStatus;
        bool namedByJob;  // false: the job is only one of the folder's minute, with another meeting
        bool busy;
    };
    // In the last case the folder is "2024-05-14_09-33_other_inprogress" and the job belongs to
    // "elsewhere". The row still gets job "lost" by its minute, but such a match does not release
    // the folder.
    const Case cases[] = {
        {"2024-05-14_09-30", "part", "partial_success", true, false},
        {"2024-05-14_09-31", "fail", "failed", true, false},
        {"2024-05-14_09-32", "sum", "summarizing", true, true},
        {"2024-05-14_09-33", "lost", "completed", false, true},
    };
    const auto name = [](const Case& c) {
        return std::string(c.stamp) + "_" + (c.namedByJob ? c.job : "other") + "_inprogress";
    };
    for (const Case& c : cases) {
        const auto path = folder(name(c));
        write(path / "summary.md", "---\nstatus: partial_success\n---\n## Summary\nDraft\n");
        // Without a transcript a repeated summary would be unavailable for that reason alone, and
        // the check on it below could not tell busy from free.
        write(path / "transcript.txt", "[00:00:01.000] Speaker 1: Hello\n");
        // Characters 14 and 15 of the stamp are the minute: "09-31" gives 31 - 30 = 1, so the job
        // is created at 09:31:10, inside its folder's minute.
        const auto minute = std::chrono::minutes(std::stoi(std::string(c.stamp).substr(14, 2)) - 30);
        saveJob(c.job, c.jobStatus, c.namedByJob ? name(c) : "elsewhere", minute + 10s);
    }
    for (const Case& c : cases) {
        // Loaded anew on each pass, because the pass before may have deleted a folder and its job.
        const auto rows = RecentMeetingsLoader::load(*storage_, *jobs_);
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const auto& r) { return r.folderURL == day_ / name(c); });
        ASSERT_NE(it, rows.end()) << c.job;
        EXPECT_EQ(it->jobId, c.job);
        EXPECT_EQ(it->isBusy(), c.busy) << c.job;
        EXPECT_EQ(MeetingActions::repeatSummaryUnavailableReason(*it, false).has_value(), c.busy) << c.job;
        EXPECT_EQ(actions_.confirmDeleteMeeting(*it, false), !c.busy) << c.job;
        if (c.busy) continue;

        const auto renamed = actions_.renameMeeting(*it, "Retro", false);
        EXPECT_EQ(renamed.result, Result::done) << c.job;
        EXPECT_EQ(renamed.folder, day_ / (std::string(c.stamp) + "_Retro"));
        EXPECT_TRUE(fs::exists(renamed.folder / "summary.md"));
        // The rename leaves the row as it was, so the copy gets the new path. It keeps the job id,
        // which the delete needs to remove the job too.
        RecentMeeting moved = *it;
        moved.folderURL = renamed.folder;
        EXPECT_EQ(actions_.deleteConfirmedMeeting(moved), Result::done) << c.job;
        EXPECT_FALSE(fs::exists(renamed.folder));
    }
    EXPECT_EQ(jobIds(), (std::vector<std::string>{"lost", "sum"}));
}

// A kill during a delete: the meeting is either listed with its job or on its way out, and
// start-up finishes what the kill left.
TEST_F(MeetingActionsTest, ADeleteKilledHalfwayIsFinishedAtTheNextStart) {
    // Not derived from std::exception, so a handler for ordinary errors on the way does not catch
    // it and the delete stops where it is thrown.
    struct Killed {};
    // The jobs file as the delete sees it: the process dies when the job is to be removed.
    class DyingJobs final : public JobRepositoryProtocol {
      public:
        explicit DyingJobs(std::shared_ptr<JobRepository> real) : real_(std::move(real)) {}
        std::vector<Job> load() override { return real_->load(); }
        void save(const std::vector<Job>& jobs) override { real_->save(jobs); }
        void upsert(const Job& job) override { real_->upsert(job); }
        std::optional<Job> get(std::string_view id) override { return real_->get(id); }
        // The one call that is not passed on. The folder step has been done by then, while the job
        // is still in the real jobs file.
        void remove(std::string_view) override { throw Killed{}; }

      private:
        std::shared_ptr<JobRepository> real_;
    };
    const auto mine = folder("2024-05-14_09-30_mine_Planning_5m");
    write(mine / "transcript.txt", "t");
    const auto theirs = folder("2024-05-14_09-31_theirs_Retro_3m");
    saveJob("mine", "completed", "2024-05-14_09-30_mine_inprogress");
    saveJob("theirs", "completed", "2024-05-14_09-31_theirs_inprogress", 60s);

    MeetingActions dying{
        std::make_shared<DyingJobs>(jobs_), storage_, logging_, workspace_, clipboard_, confirmation_};
    EXPECT_THROW(dying.deleteConfirmedMeeting(meeting(mine, "completed", "mine")), Killed);

    // The meeting is out of the list at once, and nothing else is.
    const auto rows = RecentMeetingsLoader::load(*storage_, *jobs_);
    // Both jobs are still stored, so the missing row comes from the folder having been moved out
    // of the list's sight.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().folderURL, theirs);

    StartupRecoveryService::Callbacks callbacks;
    callbacks.bundleIsComplete = [](const fs::path&) { return false; };
    // Given the real repository over the same file, so this time the removal of the job goes
    // through.
    StartupRecoveryService(jobs_, storage_, logging_, callbacks).recoverJobs();
    EXPECT_EQ(jobIds(), std::vector<std::string>{"theirs"});
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(day_)) left.push_back(entry.path());
    // Comparing the whole day folder shows that what the delete had set aside is gone as well,
    // with the transcript in it.
    EXPECT_EQ(left, std::vector<fs::path>{theirs});
}

TEST_F(MeetingActionsTest, CopyAndOpenThePrimaryDocument) {
    const auto withSummary = folder("2024-05-14_09-30_a_5m");
    // The copy drops the header between the "---" lines, the blank lines after it and the final
    // newline, which leaves "# Title\nBody".
    write(withSummary / "summary.md", "---\nstatus: completed\n---\n\n\n# Title\nBody\n");
    EXPECT_EQ(actions_.copyPrimaryMeetingDocument(meeting(withSummary)),
              (StatusLine{"Summary copied.", false}));
    EXPECT_EQ(clipboard_->text, "# Title\nBody");
    EXPECT_EQ(actions_.openPrimaryMeetingDocument(meeting(withSummary)), std::nullopt);
    EXPECT_EQ(workspace_->opened.back(), withSummary / "summary.md");

    const auto transcriptOnly = folder("2024-05-14_09-31_a_5m");
    write(transcriptOnly / "transcript.txt", "  as read \n");
    // A transcript is copied byte for byte, outer spaces and newline included, unlike a summary.
    EXPECT_EQ(actions_.copyPrimaryMeetingDocument(meeting(transcriptOnly)),
              (StatusLine{"Transcript copied.", false}));
    EXPECT_EQ(clipboard_->text, "  as read \n");
    // Not the same as the empty result for a summary above: here a status line is returned, but
    // one without text.
    EXPECT_EQ(actions_.openPrimaryMeetingDocument(meeting(transcriptOnly)),
              (StatusLine{std::nullopt, false}));
    EXPECT_EQ(workspace_->opened.back(), transcriptOnly / "transcript.txt");

    const auto empty = folder("2024-05-14_09-32_a_5m");
    // Emptied first, so that the check below proves the failed copy put nothing on the clipboard.
    clipboard_->text.reset();
    EXPECT_FALSE(MeetingActions::canCopyPrimaryMeetingDocument(meeting(empty)));
    EXPECT_EQ(actions_.copyPrimaryMeetingDocument(meeting(empty)),
              (StatusLine{"Could not copy document: No such file or directory", true}));
    EXPECT_FALSE(clipboard_->text);
    EXPECT_EQ(actions_.openTranscript(meeting(empty)), (StatusLine{"Transcript file is missing.", true}));
}

TEST_F(MeetingActionsTest, RevealFallsBackToOpeningTheDayFolder) {
    const auto path = folder("2024-05-14_09-30_a_5m");
    EXPECT_TRUE(actions_.showInFileManager(meeting(path)));
    EXPECT_EQ(workspace_->shown, std::vector<fs::path>{path});
    EXPECT_TRUE(workspace_->opened.empty());
    workspace_->fileManagerAnswers = false;
    // The action only reports the failure; opening the day folder is a separate call. The single
    // entry in `opened` below shows that it opened nothing by itself.
    EXPECT_FALSE(actions_.showInFileManager(meeting(path)));
    actions_.openDayFolder(meeting(path));
    EXPECT_EQ(workspace_->opened, std::vector<fs::path>{day_});

    // Points the session bus at a socket that does not exist, so the real function, not the fake,
    // has no file manager to reach and must return false.
    test::ScopedEnvironment noBus{{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string()}}};
    EXPECT_FALSE(showItemsInFileManager(path));
}

// The order of the reasons matters: the transcript is missing in the first three checks, yet a
// running summary and then a busy status are reported ahead of it.
TEST_F(MeetingActionsTest, RepeatSummaryReasons) {
    const auto path = folder("2024-05-14_09-30_a_5m");
    EXPECT_EQ(MeetingActions::repeatSummaryUnavailableReason(meeting(path), true),
              "Summarization is already running.");
    EXPECT_EQ(MeetingActions::repeatSummaryUnavailableReason(meeting(path, "summarizing"), false),
              "Meeting is still being processed.");
    EXPECT_EQ(MeetingActions::repeatSummaryUnavailableReason(meeting(path), false),
              "Transcript file is missing.");
    write(path / "transcript.txt", "t");
    EXPECT_EQ(MeetingActions::repeatSummaryUnavailableReason(meeting(path), false), std::nullopt);
}

}  // namespace
}  // namespace corvane
