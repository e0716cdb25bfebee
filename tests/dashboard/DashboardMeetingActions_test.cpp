// The meetings list's actions through the view model, over real meeting folders, a real jobs
// file and the real list loader; only the desktop (opener, clipboard, delete question) is faked.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/common/AtomicFile.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "dashboard/MeetingActionPorts.hpp"
#include "dashboard/MeetingActionsTestSupport.hpp"
#include "dashboard/MeetingFoldersTest.hpp"
#include "dashboard/RecentMeetingsLoader.hpp"
#include "support/ProcessTestTools.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::readFile;

void write(const fs::path& path, const std::string& text) {
    writeFileAtomically(path, text);
}

// Gives each test a view model over the storage and jobs of the base fixture. The fakes are shared
// with the model, so a test can change their answers and read what they recorded while the model
// is in use.
class DashboardMeetingActionsTest : public test::MeetingFoldersTest {
  protected:
    std::shared_ptr<test::FakeWorkspace> workspace_ = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<test::FakeClipboard> clipboard_ = std::make_shared<test::FakeClipboard>();
    std::shared_ptr<test::FakeConfirmation> confirmation_ = std::make_shared<test::FakeConfirmation>();
    // Counts the runs of the list loader. Tests compare it before and after an action to see
    // whether the list was loaded again.
    std::shared_ptr<std::atomic<int>> listLoads_ = std::make_shared<std::atomic<int>>(0);
    // Computed while the fixture is being constructed, so storage_ has to be set by then; setting
    // it in a SetUp would be too late.
    fs::path day_ = storage_->meetingsDirectoryURL() / "2024-05-14";
    std::unique_ptr<DashboardViewModel> model_;

    // The model is built last, once each dependency is in place. The loader captures copies of the
    // shared pointers instead of the fixture, and counts a run before loading, so a load that
    // throws is counted too.
    void SetUp() override {
        DashboardDependencies d = rig_.dependencies();
        d.storageService = storage_;
        d.jobRepository = jobs_;
        d.loadRecentMeetings = [storage = storage_, jobs = jobs_, loads = listLoads_] {
            ++*loads;
            return sharedRows(RecentMeetingsLoader::load(*storage, *jobs));
        };
        d.workspace = workspace_;
        d.clipboard = clipboard_;
        d.meetingDeleteConfirmation = confirmation_;
        model_ = std::make_unique<test::RigViewModel>(rig_, std::move(d));
    }

    fs::path folder(const std::string& name) {
        fs::create_directories(day_ / name);
        return day_ / name;
    }
    void saveJob(const std::string& id, const std::string& status, const std::string& meetingId,
                 std::chrono::seconds createdAfter = 0s) {
        test::saveMeetingJob(*jobs_, id, status, meetingId, createdAfter);
    }
    std::vector<std::string> jobIds() { return test::jobIds(*jobs_); }
    // The list as the dashboard shows it now.
    std::vector<RecentMeeting> loadList() {
        EXPECT_TRUE(waitFor(model_->refresh()));
        return model_->meetings().recentMeetings();
    }
    // Loads the list on each call, which also raises listLoads_ by one; tests that count loads
    // must allow for it. A folder without a row records a failure and gives an empty meeting, but
    // the test goes on.
    RecentMeeting row(const fs::path& folder) {
        for (const auto& meeting : loadList())
            if (meeting.folderURL == folder) return meeting;
        ADD_FAILURE() << "no row for " << folder;
        return {};
    }
    static bool waitFor(QFuture<void> future) {
        return test::waitUntil([&] { return future.isFinished(); });
    }
    std::string log() { return readFile(home_ / "logs" / "app.log"); }
};

