// Making a meeting's summary again from the dashboard, against a loopback double of an
// OpenAI-compatible service, over a real meeting folder.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "core/common/AtomicFile.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/SummarizationError.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "summary/providers/OpenAICompatibleModule.hpp"
#include "support/OpenAICompatibleServerDouble.hpp"
#include "support/ProcessTestTools.hpp"

namespace corvane {
namespace {

// Drives the dashboard's repeat-summary action end to end and checks the status line, the busy
// state, the job callback, the files and the log. The fixture writes one provider entry to the
// fake settings store and its key to the in-memory keychain, then refreshes the view model so the
// entry reaches the working copy. From there a re-run reads the transcript in a temporary meeting
// folder and sends real HTTP requests to the loopback double, whose replies each test sets
// beforehand. Results land through the Qt event loop, so a test has to wait on the returned future
// before it checks an outcome.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

namespace fs = std::filesystem;
using Double = test::OpenAICompatibleServerDouble;

// Given both to the double and to the keychain, so the client presents the same key the double was
// built with.
constexpr const char* kKey = "sk-test-123";
constexpr const char* kKeyRef = "summary-provider-p1-api-key";

using test::readFile;

void write(const fs::path& path, const std::string& text) {
    writeFileAtomically(path, text);
}

// Runs the event loop while it polls, for up to five seconds by default. True means only that the
// future finished: an exception it holds is not rethrown here, so the tests read success or
// failure from the message.
bool waitFor(QFuture<void> future) {
    return test::waitUntil([&] { return future.isFinished(); });
}

class DashboardSummaryRerunTest : public ::testing::Test {
  protected:
    Double service_{kKey};
    test::DashboardRig rig_;
    SummaryProviderRegistry registry_{{std::make_shared<OpenAICompatibleModule>()}};
    // Built from the rig's temporary folder, so it has to be declared after rig_. The last path
    // component is the name the log lines carry.
    fs::path folder_ = rig_.folder / "meetings" / "2024-05-14" / "2024-05-14_09-30_abc_5m";
    // Declared after the double, the rig and the registry, and so destroyed before them. That
    // order matters: the RigViewModel destructor opens the rig's gates and runs the event loop
    // until outstanding work has settled.
    std::unique_ptr<DashboardViewModel> model_;
    // The jobs whose summary the shell was told is made again.
    std::vector<std::string> repeated_;

    // The stored entry has to be complete before the refresh, which reads it. A failed ASSERT here
    // keeps the test body from running, so no test goes on with an empty provider list.
    void SetUp() override {
        fs::create_directories(folder_);
        rig_.keychain->save(kKeyRef, kKey);
        auto entry = openAIProviderConfiguration();
        entry.id = "p1";
        setOpenAIAPIURL(entry, service_.url());
        // The entry holds only the keychain reference; the key itself was saved under that name
        // above.
        setOpenAIAPIKeyKeychainRef(entry, kKeyRef);
        setOpenAIModel(entry, "gpt-4o-mini");
        AppSettings settings = AppSettings::defaultSettings();
        settings.summary.providers = {entry};
        settings.summary.retryCount = 1;
        rig_.settings->save(settings);

        DashboardDependencies d = rig_.dependencies();
        d.summaryProviderRegistry = &registry_;
        d.summaryRepeated = [this](const std::string& jobId) { repeated_.push_back(jobId); };
        d.summarizationService = std::make_shared<SummarizationService>(
            registry_, rig_.keychain, std::make_shared<CurlHTTPTransport>(),
            std::make_shared<test::FakeSleeper>(),
            [logger = rig_.logger](std::string_view message, LoggingService::LogLevel level) {
                logger->log(message, level, "Summary");
            });
        model_ = std::make_unique<test::RigViewModel>(rig_, std::move(d));
        ASSERT_TRUE(waitFor(model_->refresh()));  // loads the working copy with the entry
        ASSERT_EQ(model_->settings().settingsCopy().summaryProviderEntries.size(), 1u);
    }

