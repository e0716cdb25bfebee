// The whole meeting cycle from the dashboard window, with the real services behind it: a private
// audio server playing flite speech, the real delegate, recorder, pipeline, stt, ffmpeg and zip.
// The test uses the window's own controls and answers the real delete question.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/AppDelegate.hpp"
#include "app/AppShellFixture.hpp"
#include "app/DashboardWindowController.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "support/PulseAudioServer.hpp"
#include "support/QtApplication.hpp"
#include "views/components/CompactActionButton.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/components/ToolbarTextButton.hpp"
#include "views/panes/RecentMeetingRow.hpp"
#include "views/panes/RecentMeetingsHeader.hpp"
#include "views/panes/RecentMeetingsTable.hpp"
#include "views/window/DashboardContentArea.hpp"
#include "views/window/DashboardToolbar.hpp"
#include "views/window/DashboardView.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Every file and folder below `root` with its size and modification time (folders: 0).
std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& root) {
    std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries[entry.path()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
    return entries;
}

class DashboardMeetingCycleTest : public test::AppShellFixture {
  protected:
    void beforeLaunch() override { environment->appSettingsStore()->save(test::summarySettings()); }

    // A test that gave up (a wait that ran out on a loaded machine) still ends. Its meeting may
    // still be in the pipeline, whose speech tool runs on to its end or its time limit even when
    // the meeting is cancelled: the teardown cancels it, waits for the shell's work beside the
    // UI thread (which keeps taking the work posted to it), and past a limit ends the test
    // program as failed rather than leave it hanging.
    void TearDown() override {
        if (!delegate) return;
        std::jthread limit([this](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any ended;
            std::unique_lock lock(mutex);
            if (ended.wait_for(lock, stop, kTearDownLimit, [] { return false; }) || stop.stop_requested())
                return;
            std::fprintf(stderr, "The shell's work did not end within %llds of the test; its log:\n%s\n",
                         static_cast<long long>(kTearDownLimit.count()), log().c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        });
        for (const Job& job : jobs())
            if (!job.isTerminal()) delegate->pipelineOrchestrator()->cancel(job.id);
        std::atomic<bool> settled = false;
        std::jthread waiter([&] {
            delegate->waitForBackgroundTasks();
            delegate->pipelineOrchestrator()->waitForActiveJobs();
            settled = true;
        });
        test::waitWithEvents([&] { return settled.load(); }, kTearDownLimit + 10s);
        waiter.join();
        AppShellFixture::TearDown();
    }

    static constexpr std::chrono::seconds kTearDownLimit{60};

    DashboardView& view() const { return delegate->dashboardWindowController()->view(); }
    // The Status pane's Recent Meetings, the pane the window opens on.
    RecentMeetingsTable& recentMeetings() const {
        auto* table =
            view().contentArea()->columnFor(DashboardPane::status)->findChild<RecentMeetingsTable*>();
        EXPECT_NE(table, nullptr);
        return *table;
    }
    // The row of the meeting recorded here: every row but the other day's meeting.
    RecentMeetingRow* recordedRow() const {
        for (RecentMeetingRow* row : recentMeetings().rows())
            if (row->meeting().folderURL != other) return row;
        return nullptr;
    }

    // Opens the dashboard, records a sentence of speech from its toolbar and stops.
    void recordSpeechFromTheWindow() {
        const fs::path speech = pulse->folder() / "speech.wav";
        test::PulseAudioServer::makeSpeech(speech, "Please send me the numbers from finance before Friday.");
        delegate->openDashboard();
        ASSERT_TRUE(test::waitWithEvents(
            [&] {
                return delegate->dashboardWindowController() &&
                       delegate->dashboardWindowController()->window()->isVisible() &&
                       view().toolbar()->recordButton()->isEnabled();
            },
            20s));
        view().toolbar()->recordButton()->click();
        ASSERT_TRUE(test::waitWithEvents([&] { return view().toolbar()->stopButton()->isEnabled(); }, 20s))
            << log();
        pulse->play("speakers", speech);
        view().toolbar()->stopButton()->click();
    }

    // Types over the row's title and commits it with Return, as a user does.
    static void typeTitle(RecentMeetingRow& row, const char* text) {
        QLineEdit* title = row.titleField();
        title->setFocus();
        title->selectAll();
        QTest::keyClicks(title, text);
        QTest::keyClick(title, Qt::Key_Return);
    }

    fs::path other;
};

TEST_F(DashboardMeetingCycleTest, RecordRenameAndDeleteAMeetingFromTheWindow) {
    // A meeting of another day that the cycle must leave as it is.
    other =
        environment->storageService()->meetingsDirectoryURL() / "2020-01-02" / "2020-01-02_09-00-00_standup";
    fs::create_directories(other);
    std::ofstream(other / "transcript.txt") << "Yesterday's notes.\n";
    ASSERT_NO_FATAL_FAILURE(recordSpeechFromTheWindow());

    // The row shows up while the pipeline works on it, offering no delete, and ends complete.
    std::vector<std::string> statuses;
    bool deletableWhileBusy = false;
    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            RecentMeetingRow* row = recordedRow();
            if (!row) return false;
            if (statuses.empty() || statuses.back() != row->meeting().status)
                statuses.push_back(row->meeting().status);
            if (row->isBusy() && row->deleteButton()->isEnabled()) deletableWhileBusy = true;
            // The summary's own status, or the finished job's where the summary names none.
            return row->meeting().status == "complete" || row->meeting().status == "completed";
        },
        60s))
        << ::testing::PrintToString(statuses)
        << (recordedRow() ? recordedRow()->meeting().folderURL.string() : "");
    EXPECT_GE(statuses.size(), 2u) << "the row was first seen complete";
    EXPECT_FALSE(deletableWhileBusy);
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].status, "completed");
    RecentMeetingRow* row = recordedRow();
    const fs::path recorded = row->meeting().folderURL;
    EXPECT_TRUE(fs::exists(recorded / "transcript.txt"));

    // Rename inline: the typed title is committed by Return and the folder follows it.
    typeTitle(*row, "Finance numbers");
    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            RecentMeetingRow* renamed = recordedRow();
            return renamed && renamed->meeting().folderURL != recorded &&
                   renamed->meeting().title == "Finance numbers";
        },
        20s))
        << log();
    row = recordedRow();
    const fs::path renamed = row->meeting().folderURL;
    EXPECT_FALSE(fs::exists(recorded));
    EXPECT_TRUE(fs::exists(renamed / "transcript.txt"));
    EXPECT_EQ(row->titleField()->text(), "Finance numbers");

    // Delete through the real question, answered with its "Delete" button.
    const auto before = snapshot(home.path());
    QString question;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer.stop();
        question = box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Delete") button->click();
    });
    answer.start();
    ASSERT_TRUE(row->deleteButton()->isEnabled());
    row->deleteButton()->click();
    // It names the meeting as the row now does.
    EXPECT_TRUE(question.startsWith("Delete this meeting?\nFinance numbers · ")) << question.toStdString();
    ASSERT_TRUE(test::waitWithEvents([&] { return !recordedRow(); }, 20s)) << log();
    ASSERT_EQ(recentMeetings().rows().size(), 1u);
    EXPECT_EQ(recentMeetings().rows()[0]->meeting().folderURL, other);

    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_TRUE(jobs().empty());
    // Nothing else under the home folder went, and no other file changed but the job store's
    // and the log's.
    const auto after = snapshot(home.path());
    for (const auto& [path, stamp] : before) {
        const auto relative = path.lexically_relative(renamed);
        if (!relative.empty() && *relative.begin() != "..") continue;
        const auto kept = after.find(path);
        ASSERT_NE(kept, after.end()) << path;
        if (fs::is_directory(path) || path.string().find("/logs/") != std::string::npos) continue;
        if (kept->second != stamp) {
            EXPECT_EQ(path.filename(), "jobs.json") << path;
        }
    }
    EXPECT_EQ(test::readText(other / "transcript.txt"), "Yesterday's notes.\n");
}