// Uses three meetings, one with a summary, one with only a transcript and one with neither, to
// cover which document is taken and what the message line says afterwards.
TEST_F(DashboardMeetingActionsTest, CopyAndOpenReportOnTheSummaryActionLine) {
    const auto summarised = folder("2024-05-14_09-30_a_5m");
    write(summarised / "summary.md", "---\nstatus: completed\n---\n\n# Weekly\nBody\n");
    const auto transcribed = folder("2024-05-14_09-31_b_5m");
    write(transcribed / "transcript.txt", "Hello");
    const auto empty = folder("2024-05-14_09-32_c_5m");
    QSignalSpy changed(&model_->summaryActions(), &DashboardSummaryActionsSection::changed);

    model_->copyPrimaryMeetingDocument(row(summarised));
    // The front matter, the blank line after it and the final line feed are not copied, so only
    // the heading and body reach the clipboard.
    EXPECT_EQ(clipboard_->text, "# Weekly\nBody");
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, "Summary copied.");
    EXPECT_FALSE(model_->summaryActions().summaryActionMessage().isError);

    // The empty folder still has a row. The copy is called although canCopyPrimaryMeetingDocument
    // denies it, to see that the failure is reported as an error.
    model_->copyPrimaryMeetingDocument(row(empty));
    EXPECT_FALSE(DashboardMeetingsSection::canCopyPrimaryMeetingDocument(row(empty)));
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text,
              "Could not copy document: No such file or directory");
    EXPECT_TRUE(model_->summaryActions().summaryActionMessage().isError);
    EXPECT_EQ(clipboard_->text, "# Weekly\nBody") << "a failed copy leaves the clipboard";

    // Opening a summary says nothing: the last line goes with it.
    model_->openPrimaryMeetingDocument(row(summarised));
    EXPECT_EQ(workspace_->opened.back(), summarised / "summary.md");
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, std::nullopt);

    model_->openPrimaryMeetingDocument(row(transcribed));
    // With no summary in the folder, the transcript counts as the primary document.
    EXPECT_EQ(workspace_->opened.back(), transcribed / "transcript.txt");
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, std::nullopt);
    EXPECT_FALSE(model_->summaryActions().summaryActionMessage().isError);

    model_->openTranscript(row(summarised));
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, "Transcript file is missing.");
    EXPECT_TRUE(model_->summaryActions().summaryActionMessage().isError);
    // Only the two documents that exist reached the opener; the missing transcript was reported
    // without asking it.
    EXPECT_EQ(workspace_->opened.size(), 2u);
    // Five signals over the whole run of five actions: two copies, two opens of the primary
    // document and one open of a transcript.
    EXPECT_EQ(changed.count(), 5);
}

// An error under the list is about the action that made it: whatever the next action is, and
// whichever meeting it acts on, the line goes with it.
TEST_F(DashboardMeetingActionsTest, AnErrorLineGoesWithTheNextAction) {
    const auto failing = folder("2024-05-14_09-30_a_5m");
    const auto other = folder("2024-05-14_09-31_b_5m");
    write(other / "summary.md", "---\nstatus: completed\n---\nBody\n");
    // The other meeting, wherever a rename moved it.
    const auto otherRow = [&] {
        for (const auto& meeting : loadList())
            if (meeting.folderURL != failing) return meeting;
        return RecentMeeting{};
    };
    // Delete has to come last, because the actions before it need the other meeting. An ASSERT in
    // one of these lambdas leaves only the lambda, not the test.
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"open", [&] { model_->openPrimaryMeetingDocument(otherRow()); }},
        {"reveal", [&] { model_->showInFileManager(otherRow()); }},
        {"rename", [&] { ASSERT_TRUE(waitFor(model_->renameMeeting(otherRow(), "Renamed"))); }},
        {"delete", [&] { ASSERT_TRUE(waitFor(model_->deleteMeeting(otherRow()))); }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        // The failing folder is empty, so copying from it puts a new error line up before each
        // action. Without that, the check after the action would pass on a line that was already
        // gone.
        model_->copyPrimaryMeetingDocument(row(failing));
        ASSERT_TRUE(model_->summaryActions().summaryActionMessage().isError);
        action();
        EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, std::nullopt);
    }
}

TEST_F(DashboardMeetingActionsTest, RevealAsksTheFileManagerOffTheGuiThreadAndFallsBackToTheDayFolder) {
    const auto path = folder("2024-05-14_09-30_a_5m");
    workspace_->fileManagerAnswers = false;
    model_->showInFileManager(row(path));
    // The fallback arrives some time after the call has returned, so the test waits for the opener
    // to be used.
    ASSERT_TRUE(test::waitUntil([&] { return !workspace_->opened.empty(); }));
    EXPECT_EQ(workspace_->opened, std::vector<fs::path>{day_});
    // The file manager was asked for the meeting's own folder first; only the fallback goes to the
    // day folder above it.
    EXPECT_EQ(workspace_->shown, std::vector<fs::path>{path});
    EXPECT_NE(workspace_->shownOn, std::this_thread::get_id()) << "the bus call would hold the window";

    workspace_->fileManagerAnswers = true;
    workspace_->opened.clear();
    model_->showInFileManager(row(path));
    // Nothing is expected to happen here, so there is no condition to wait for. Settling first
    // gives a late fallback the chance to show up.
    test::settle();
    EXPECT_TRUE(workspace_->opened.empty());
}

