// Every route group over a real socket against the real services in a private HOME: the
// settings file, the jobs file and meeting folders, the recording adapter with a scripted
// recorder, the pipeline with stt, ffmpeg and zip, and a real CalDAV server.
#include <date/date.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepository.hpp"
#include "core/storage/StorageService.hpp"
#include "localapi/LocalAPIService.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "pipeline/PipelineOrchestrator.hpp"
#include "pipeline/PipelineTestSupport.hpp"
#include "recording/RecordingAdapter.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/RadicaleServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"
#include "transcription/TranscriptMergeService.hpp"
#include "transcription/TranscriptionService.hpp"

using namespace corvane;
using namespace corvane::localapi;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// SetUp stores this key in the secret store and call() sends it with each request, so both sides
// must use the same constant.
constexpr const char* kKey = "routes-test-key";

// One raw HTTP response cut into parts by call(). The status has no protocol version, as in "200
// OK", and the headers still begin with the whole status line.
struct Answer {
    std::string status;
    std::string headers;
    std::string body;
    // Throws when the body is not JSON, which fails the test that asked for it.
    json value() const { return json::parse(body); }
};

// Starts a complete API service for each test. Requests go through call() over HTTP, while the
// tests prepare and inspect state directly in the same repository, storage, secret store and
// adapter objects the service was given. A test can therefore compare an answer with what the
// services really hold.
class RoutesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        variables.set("CORVANE_CLI_DIR",
                      (::corvane::test::binaryDirectory() / "libexec" / "corvane").string());
        AppSettings settings = test::summarySettings();
        auto api = localHTTPAPISettings(settings.automation);
        api.enabled = true;
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the real
        // number is read back after the start.
        api.port = 0;
        // The settings hold only the name under which the key is stored. It must match the name
        // used for secrets->save below, or the service would look up a key that is not there.
        api.apiKeyKeychainRef = "local-api-key";
        setLocalHTTPAPISettings(settings.automation, api);
        // Settings and key are stored before the service is made, because it receives the two
        // stores and not the values.
        settingsStore->save(settings);
        secrets->save("local-api-key", kKey);
        storage->prepareStorage(*logging);

        RecordingAdapter::Options recording;
        // Each recording gets a fake recorder, so no audio device is needed. The lambda holds the
        // fixture's this and must not be called after the fixture is gone.
        recording.recorderFactory = [this](const MeetingPaths& paths) -> std::shared_ptr<AudioRecording> {
            return std::make_shared<test::FakeRecorder>(paths, events);
        };
        adapter = std::make_shared<RecordingAdapter>(
            storage, settingsStore, jobs, logging, [](AppState) {}, nullptr, recording);
        auto finalization = std::make_shared<FinalizationService>(storage, jobs, logging, [](AppState) {});
        pipeline = std::make_shared<PipelineOrchestrator>(
            jobs, settingsStore, std::make_shared<TranscriptionService>(),
            std::make_shared<TranscriptMergeService>(), test::makeSummarizationService(summary), finalization,
            logging, [](AppState) {});
        // Made last because it takes the finished adapter and pipeline. The app state callback
        // answers idle at all times, so the recording flag that /status is expected to raise
        // cannot come from it.
        service = LocalAPIService::make(settingsStore, secrets, logging,
                                        LocalAPIRouteServices{jobs, permissions, storage, adapter, pipeline,
                                                              [] { return AppState::idle; }, calendar});
        service->start();
        // A failure here ends SetUp before the port is read; GoogleTest then skips the test body
        // but still runs TearDown.
        ASSERT_TRUE(service->listener().boundPort());
        port = *service->listener().boundPort();
    }
    void TearDown() override {
        // The pointers are null if SetUp threw before filling them. A recording left open by a
        // test is cancelled first, then running pipeline jobs are waited for, since they may still
        // use the temporary folder that goes away with the fixture.
        if (adapter && adapter->currentSession()) adapter->cancel(adapter->currentSession()->jobId);
        if (pipeline) pipeline->waitForActiveJobs();
    }

    Answer call(const std::string& method, const std::string& target, const std::string& body = "") {
        const auto raw = test::apiRequest(port, method, target, kKey, body);
        const auto headEnd = raw.find("\r\n\r\n");
        // The first 9 characters of the status line are "HTTP/1.1 ". The header part stops before
        // the blank line, so its last header has no line end after it.
        return {test::statusLineOf(raw).substr(9), raw.substr(0, headEnd), test::bodyOf(raw)};
    }
    // Builds the exact body of an API error with empty details. Comparing the dumped text also
    // checks that the answer has no further keys.
    static std::string error(const std::string& code, const std::string& message) {
        return json({{"error", {{"code", code}, {"details", json::object()}, {"message", message}}}}).dump();
    }
    // The job as the jobs file holds it, newest update at `minutesAgo`.
    Job job(const std::string& id, const std::string& status, const std::string& stage, int minutesAgo) {
        // completedAt is left unset even for a job given the status completed, which is why such a
        // job later reads back with a null completion time.
        Job out = Job::newRecording(id, "manual",
                                    std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo));
        out.status = status;
        out.stage = stage;
        // Making the update time equal to the creation time lets minutesAgo alone decide the place
        // in a list sorted by newest update.
        out.updatedAt = out.createdAt;
        return out;
    }

    // The order of the members matters: later initializers use earlier members, and destruction
    // runs backwards, so the service, pipeline and adapter go before the stores and the folder
    // goes last.
    test::TempDir home;
    test::ScopedEnvironment variables;
    std::shared_ptr<test::EventLog> events = std::make_shared<test::EventLog>();
    std::shared_ptr<LoggingService> logging =
        std::make_shared<LoggingService>(home.path() / "corvane" / "logs");
    std::shared_ptr<AppSettingsStore> settingsStore = std::make_shared<AppSettingsStore>(home.path());
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<StorageService> storage =
        std::make_shared<StorageService>(settingsStore, secrets, home.path());
    std::shared_ptr<JobRepository> jobs = std::make_shared<JobRepository>(logging, 500, home.path());
    // Permission answers come from this double, so the expected labels do not depend on the
    // machine running the test.
    std::shared_ptr<test::ScriptedPermissionPlatform> platform =
        std::make_shared<test::ScriptedPermissionPlatform>();
    std::shared_ptr<PermissionService> permissions = std::make_shared<PermissionService>(platform);
    std::shared_ptr<test::SummaryProviderDouble::Behaviour> summary =
        std::make_shared<test::SummaryProviderDouble::Behaviour>();
    // Uses the real clock, so "today" in the calendar routes is the actual day of the run.
    std::shared_ptr<CalDAVCalendarService> calendar = std::make_shared<CalDAVCalendarService>(
        nullptr, std::make_shared<CalendarFetchCoordinator>(std::make_shared<SystemClock>()));
    std::shared_ptr<RecordingAdapter> adapter;
    std::shared_ptr<PipelineOrchestrator> pipeline;
    std::shared_ptr<LocalAPIService> service;
    std::uint16_t port = 0;
};