    RecentMeeting meeting(const std::string& status = "completed") const {
        return meetingAt(folder_, "Weekly sync", status);
    }
    // The folder path doubles as the row's id, so a meeting whose folder moves gets a new id. The
    // job id comes from the title: "Weekly sync" gives "job-Weekly sync".
    static RecentMeeting meetingAt(const fs::path& folder, const std::string& title,
                                   const std::string& status = "completed") {
        RecentMeeting m;
        m.id = folder.string();
        m.title = title;
        m.status = status;
        m.folderURL = folder;
        m.jobId = "job-" + title;
        return m;
    }
    // Rereads the whole file on each call, so lines from earlier steps of the same test are still
    // in it.
    std::string log() { return readFile(rig_.folder / "logs" / "app.log"); }
};

TEST_F(DashboardSummaryRerunTest, MakesTheSummaryAgainAndKeepsWhatTheEarlierFrontmatterKnew) {
    write(folder_ / "transcript.txt", "Hello there");
    write(folder_ / "summary.md",
          "---\ndate: 2024-05-14\nduration: 30\nspeakers: 2\nproject: Apollo\n---\n\nOld summary\n");
    service_.setContent("## New summary\nDone.");
    QSignalSpy changed(&model_->summaryActions(), &DashboardSummaryActionsSection::changed);
    // A baseline, because the refresh in SetUp may have loaded the list already.
    const int loads = rig_.meetingLoads;

    QFuture<void> rerun = model_->repeatSummary(meeting());
    // The event loop has not run since the call, so these checks see the state repeatSummary set
    // before it returned.
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text,
              "Repeating summarization for Weekly sync...");
    EXPECT_FALSE(model_->summaryActions().summaryActionMessage().isError);
    EXPECT_TRUE(model_->summaryActions().resummarizingMeetingIds().contains(folder_.string()));
    EXPECT_FALSE(model_->summaryActions().canRepeatSummary(meeting()));
    ASSERT_TRUE(waitFor(rerun));

    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, "Summary regenerated for Weekly sync.");
    EXPECT_FALSE(model_->summaryActions().summaryActionMessage().isError);
    EXPECT_TRUE(model_->summaryActions().resummarizingMeetingIds().empty());
    // The spy was attached before the call, so the two signals cover the whole run, from its start
    // to its result.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(rig_.meetingLoads, loads + 1) << "the list is loaded again";
    EXPECT_EQ(repeated_, std::vector<std::string>{"job-Weekly sync"});

    ASSERT_EQ(service_.requestCount(), 1u);
    const auto request = nlohmann::json::parse(service_.requests().front().body);
    // dump() escapes each line break again as a backslash and an n, hence the doubled backslashes.
    // Searching the whole body avoids depending on which message field carries the prompt.
    EXPECT_NE(request.dump().find("Meeting metadata frontmatter:\\n```yaml\\ndate: 2024-05-14\\nduration: "
                                  "30\\nspeakers: 2\\nproject: Apollo\\n```\\n\\nTranscript:\\nHello there"),
              std::string::npos)
        << request.dump();

    // No merged transcript: the minutes and speakers come from the earlier summary.
    const std::string summary = readFile(folder_ / "summary.md");
    // The line breaks on both sides pin the whole line: "duration: 300" would not match.
    EXPECT_NE(summary.find("\nduration: 30\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nspeakers: 2\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("project: Apollo"), std::string::npos) << summary;
    EXPECT_NE(summary.find("## New summary\nDone."), std::string::npos) << summary;
    EXPECT_EQ(summary.find("Old summary"), std::string::npos) << summary;

    const std::string lines = log();
    EXPECT_NE(
        lines.find("Repeating summary for 2024-05-14_09-30_abc_5m: providers=openai_compatible:gpt-4o-mini"
                   ", transcript_chars=11, metadata_frontmatter=present"),
        std::string::npos)
        << lines;
    // The 20 characters are "## New summary" (14), the line break (1) and "Done." (5). The search
    // stops at elapsed_sec= because the time differs from run to run.
    EXPECT_NE(lines.find("Repeated summary for 2024-05-14_09-30_abc_5m: provider=openai_compatible, "
                         "model=gpt-4o-mini, transcript_chars=11, summary_chars=20, elapsed_sec="),
              std::string::npos)
        << lines;
}

TEST_F(DashboardSummaryRerunTest, RefusesABusyMeetingAMissingTranscriptAndASecondRun) {
    const std::string name = folder_.filename().string();
    // The folder has no transcript yet either, so this also shows that the status is checked
    // before the file.
    model_->repeatSummary(meeting("summarizing"));
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, "Meeting is still being processed.");
    EXPECT_TRUE(model_->summaryActions().summaryActionMessage().isError);

    model_->repeatSummary(meeting());
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, "Transcript file is missing.");
    EXPECT_TRUE(model_->summaryActions().summaryActionMessage().isError);