// A title typed while the pipeline still works on the meeting is not lost when processing ends
// and the folder leaves its "_inprogress" name: the finished meeting carries it.
TEST_F(DashboardMeetingCycleTest, ATitleTypedWhileTheMeetingIsProcessedIsKept) {
    ASSERT_NO_FATAL_FAILURE(recordSpeechFromTheWindow());
    RecentMeetingRow* row = nullptr;
    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            row = recordedRow();
            return row && row->isBusy() && row->meeting().status != "recording";
        },
        30s))
        << log();
    const fs::path inProgress = row->meeting().folderURL;
    ASSERT_TRUE(inProgress.filename().string().ends_with("_inprogress")) << inProgress;
    typeTitle(*row, "Finance numbers");

    ASSERT_TRUE(test::waitWithEvents(
        [&] {
            RecentMeetingRow* done = recordedRow();
            return done && !done->isBusy() && done->meeting().title == "Finance numbers" &&
                   !done->meeting().needsFolderRename &&
                   done->meeting().folderURL.filename().string().find("Finance numbers") !=
                       std::string::npos &&
                   fs::exists(done->meeting().folderURL);
        },
        90s))
        << log() << (recordedRow() ? recordedRow()->meeting().folderURL.string() : "");
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].status, "completed");
    row = recordedRow();
    EXPECT_FALSE(fs::exists(inProgress));
    EXPECT_EQ(test::readText(row->meeting().folderURL / ".corvane-title"), "Finance numbers");
    EXPECT_EQ(row->titleField()->text(), "Finance numbers");
}

}  // namespace
}  // namespace corvane