TEST_F(RoutesTest, StatusAndTheRecordingRoutesDriveTheOneRecording) {
    // Compared as a whole object before the recording and again after its job has ended, so
    // anything the recording leaves behind in /status shows up.
    const json idle = {{"app", "running"},
                       {"recording", false},
                       {"currentJobId", nullptr},
                       {"currentStage", nullptr},
                       {"calendarConnected", false},
                       {"permissions",
                        {{"microphone", "granted"},
                         {"systemAudio", "granted"},
                         {"calendar", "missing"},
                         {"notifications", "unknown"}}}};
    EXPECT_EQ(call("GET", "/status").value(), idle);
    EXPECT_EQ(call("GET", "/recording/current").body, "null");
    // With no recording the two routes answer differently: disabling auto-stop gives
    // no_active_recording, while stopping gives internal_error, whether or not a job is named.
    EXPECT_EQ(call("POST", "/recording/disable-auto-stop").body,
              error("no_active_recording", "There is no active recording."));
    EXPECT_EQ(call("POST", "/recording/stop").body,
              error("internal_error", "There is no active recording session."));
    EXPECT_EQ(call("POST", "/recording/stop", R"({"jobId":"nosuchjob"})").body,
              error("internal_error", "There is no active recording session."));

    // The spaces and the line break around the title must be trimmed; /recording/current is
    // expected to return "Weekly sync".
    const auto started = call("POST", "/recording/start", R"({"title":"  Weekly sync \n"})");
    ASSERT_EQ(started.status, "200 OK") << started.body;
    const std::string id = started.value()["jobId"];
    EXPECT_EQ(started.value(), json({{"jobId", id}, {"meetingId", id}, {"status", "recording"}}));
    // The cooldown is checked before the adapter is asked. Otherwise this immediate second start
    // would report that a session is already active.
    EXPECT_EQ(call("POST", "/recording/start").body,
              error("invalid_state", "Recording start is rate-limited."));

    const auto current = call("GET", "/recording/current").value();
    EXPECT_EQ(current["jobId"], id);
    EXPECT_EQ(current["meetingId"], id);
    EXPECT_EQ(current["title"], "Weekly sync");
    EXPECT_EQ(current["source"], "manual");
    EXPECT_EQ(current["autoStopDisabled"], false);
    auto status = call("GET", "/status").value();
    EXPECT_EQ(status["recording"], true);
    EXPECT_EQ(status["currentJobId"], id);
    EXPECT_EQ(status["currentStage"], "recording");
    // The recording was started by hand, so its source is manual and the route refuses it.
    EXPECT_EQ(call("POST", "/recording/disable-auto-stop").body,
              error("not_a_calendar_recording", "Auto-stop can only be disabled for calendar recordings."));
    // Naming a different job must not stop the active one, as the session check after it confirms.
    EXPECT_EQ(call("POST", "/recording/stop", R"({"jobId":"another123"})").body,
              error("no_active_recording", "Requested job is not the active recording."));
    ASSERT_TRUE(adapter->currentSession());

    // Past the cooldown the adapter refuses; a refused start does not restart the cooldown.
    service->handlers().setLastRecordingStartAt(std::chrono::steady_clock::now() - 3s);
    // The second pass is the proof: had the first refusal restarted the cooldown, it would answer
    // "rate-limited" instead.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(call("POST", "/recording/start").body,
                  error("internal_error", "A recording session is already active."));

    // A job id that is not a text is no job id.
    const auto stopped = call("POST", "/recording/stop", R"({"jobId":42})");
    // The number 42 is ignored, so the request acts like one without a job id and stops the active
    // recording.
    EXPECT_EQ(stopped.value(), json({{"jobId", id}, {"meetingId", id}, {"status", "recorded"}}));
    EXPECT_FALSE(adapter->currentSession());
    // Asked while the pipeline may still be working on the job: /status must already show no
    // recording and no current job.
    status = call("GET", "/status").value();
    EXPECT_EQ(status["recording"], false);
    EXPECT_EQ(status["currentJobId"], nullptr);
    // Processing goes on after the stop request has been answered. Without this wait, the terminal
    // state and the final idle comparison would race with it.
    pipeline->waitForActiveJobs();
    ASSERT_TRUE(jobs->get(id));
    EXPECT_TRUE(jobs->get(id)->isTerminal());
    EXPECT_EQ(call("GET", "/status").value(), idle);

    // The rows have a fixed order, and the kind is spelled system_audio here but systemAudio in
    // /status.
    const auto rows = call("GET", "/permissions").value()["permissions"];
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["kind"], "microphone");
    EXPECT_EQ(rows[0]["status"], "granted");
    EXPECT_TRUE(rows[0]["lastCheckedAt"].is_string());
    EXPECT_EQ(rows[1]["kind"], "system_audio");
    // Comparing the whole row pins lastCheckedAt as present and null for the calendar, whereas the
    // microphone row carries a time.
    EXPECT_EQ(rows[2], json({{"kind", "calendar"}, {"status", "missing"}, {"lastCheckedAt", nullptr}}));
    EXPECT_EQ(rows[3]["kind"], "notifications");
    EXPECT_EQ(rows[3]["status"], "unknown");
}