TEST_F(DashboardMeetingActionsTest, RenameMovesAFinishedFolderAndTheListFollows) {
    const auto from = folder("2024-05-14_09-30_abc123_5m");
    saveJob("abc123", "completed", "2024-05-14_09-30_abc123_inprogress");
    const RecentMeeting before = row(from);

    // Read after row(), whose own load must not be counted as the one made by the rename.
    const int loads = *listLoads_;
    ASSERT_TRUE(waitFor(model_->renameMeeting(before, "Q3: plan")));
    // The title takes the place of "abc123" between the start time and the length. The colon is
    // dropped from the folder name, while the title file and the list keep "Q3: plan" as typed.
    const auto to = day_ / "2024-05-14_09-30_Q3 plan_5m";
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(readFile(to / ".corvane-title"), "Q3: plan");
    EXPECT_EQ(*listLoads_, loads + 1) << "the list is loaded again";
    ASSERT_EQ(model_->meetings().recentMeetings().size(), 1u);
    EXPECT_EQ(model_->meetings().recentMeetings().front().folderURL, to);
    EXPECT_EQ(model_->meetings().recentMeetings().front().title, "Q3: plan");
    // The job was saved under the "_inprogress" name, and the new folder name no longer contains
    // its id, yet the row must still be matched to it.
    EXPECT_EQ(model_->meetings().recentMeetings().front().jobId, "abc123")
        << "the job still finds its meeting";

    // A blank title changes nothing and loads nothing.
    ASSERT_TRUE(waitFor(model_->renameMeeting(model_->meetings().recentMeetings().front(), " \n ")));
    EXPECT_EQ(*listLoads_, loads + 1);
    EXPECT_EQ(readFile(to / ".corvane-title"), "Q3: plan");
}

// A meeting the pipeline still needs keeps its folder where it is and is never deleted: the job
// is summarising, or the folder name is still marked "_inprogress" though its summary says done.
TEST_F(DashboardMeetingActionsTest, BusyMeetingsAreNeitherMovedNorDeleted) {
    const auto summarizing = folder("2024-05-14_09-30_sum_inprogress");
    saveJob("sum", "summarizing", "2024-05-14_09-30_sum_inprogress");
    const auto orphan = folder("2024-05-14_09-40_gone_inprogress");
    write(orphan / "summary.md", "---\nstatus: completed\n---\nBody\n");
    for (const auto& path : {summarizing, orphan}) {
        const RecentMeeting meeting = row(path);
        ASSERT_TRUE(meeting.isBusy()) << path;
        EXPECT_FALSE(model_->summaryActions().canRepeatSummary(meeting));

        // Delete is tried before rename, so the folder is still untouched when its survival is
        // checked.
        ASSERT_TRUE(waitFor(model_->deleteMeeting(meeting)));
        EXPECT_TRUE(fs::exists(path));

        // Renaming a busy meeting writes the title file but leaves the folder under its old name.
        ASSERT_TRUE(waitFor(model_->renameMeeting(meeting, "Kept")));
        EXPECT_TRUE(fs::exists(path)) << "the pipeline's own rename takes the title later";
        EXPECT_EQ(readFile(path / ".corvane-title"), "Kept");
    }
    EXPECT_EQ(confirmation_->asked, 0) << "nobody is asked about a delete that cannot happen";
    // Only the first meeting ever had a job; it must still be there after the refused deletes.
    EXPECT_EQ(jobIds(), std::vector<std::string>{"sum"});
}