    write(folder_ / "transcript.txt", "Hello");
    rig_.settings->gate.close();  // the first run waits for its settings
    // The settings load has to block on a worker: the gate is opened further down on this same
    // thread, so a load made here would hang the test.
    QFuture<void> first = model_->repeatSummary(meeting());
    model_->repeatSummary(meeting());
    // Read while the first run is still held; the refusal has replaced that run's progress
    // message.
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, "Summarization is already running.");
    EXPECT_TRUE(model_->summaryActions().summaryActionMessage().isError);
    rig_.settings->gate.open();
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(service_.requestCount(), 1u) << "only the first run asked the provider";

    // The futures of the refused calls are not waited for, so the log is polled until each line
    // turns up.
    for (const char* reason : {"Meeting is still being processed.", "Transcript file is missing.",
                               "Summarization is already running."})
        EXPECT_TRUE(test::waitUntil([&] {
            return log().find("[WARN] [Dashboard] Repeat summary unavailable for " + name + ": " + reason) !=
                   std::string::npos;
        })) << reason
            << log();
}

// The result line names its meeting: renamed, the line names it by its new title (it kept the
// old one under the list after the rename); another meeting's rename leaves it alone.
TEST_F(DashboardSummaryRerunTest, TheResultLineFollowsItsMeetingsRename) {
    write(folder_ / "transcript.txt", "Hello there");
    service_.setContent("## New summary");
    ASSERT_TRUE(waitFor(model_->repeatSummary(meeting())));
    ASSERT_EQ(model_->summaryActions().summaryActionMessage().text, "Summary regenerated for Weekly sync.");

    const fs::path other = folder_.parent_path() / "2024-05-14_11-00_def_5m";
    fs::create_directories(other);
    ASSERT_TRUE(waitFor(model_->renameMeeting(meetingAt(other, "Other"), "Elsewhere")));
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, "Summary regenerated for Weekly sync.");

    // Attached after the other meeting's rename, so it counts signals from this rename on.
    QSignalSpy changed(&model_->summaryActions(), &DashboardSummaryActionsSection::changed);
    // The new title is expected with its outer spaces and line break trimmed, as "Planning
    // review".
    ASSERT_TRUE(waitFor(model_->renameMeeting(meeting(), "  Planning review \n")));
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text,
              "Summary regenerated for Planning review.");
    EXPECT_FALSE(model_->summaryActions().summaryActionMessage().isError);
    EXPECT_GE(changed.count(), 1);

    // The renamed meeting is in its new folder: renamed again from there, the line follows again.
    ASSERT_FALSE(fs::exists(folder_));
    fs::path moved;
    // The rename does not hand back the new path, so the folder is found by the title in its name.
    for (const auto& each : fs::directory_iterator(folder_.parent_path()))
        if (each.path() != other && each.path().filename().string().find("Planning") != std::string::npos)
            moved = each.path();
    ASSERT_FALSE(moved.empty());
    // This row's id is the new path, so the line can follow only if the first rename also updated
    // which meeting it belongs to.
    ASSERT_TRUE(waitFor(model_->renameMeeting(meetingAt(moved, "Planning review"), "Retro")));
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, "Summary regenerated for Retro.");
}