TEST_F(RoutesTest, StoppingANamedJobStopsThatJobOnly) {
    const std::string id = call("POST", "/recording/start").value()["jobId"];
    const auto stopped = call("POST", "/recording/stop", json({{"jobId", id}}).dump());
    EXPECT_EQ(stopped.value()["status"], "recorded");
    // The pipeline may already have moved the job on, so the test only requires that it is no
    // longer recording.
    EXPECT_NE(jobs->get(id)->status, "recording");
}

TEST_F(RoutesTest, JobsArePagedNewestFirstAndCancelledWhereTheyRun) {
    std::vector<Job> many;
    // The jobs lie one minute apart with job1000 the newest, enough for three pages at the default
    // size of 50.
    for (int i = 0; i < 120; ++i)
        many.push_back(job("job" + std::to_string(1000 + i), "completed", "completed", i));
    // Two jobs of one update time keep the repository's order.
    many[5].updatedAt = many[6].updatedAt;
    jobs->save(many);
    // The repository's own order is the reference, so the test need not repeat its rule for equal
    // update times.
    const auto repositoryOrder = jobs->load();

    std::vector<std::string> seen;
    std::vector<std::size_t> sizes;
    std::string target = "/jobs";
    // Follows nextCursor until it is null, as a client would. The cursor goes into the URL
    // unescaped: after the first page it is NTA=, so the query parser must keep an equals sign
    // that belongs to the value.
    for (;;) {
        const auto page = call("GET", target).value();
        sizes.push_back(page["items"].size());
        for (const auto& item : page["items"]) seen.push_back(item["id"]);
        if (page["nextCursor"].is_null()) break;
        target = "/jobs?cursor=" + page["nextCursor"].get<std::string>();
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
    // Must hold before the loop below uses the positions in seen as indexes into repositoryOrder.
    ASSERT_EQ(seen.size(), 120u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], repositoryOrder[i].id) << i;
    // MjAw stands for offset 200, past the 120 jobs, and gives an empty page and not an error.
    // 1000 is cut to 500 and so returns all 120, while 2.5 is no integer and falls back to 50.
    for (const auto& [query, count] : std::vector<std::pair<std::string, std::size_t>>{{"?limit=0", 1},
                                                                                       {"?limit=-3", 1},
                                                                                       {"?limit=1000", 120},
                                                                                       {"?limit=2.5", 50},
                                                                                       {"?cursor=MjAw", 0}}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(call("GET", "/jobs" + query).value()["items"].size(), count);
    }
    // A page past the end has no next cursor, so a client following cursors stops there.
    EXPECT_EQ(call("GET", "/jobs?cursor=MjAw").value()["nextCursor"], nullptr);
    EXPECT_EQ(call("GET", "/jobs?cursor=@@@@").body, error("invalid_request", "Invalid cursor."));

    // The trailing slash is ignored after a job id, while "/jobs/" on its own is answered as an
    // unknown route and not as the list.
    const auto one = call("GET", "/jobs/job1003/").value();
    EXPECT_EQ(one["id"], "job1003");
    EXPECT_EQ(one["completedAt"], nullptr);
    EXPECT_EQ(one["error"], nullptr);
    // GET and POST on a path that only answers the other one give this 404, unlike PUT below,
    // which gets a 405.
    const auto routeNotFound = error("not_found", "Job route not found.");
    EXPECT_EQ(call("GET", "/jobs/").body, routeNotFound);
    EXPECT_EQ(call("GET", "/jobs/job1003/cancel").body, routeNotFound);
    EXPECT_EQ(call("POST", "/jobs/job1003").body, routeNotFound);
    EXPECT_EQ(call("POST", "/jobs/job1003/stop").body, routeNotFound);
    // A path the job routes serve, with a method they do not: 405 naming the methods that
    // answer that path, and only those.
    const auto allowed = [&](const std::string& method, const std::string& path) {
        const auto answer = call(method, path);
        const auto status = answer.status.substr(0, 3);
        // "\r\nAllow: " is 9 characters long, hence the offset below. Without the header only the
        // status is returned, so an expected "404" also asserts that no Allow header was sent.
        const auto at = answer.headers.find("\r\nAllow: ");
        if (at == std::string::npos) return status;
        const auto start = at + 9;
        // If Allow is the last header, no line end follows and find returns npos; substr then
        // simply takes the rest.
        return status + " " + answer.headers.substr(start, answer.headers.find("\r\n", start) - start);
    };
    EXPECT_EQ(allowed("PUT", "/jobs/job1003"), "405 GET, HEAD, OPTIONS");
    EXPECT_EQ(allowed("PUT", "/jobs/job1003/cancel"), "405 POST, OPTIONS");
    EXPECT_EQ(allowed("PUT", "/jobs/job1003/stop"), "404");
    // No meeting m1 exists, yet the answer is 405: the methods are judged by the shape of the
    // path, not by whether the item is there.
    EXPECT_EQ(allowed("DELETE", "/meetings/m1/summary"), "405 GET, HEAD, OPTIONS");
    EXPECT_EQ(allowed("DELETE", "/meetings/m1/audio"), "404");
    EXPECT_EQ(allowed("DELETE", "/jobs"), "405 GET, HEAD, OPTIONS");
    // Job ids are matched with their case, so JOB1003 is not job1003.
    EXPECT_EQ(call("GET", "/jobs/JOB1003").body, error("not_found", "Job not found."));
    EXPECT_EQ(call("POST", "/jobs/nosuch/cancel").body, error("not_found", "Job not found."));

    // Both jobs are written straight into the repository and not handed to the pipeline. With the
    // completed job1003 they cover three separate refusals: already ended, too late a stage, and a
    // stage that looks active though nothing is running the job.
    jobs->upsert(job("packaging1", "processing", "packaging", 0));
    jobs->upsert(job("orphaned1", "processing", "transcribing_mic", 0));
    EXPECT_EQ(call("POST", "/jobs/job1003/cancel").body,
              error("job_not_cancellable", "Job is already terminal."));
    EXPECT_EQ(call("POST", "/jobs/packaging1/cancel").body,
              error("job_not_cancellable", "Job can no longer be cancelled."));
    EXPECT_EQ(call("POST", "/jobs/orphaned1/cancel").body,
              error("job_not_cancellable", "Job is not cancellable at this stage."));

    // Cancelling a live recording through the job route must also end the adapter's session. The
    // repository is read without waiting, so the cancelled status has to be stored before the
    // answer is sent.
    const std::string recording = call("POST", "/recording/start").value()["jobId"];
    const auto cancelled = call("POST", "/jobs/" + recording + "/cancel");
    EXPECT_EQ(cancelled.value(), json({{"id", recording}, {"status", "cancelled"}}));
    EXPECT_FALSE(adapter->currentSession());
    EXPECT_EQ(jobs->get(recording)->status, "cancelled");
}