// Processing ends by moving the folder from its "_inprogress" name. A title typed while the row
// still showed the old folder is given to the meeting wherever its folder went: whether the final
// rename came before the title could be written, or after it (and so took it up itself).
TEST_F(DashboardMeetingActionsTest, ATitleTypedWhileProcessingOutlivesTheFinalRename) {
    // Both orders run in one fixture, so the first meeting is still listed during the second
    // round. That is why the rows are told apart by job id further down.
    for (const bool finalRenameFirst : {true, false}) {
        SCOPED_TRACE(finalRenameFirst ? "the folder moved first" : "the title file was written first");
        const std::string id = finalRenameFirst ? "early" : "late";
        // A minute of its own, so that the two finished names never meet.
        const auto startedAt =
            *parseISO8601(finalRenameFirst ? "2024-05-14T06:30:00Z" : "2024-05-14T06:40:00Z");
        const fs::path inProgress = storage_->createMeetingFolder(id, startedAt).folderURL;
        write(inProgress / ".corvane-title", "Manual recording");
        saveJob(id, "summarizing", inProgress.filename().string());
        // This copy of the row keeps the "_inprogress" folder. In the first round it is out of
        // date by the time the title is given, which is the case under test.
        const RecentMeeting busy = row(inProgress);
        ASSERT_TRUE(busy.isBusy());

        // Plays the end of processing: the folder moves, and the job is saved as completed while
        // still naming the "_inprogress" folder.
        const auto finish = [&] {
            const fs::path final = storage_->renameMeetingFolder(inProgress, 300);
            saveJob(id, "completed", inProgress.filename().string());
            return final;
        };
        fs::path final;
        if (finalRenameFirst) final = finish();
        // The spaces around the title are there to be trimmed: "  Budget review " must end up as
        // "Budget review" in the list and in the file.
        ASSERT_TRUE(waitFor(model_->renameMeeting(busy, "  Budget review ")));
        if (!finalRenameFirst) final = finish();
        ASSERT_FALSE(fs::exists(inProgress));

        ASSERT_TRUE(waitFor(model_->refresh()));
        RecentMeeting shown;
        // The title may need more than one round of events to reach the folder name, so each try
        // settles first and reads the list again. It is done when the title is right and no folder
        // rename is outstanding.
        ASSERT_TRUE(test::waitUntil([&] {
            test::settle();
            for (const auto& meeting : model_->meetings().recentMeetings())
                if (meeting.jobId == id) shown = meeting;
            return shown.title == "Budget review" && !shown.needsFolderRename;
        })) << shown.folderURL
            << " " << shown.title;
        EXPECT_NE(shown.folderURL.filename().string().find("Budget review"), std::string::npos)
            << shown.folderURL;
        EXPECT_EQ(readFile(shown.folderURL / ".corvane-title"), "Budget review");
        // Once the title has been given, it must no longer be held as waiting, or it could be
        // applied a second time.
        EXPECT_FALSE(model_->meetings().waitingTitle(shown));
    }
}

// Two meetings of one minute: deleting one takes its folder and its job, never the other's.
TEST_F(DashboardMeetingActionsTest, DeleteRemovesTheFolderAndExactlyTheRowsJob) {
    const auto mine = folder("2024-05-14_09-30_mine_Planning_5m");
    const auto theirs = folder("2024-05-14_09-30_theirs_Retro_3m");
    // Both meetings started at 09-30, so the start time in the names cannot tell which job belongs
    // to which row. A match by minute alone could remove the wrong job.
    saveJob("mine", "completed", "2024-05-14_09-30_mine_inprogress", 5s);
    saveJob("theirs", "completed", "2024-05-14_09-30_theirs_inprogress", 30s);

    confirmation_->answer = false;
    const int loads = *listLoads_;
    ASSERT_TRUE(waitFor(model_->deleteMeeting(row(mine))));
    EXPECT_EQ(confirmation_->asked, 1);
    EXPECT_TRUE(fs::exists(mine)) << "declined";
    // row(mine) accounts for the one load, so a declined delete must not load the list at all.
    EXPECT_EQ(*listLoads_, loads + 1) << "only the row's own load";

    confirmation_->answer = true;
    ASSERT_TRUE(waitFor(model_->deleteMeeting(row(mine))));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(theirs));
    EXPECT_EQ(jobIds(), std::vector<std::string>{"theirs"});
    // Read without another refresh: the delete itself must have brought the list up to date by the
    // time its future finished.
    ASSERT_EQ(model_->meetings().recentMeetings().size(), 1u);
    EXPECT_EQ(model_->meetings().recentMeetings().front().folderURL, theirs);
    EXPECT_EQ(model_->meetings().recentMeetings().front().jobId, "theirs");
    EXPECT_NE(log().find("Deleted meeting folder 2024-05-14_09-30_mine_Planning_5m."), std::string::npos);
}