TEST_F(DashboardSummaryRerunTest, AFailedRunShowsItsReasonAndLeavesTheSummary) {
    struct Case {
        const char* transcript;
        // Empty when the run is expected to fail on the transcript itself, so that no reply needs
        // queuing.
        std::optional<Double::Reply> reply;
        std::string message;
    };
    // The bytes FF and FE cannot occur in UTF-8, so the second transcript is unreadable as text.
    // Its expected message is taken from the standard error code because the wording belongs to
    // the platform.
    const Case cases[] = {
        {"Hello", Double::Reply::json(400, "{}"), "Summary failed: HTTP 400"},
        {"\xff\xfe", std::nullopt, std::make_error_code(std::errc::illegal_byte_sequence).message()},
    };
    // Written once, before the loop, so the second case also starts from what the first one left.
    write(folder_ / "summary.md", "---\nduration: 30\n---\nOld summary\n");
    for (const Case& c : cases) {
        write(folder_ / "transcript.txt", c.transcript);
        if (c.reply) service_.enqueue(*c.reply);
        const int loads = rig_.meetingLoads;
        ASSERT_TRUE(waitFor(model_->repeatSummary(meeting())));
        EXPECT_EQ(model_->summaryActions().summaryActionMessage().text, c.message);
        EXPECT_TRUE(model_->summaryActions().summaryActionMessage().isError);
        EXPECT_TRUE(model_->summaryActions().resummarizingMeetingIds().empty());
        // The busy mark has to be gone after a failure too, or the meeting could not be tried
        // again.
        EXPECT_TRUE(model_->summaryActions().canRepeatSummary(meeting()));
        EXPECT_EQ(rig_.meetingLoads, loads) << "no refresh after a failure";
        EXPECT_TRUE(repeated_.empty()) << "its summary is still missing";
        EXPECT_EQ(readFile(folder_ / "summary.md"), "---\nduration: 30\n---\nOld summary\n");
        // For the HTTP failure the log is expected to hold the error's full text, built with the
        // service's address, while the status line shows just "HTTP 400". For the unreadable
        // transcript both use the same text.
        EXPECT_NE(log().find("Failed to repeat summary for 2024-05-14_09-30_abc_5m: " +
                             (c.reply ? std::string(SummarizationError::http(400, service_.url()).what())
                                      : c.message)),
                  std::string::npos)
            << log();
    }
}

// Every provider failed: each one's short reason shows, the first as well as the last, in the
// order they were tried; the log keeps the whole description.
TEST_F(DashboardSummaryRerunTest, WhenEveryProviderFailsEachOnesReasonShowsInOrder) {
    // A second entry, as the pane adds it: the re-run takes the providers shown.
    SettingsWorkingCopy copy = model_->settings().settingsCopy();
    // Only the id differs, so both entries ask the same double and take its queued replies in
    // turn.
    auto second = copy.summaryProviderEntries.front();
    second.id = "p2";
    copy.summaryProviderEntries.push_back(second);
    model_->settings().setSettingsCopy(copy);
    write(folder_ / "transcript.txt", "Hello");
    // One reply for each entry, which relies on the 500 not being retried: a second attempt by p1
    // would use up the 401 meant for p2.
    service_.enqueue(Double::Reply::json(500, "{}"));
    service_.enqueue(Double::Reply::json(401, "{}"));
    ASSERT_TRUE(waitFor(model_->repeatSummary(meeting())));
    EXPECT_EQ(model_->summaryActions().summaryActionMessage().text,
              "Summary failed: OpenAI-compatible: HTTP 500; OpenAI-compatible: HTTP 401");
    EXPECT_TRUE(model_->summaryActions().summaryActionMessage().isError);
    EXPECT_NE(
        log().find("Failed to repeat summary for 2024-05-14_09-30_abc_5m: Every summary provider failed: "
                   "OpenAI-compatible: HTTP 500; OpenAI-compatible: HTTP 401."),
        std::string::npos)
        << log();
}

}  // namespace
}  // namespace corvane