TEST_F(RoutesTest, MeetingsAreJobsWithTheirFoldersAndFilesAsOnDisk) {
    // "Today" is the local day at the request: the meetings made minutes ago must not reach back
    // past midnight, nor the requests run into the next day.
    auto now = std::chrono::system_clock::now();
    // localDay gives the start and the end of the local day. With less than 30 seconds left, the
    // test sleeps into the next day so that its requests all fall on one date.
    if (LocalAPIHandlers::localDay(now).second - now < 30s)
        std::this_thread::sleep_until(LocalAPIHandlers::localDay(now).second);
    now = std::chrono::system_clock::now();
    // The oldest meeting is made at now - 5min. If the test runs at 00:02, now is raised to 00:06
    // and that meeting lands at 00:01, still today.
    now = std::max(now, LocalAPIHandlers::localDay(now).first + 6min);
    // Stores a completed job and creates a folder under the same id and time, because a meeting is
    // served only when both exist. The returned path lets each case below add just the files it
    // needs.
    const auto meeting = [&](const std::string& id, std::chrono::system_clock::time_point createdAt) {
        Job made = Job::newRecording(id, "manual", createdAt);
        made.status = made.stage = "completed";
        jobs->upsert(made);
        return storage->createMeetingFolder(id, createdAt).folderURL;
    };
    const fs::path summarized = meeting("summarized", now - 1min);
    // The title must come from the first body line that is neither blank nor a heading, with its
    // indentation kept; "title: x" in the front matter is not used. The temporary stream closes at
    // the end of the statement, so the file is complete before any request.
    std::ofstream(summarized / "summary.md")
        << "---\ntitle: x\n---\n## Summary\n\n  Budget review went well\nmore\n";
    std::ofstream(summarized / "transcript.txt") << "[00:00] Speaker 1: hello\n";
    std::ofstream(summarized / "bundle.zip") << "PK";
    const fs::path fallback = meeting("fallback1", now - 2min);
    // The partial_success status inside closed front matter is what marks a summary as a fallback.
    std::ofstream(fallback / "summary.md") << "---\nstatus: partial_success\n---\n# Transcript\nhello\n";
    std::ofstream(fallback / "transcript_merged.json") << "[]";
    const fs::path unclosed = meeting("unclosed1", now - 3min);
    // Without the closing line there is no front matter: the first line "---" becomes the title
    // and the partial_success text is not read as a status.
    std::ofstream(unclosed / "summary.md") << "---\nstatus: partial_success\nno end\n";
    // With no files at all, the title falls back to the folder's name and the paths are null.
    const fs::path bare = meeting("bare12345", now - 4min);
    // The folder's title wins over the summary's first line, here the warning the pipeline put there.
    const fs::path titled = meeting("titled123", now - 5min);
    std::ofstream(titled / "summary.md") << "---\nstatus: completed\n---\n> **Recording warning**\n\nBody\n";
    std::ofstream(titled / ".corvane-title") << "Quarterly plan\n";
    // A job without a folder, and one whose id would make a path: neither is a meeting.
    jobs->upsert(Job::newRecording("nofolder1", "manual", now));
    Job unsafe = Job::newRecording("../../x", "manual", now);
    // The plain meeting id lets the test ask for this job at /meetings/escape without putting a
    // path in the URL.
    unsafe.meetingId = "escape";
    jobs->upsert(unsafe);

    const auto one = call("GET", "/meetings/summarized").value();
    // createdAt is formatted by the API's own helper, so the expected text has the same zone and
    // precision as the answer on any machine.
    EXPECT_EQ(one, json({{"id", "summarized"},
                         {"jobId", "summarized"},
                         {"title", "  Budget review went well"},
                         {"status", "completed"},
                         {"stage", "completed"},
                         {"createdAt", LocalAPIHandlers::iso8601(now - 1min)},
                         {"summaryPath", (summarized / "summary.md").string()},
                         {"transcriptPath", (summarized / "transcript.txt").string()},
                         {"zipPath", (summarized / "bundle.zip").string()},
                         {"fallbackSummary", false}}));
    EXPECT_EQ(call("GET", "/meetings/fallback1").value()["fallbackSummary"], true);
    EXPECT_EQ(call("GET", "/meetings/fallback1").value()["title"], "hello");
    EXPECT_EQ(call("GET", "/meetings/unclosed1").value()["title"], "---");
    EXPECT_EQ(call("GET", "/meetings/unclosed1").value()["fallbackSummary"], false);
    const auto plain = call("GET", "/meetings/bare12345").value();
    EXPECT_EQ(plain["title"], bare.filename().string());
    EXPECT_EQ(plain["summaryPath"], nullptr);
    EXPECT_EQ(plain["fallbackSummary"], false);

    const auto summaryFile = call("GET", "/meetings/summarized/summary");
    // The file is sent byte for byte, front matter included, although the title was taken from the
    // body.
    EXPECT_EQ(summaryFile.body, "---\ntitle: x\n---\n## Summary\n\n  Budget review went well\nmore\n");
    EXPECT_NE(summaryFile.headers.find("Content-Type: text/markdown; charset=utf-8"), std::string::npos);
    EXPECT_EQ(call("GET", "/meetings/summarized/transcript?format=txt").body, "[00:00] Speaker 1: hello\n");
    // Without a format the JSON transcript is meant. This meeting has only the text file, and the
    // route does not switch to it.
    EXPECT_EQ(call("GET", "/meetings/summarized/transcript").body,
              error("not_found", "Meeting transcript JSON not found."));
    // Only the lower-case txt selects the text file; TXT is treated like a missing format and
    // returns the JSON.
    EXPECT_EQ(call("GET", "/meetings/fallback1/transcript?format=TXT").body, "[]");
    EXPECT_EQ(call("GET", "/meetings/fallback1/transcript?format=txt").body,
              error("not_found", "Meeting transcript not found."));
    EXPECT_EQ(call("GET", "/meetings/bare12345/summary").body,
              error("not_found", "Meeting summary not found."));
    const auto meetingNotFound = error("not_found", "Meeting not found.");
    for (const char* target : {"/meetings/nofolder1", "/meetings/escape", "/meetings/today/extra",
                               "/meetings/..%2F..%2Fx", "/meetings/SUMMARIZED"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(call("GET", target).body, meetingNotFound);
    }
    // These requests name an existing meeting but an unknown path below it, hence the route
    // message. "/meetings/today/extra" above gets the meeting message instead, since no meeting is
    // called today.
    const auto routeNotFound = error("not_found", "Meeting route not found.");
    EXPECT_EQ(call("GET", "/meetings/").body, routeNotFound);
    EXPECT_EQ(call("GET", "/meetings/summarized/summary/extra").body, routeNotFound);
    EXPECT_EQ(call("GET", "/meetings/summarized/bundle").body, routeNotFound);

    std::vector<std::string> recent;
    const auto recentPage = call("GET", "/meetings/recent").value();
    for (const auto& item : recentPage["items"]) recent.push_back(item["id"]);
    // Newest first by creation time. The two jobs that are no meetings were created at now and
    // would otherwise stand at the front.
    EXPECT_EQ(recent,
              (std::vector<std::string>{"summarized", "fallback1", "unclosed1", "bare12345", "titled123"}));
    EXPECT_EQ(recentPage["items"][4]["title"], "Quarterly plan");

    // Yesterday's meeting is recent but not today's.
    meeting("yesterday", LocalAPIHandlers::localDay(now).first - 1h);
    // Today's list is sent without paging, so it must not even have the nextCursor key. Its count
    // stays at 5 while the recent list grows to 6.
    const auto today = call("GET", "/meetings/today").value();
    EXPECT_FALSE(today.contains("nextCursor"));
    EXPECT_EQ(today["items"].size(), 5u);
    EXPECT_EQ(call("GET", "/meetings/recent").value()["items"].size(), 6u);
}

TEST_F(RoutesTest, RecentMeetingsArePaged) {
    const auto now = std::chrono::system_clock::now();
    // The jobs keep the state newRecording gives them, so the list must not depend on a meeting
    // being completed. Sixty of them leave 10 for the second page.
    for (int i = 0; i < 60; ++i) {
        const std::string id = "meeting" + std::to_string(100 + i);
        jobs->upsert(Job::newRecording(id, "manual", now - std::chrono::minutes(i)));
        storage->createMeetingFolder(id, now - std::chrono::minutes(i));
    }
    const auto first = call("GET", "/meetings/recent").value();
    EXPECT_EQ(first["items"].size(), 50u);
    EXPECT_EQ(first["items"][0]["id"], "meeting100");
    const auto second =
        call("GET", "/meetings/recent?cursor=" + first["nextCursor"].get<std::string>()).value();
    EXPECT_EQ(second["items"].size(), 10u);
    EXPECT_EQ(second["nextCursor"], nullptr);
}

TEST_F(RoutesTest, ASettingsChangeLandsInTheSettingsFileWithItsSecretInTheStoreOnly) {
    // Edits the document the API itself returned and sends it back whole, as a settings client
    // would.
    json document = call("GET", "/settings").value();
    document["application"]["locale"] = "ru";
    for (auto& source : document["automation"]["sources"])
        if (source["source"] == "caldav") source["payload"]["config"]["password"] = "calendar-secret";
    ASSERT_EQ(call("PUT", "/settings", document.dump()).status, "200 OK");

    const json file = json::parse(test::readText(settingsStore->settingsFileURL()));
    EXPECT_EQ(file["application"]["locale"], "ru");
    // Searches the whole file text, so the password is caught wherever it might have been written.
    EXPECT_EQ(file.dump().find("calendar-secret"), std::string::npos);
    // The name of the stored secret is chosen by the API, so it is read back from the settings. It
    // must lead to the password in the store and also appear in the file.
    const auto reference = calDAVSettings(settingsStore->load(*logging).automation).passwordKeychainRef;
    ASSERT_TRUE(reference);
    EXPECT_EQ(secrets->load(*reference), "calendar-secret");
    EXPECT_NE(file.dump().find(*reference), std::string::npos);
}

// Adds a CalDAV server with two events to the running API. The calendar stays unconfigured until a
// test calls configure(), so each connection state can be set up in turn.
class CalendarRoutesTest : public RoutesTest {
  protected:
    void SetUp() override {
        RoutesTest::SetUp();
        // A fatal failure inside a helper only leaves that helper; this macro makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work"}));
        // One event starting this minute (today in every zone), one in three days.
        const auto minute = date::floor<std::chrono::minutes>(std::chrono::system_clock::now());
        put("now", minute, "Planning");
        // Three days ahead is outside today, so this event must not appear in the answers.
        put("later", minute + std::chrono::hours(72), "Offsite");
    }
    // Stores a ten-minute event on the server. Times are written in UTC with a trailing Z, so no
    // zone definition is needed in the calendar text.
    void put(const std::string& uid, std::chrono::system_clock::time_point start, const std::string& title) {
        const auto stamp = [](auto time) { return formatTimeUTC(time, "%Y%m%dT%H%M%SZ"); };
        const std::string ics =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//corvane tests//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
            "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start + 10min) +
            "\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        // 201 means a new resource was created. A refusal leaves only this method, but the
        // recorded failure still keeps the test body from running.
        ASSERT_EQ(radicale.request("PUT", "/dav/calendars/alice/work/" + uid + ".ics", ics), 201);
    }
    // Replaces the CalDAV settings as a whole, so nothing from an earlier call remains. The
    // reference to the password is written in any case; a null password removes the secret behind
    // it, while an empty text is stored as it is.
    void configure(bool enabled, const std::string& url, const std::optional<std::string>& password) {
        auto settings = settingsStore->load(*logging);
        CalDAVAutomationSettings caldav;
        caldav.enabled = enabled;
        caldav.name = "work";
        caldav.config = {url, "alice", ""};
        caldav.passwordKeychainRef = "caldav-password";
        setCalDAVSettings(settings.automation, caldav);
        settingsStore->save(settings);
        if (password)
            secrets->save("caldav-password", *password);
        else
            secrets->remove("caldav-password");
    }

    test::RadicaleServer radicale;
};

TEST_F(CalendarRoutesTest, TodayAndSyncReadTheCalendarOnlyWhenConnected) {
    const json disconnected = {{"items", json::array()}, {"connected", false}};
    // Three ways to be disconnected follow, each with one thing wrong: switched off, a URL of
    // blanks, and an empty password. The answer stays a normal empty list and not an error.
    configure(false, radicale.url("/dav"), "pw");
    EXPECT_EQ(call("GET", "/calendar/today").value(), disconnected);
    configure(true, "   ", "pw");
    EXPECT_EQ(call("GET", "/calendar/today").value(), disconnected);
    configure(true, radicale.url("/dav"), "");
    EXPECT_EQ(call("GET", "/calendar/today").value(), disconnected);
    EXPECT_EQ(call("GET", "/status").value()["calendarConnected"], false);
    // Incomplete settings make the sync fail, and a failed sync starts no cooldown.
    const auto failed = call("POST", "/calendar/sync");
    EXPECT_EQ(failed.status, "500 Internal Server Error");
    EXPECT_EQ(failed.value()["error"]["message"],
              "CalDAV URL, username, calendar ID, or password is missing.");

    configure(true, radicale.url("/dav"), "pw");
    const auto today = call("GET", "/calendar/today").value();
    EXPECT_EQ(today["connected"], true);
    // Only the event that starts now is listed; the one in 72 hours is left out.
    ASSERT_EQ(today["items"].size(), 1u);
    EXPECT_TRUE(today["items"][0]["uid"].get<std::string>().starts_with("now")) << today;
    EXPECT_EQ(today["items"][0]["title"], "Planning");
    EXPECT_EQ(today["items"][0]["hasMeetingUrl"], false);
    EXPECT_EQ(call("GET", "/status").value()["permissions"]["calendar"], "granted");

    // Comes right after the failed sync with no change to the stored time, so its success shows
    // that the failure started no cooldown.
    const auto synced = call("POST", "/calendar/sync").value();
    EXPECT_EQ(synced["ok"], true);
    EXPECT_EQ(synced["connected"], true);
    EXPECT_TRUE(LocalAPIHandlers::parseISO8601(synced["syncedAt"].get<std::string>()));
    ASSERT_EQ(synced["items"].size(), 1u);
    EXPECT_EQ(call("POST", "/calendar/sync").body, error("invalid_state", "Calendar sync is rate-limited."));
    // Moves the last sync 10 seconds into the past instead of sleeping, which is enough for the
    // next one to be accepted.
    service->handlers().setLastCalendarSyncAt(std::chrono::steady_clock::now() - 10s);
    EXPECT_EQ(call("POST", "/calendar/sync").status, "200 OK");
}

}  // namespace