// The re-run is still writing the folder: moving or deleting it now would lose the new summary
// or leave it in a folder of its own.
TEST_F(DashboardMeetingActionsTest, RenameAndDeleteAreRefusedWhileTheSummaryIsMadeAgain) {
    const auto path = folder("2024-05-14_09-30_abc_5m");
    write(path / "transcript.txt", "Hello");
    const RecentMeeting meeting = row(path);
    SettingsWorkingCopy copy = model_->settings().settingsCopy();
    copy.summaryProviderEntries.clear();  // the re-run fails at once, with no provider to ask
    model_->settings().setSettingsCopy(copy);

    // Closed before the re-run starts, so the re-run is held at a known point and the refusals
    // below do not depend on timing.
    rig_.settings->gate.close();  // the re-run waits for its settings
    QFuture<void> rerun = model_->repeatSummary(meeting);
    // Checked straight after the call, without waiting: the meeting has to be marked at once, or a
    // rename made right away could slip through.
    ASSERT_TRUE(model_->summaryActions().resummarizingMeetingIds().contains(meeting.id));
    // A refused rename or delete still finishes its future, so these waits end while the gate is
    // closed. The outcome shows only in the folder, the log and the waiting title.
    ASSERT_TRUE(waitFor(model_->renameMeeting(meeting, "Moved")));
    ASSERT_TRUE(waitFor(model_->deleteMeeting(meeting)));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path / ".corvane-title"));
    EXPECT_EQ(confirmation_->asked, 0);
    EXPECT_NE(log().find("Rename unavailable for 2024-05-14_09-30_abc_5m: Summarization is already running."),
              std::string::npos);

    // The title typed meanwhile is kept, and given once the re-run has ended (here failed).
    EXPECT_EQ(model_->meetings().waitingTitle(meeting), "Moved");
    rig_.settings->gate.open();
    ASSERT_TRUE(waitFor(rerun));
    EXPECT_TRUE(model_->summaryActions().resummarizingMeetingIds().empty());
    const auto moved = day_ / "2024-05-14_09-30_Moved_5m";
    // Waits for the title file in the new folder rather than for the folder alone, since the
    // content of that file is read next.
    ASSERT_TRUE(test::waitUntil([&] {
        test::settle();
        return fs::exists(moved / ".corvane-title");
    })) << log();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(readFile(moved / ".corvane-title"), "Moved");
}

// Without a desktop from the shell nothing opens, nothing is copied, and no delete happens.
TEST(DashboardMeetingActions, WithoutDesktopPortsNothingLeavesAndNothingIsDeleted) {
    test::DashboardRig rig;
    const auto folder = rig.folder / "meetings" / "2024-05-14" / "2024-05-14_09-30_a_5m";
    fs::create_directories(folder);
    write(folder / "transcript.txt", "Hello");
    RecentMeeting meeting;
    meeting.id = folder.string();
    meeting.status = "completed";
    meeting.folderURL = folder;
    test::RigViewModel model(rig);
    model.openTranscript(meeting);
    model.copyPrimaryMeetingDocument(meeting);
    model.showInFileManager(meeting);
    QFuture<void> deleted = model.deleteMeeting(meeting);
    // Checked without waiting: with nobody to ask, the delete must return a future that is already
    // finished.
    EXPECT_TRUE(deleted.isFinished());
    // Three actions give four lines, because revealing a folder logs twice: once for the missing
    // file manager and once for the opener that its fallback to the day folder would need.
    const std::vector<std::string> lines = {
        "No opener for " + (folder / "transcript.txt").string() + ".",
        "No clipboard to copy to.",
        "No file manager for " + folder.string() + ".",
        "No opener for " + folder.parent_path().string() + ".",
    };
    // Reads the log again on each try until it holds all four lines, in whatever order they were
    // written.
    EXPECT_TRUE(test::waitUntil([&] {
        const std::string log = readFile(rig.folder / "logs" / "app.log");
        return std::all_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return log.find(line) != std::string::npos; });
    })) << readFile(rig.folder / "logs" / "app.log");
    EXPECT_TRUE(fs::exists(folder));
}

}  // namespace
}  // namespace corvane
