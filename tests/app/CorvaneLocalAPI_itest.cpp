// A script's view of the running application: the real corvane executable in a private HOME
// with its own session bus, keyring and audio server, driven through the local HTTP API alone.
// It records while speech plays, stops, waits for the job, and reads the meeting back.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "automation/LocalHTTPAPISettings.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/ChildProcess.hpp"
#include "support/DBusSession.hpp"
#include "support/NotificationServer.hpp"
#include "support/OpenAICompatibleServerDouble.hpp"
#include "support/PulseAudioServer.hpp"
#include "support/TestPaths.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const fs::path kApplication = ::corvane::test::binaryDirectory() / "bin" / "corvane";
constexpr const char* kAPIKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kProviderKey = "sk-provider-of-the-test";

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorvaneLocalAPITest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::PulseAudioServer::available()) GTEST_SKIP() << "PulseAudio is not installed";
        pulse = std::make_unique<test::PulseAudioServer>();
        session = std::make_unique<test::DBusSession>(test::DBusSession::Options{.unlockedKeyring = true});
        port = test::freeLoopbackPort();
        writeSettings();
    }

    // The API on a port of its own and an OpenAI-compatible provider, both keys still in the
    // clear in the file, as a user who edited it would leave them: the application moves them
    // into the keyring at its start.
    void writeSettings() {
        AppSettings settings;
        auto api = localHTTPAPISettings(settings.automation);
        api.enabled = true;
        api.port = port;
        setLocalHTTPAPISettings(settings.automation, api);
        auto provider = openAIProviderConfiguration();
        auto config = openAICompatibleConfig(provider);
        config.apiURL = summaryService.url();
        config.model = "test-model";
        setOpenAICompatibleConfig(provider, config);
        settings.summary.enabled = true;
        settings.summary.retryCount = 0;
        settings.summary.providers = {provider};
        AppSettingsStore store(home());
        store.save(settings);

        json file = json::parse(readText(store.settingsFileURL()));
        for (auto& source : file["automation"]["sources"])
            if (source["source"] == "local_http_api") source["payload"]["apiKey"] = kAPIKey;
        file["summary"]["providers"][0]["payload"]["apiKey"] = kProviderKey;
        std::ofstream(store.settingsFileURL()) << file.dump(2);
    }

    std::unique_ptr<test::ChildProcess> launch() {
        auto environment = session->environment();
        for (const auto& [name, value] : pulse->clientEnvironment()) environment[name] = value;
        environment["QT_QPA_PLATFORM"] = "offscreen";
        environment["DBUS_SYSTEM_BUS_ADDRESS"] =
            "unix:path=" + (session->runtimeDirectory() / "no-system-bus").string();
        return std::make_unique<test::ChildProcess>(
            std::vector<std::string>{kApplication.string()},
            test::ChildProcess::Options{.environment = environment,
                                        .standardOutputFile = (home() / "corvane.out").string(),
                                        .standardInput = {}});
    }

    fs::path home() const { return session->home(); }
    std::string log() const { return readText(home() / "corvane" / "logs" / "app.log"); }

    // Records a meeting of `speech` through the API and waits for its job to end; the job.
    json recordMeeting(const fs::path& speech, const std::string& title,
                       const std::function<void(const std::string& id)>& whileRecording = {}) {
        const auto [startStatus, started] = call("POST", "/recording/start", json({{"title", title}}).dump());
        EXPECT_EQ(startStatus, "HTTP/1.1 200 OK") << started;
        if (startStatus != "HTTP/1.1 200 OK") return {};
        const std::string id = json::parse(started)["jobId"];
        if (whileRecording) whileRecording(id);
        pulse->play("speakers", speech);
        const auto [stopStatus, stopped] = call("POST", "/recording/stop", json({{"jobId", id}}).dump());
        EXPECT_EQ(stopStatus, "HTTP/1.1 200 OK") << stopped;
        json job;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                job = json::parse(call("GET", "/jobs/" + id).second);
                const std::string status = job.value("status", "");
                return status != "recorded" && status != "processing" && status != "recording" &&
                       status != "summarizing" && !status.empty();
            },
            120s))
            << job;
        return job;
    }

    bool apiListens() const {
        return test::waitUntil(
            [&] {
                return log().find("Local API listening on http://127.0.0.1:" + std::to_string(port)) !=
                       std::string::npos;
            },
            30s);
    }

    std::size_t countInLog(const std::string& part) const {
        const std::string text = log();
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    std::pair<std::string, std::string> call(const std::string& method, const std::string& target,
                                             const std::string& body = "") {
        const auto answer = test::apiRequest(port, method, target, kAPIKey, body);
        return {test::statusLineOf(answer), test::bodyOf(answer)};
    }

    std::unique_ptr<test::PulseAudioServer> pulse;
    std::unique_ptr<test::DBusSession> session;
    test::OpenAICompatibleServerDouble summaryService{kProviderKey};
    std::uint16_t port = 0;
};

TEST_F(CorvaneLocalAPITest, AScriptRecordsAMeetingAndReadsItBackThroughTheAPI) {
    const fs::path speech = pulse->folder() / "speech.wav";
    test::PulseAudioServer::makeSpeech(speech, "Please send me the numbers from finance before Friday.");
    summaryService.setContent("## Summary\nFinance sends the numbers before Friday.");

    auto application = launch();
    ASSERT_TRUE(apiListens()) << log();
    // The key went from the file into the keyring, under which the API now checks it.
    EXPECT_EQ(readText(home() / "corvane" / "config" / "settings.json").find(kAPIKey), std::string::npos);
    EXPECT_EQ(test::statusLineOf(test::apiRequest(port, "GET", "/status", "wrong")),
              "HTTP/1.1 401 Unauthorized");

    const json job = recordMeeting(speech, "Finance sync", [&](const std::string& id) {
        EXPECT_EQ(json::parse(call("GET", "/status").second)["currentJobId"], id);
    });
    ASSERT_FALSE(job.empty());
    const std::string id = job["id"];
    EXPECT_EQ(job["status"], "completed") << job << log();

    const auto [transcriptStatus, transcript] = call("GET", "/meetings/" + id + "/transcript?format=txt");
    ASSERT_EQ(transcriptStatus, "HTTP/1.1 200 OK") << transcript;
    int heard = 0;
    for (const char* word : {"send", "numbers", "finance", "friday"})
        heard += transcript.find(word) != std::string::npos;
    EXPECT_GE(heard, 2) << transcript;
    // The merged segments went into the bundle with the folder's packing: as the API documents say.
    const auto [jsonStatus, jsonAnswer] = call("GET", "/meetings/" + id + "/transcript");
    EXPECT_EQ(jsonStatus, "HTTP/1.1 404 Not Found") << jsonAnswer;
    EXPECT_NE(jsonAnswer.find("Meeting transcript JSON not found."), std::string::npos) << jsonAnswer;
    const auto [summaryStatus, summary] = call("GET", "/meetings/" + id + "/summary");
    ASSERT_EQ(summaryStatus, "HTTP/1.1 200 OK") << summary;
    EXPECT_TRUE(summary.starts_with("---\n")) << summary;
    EXPECT_NE(summary.find("Finance sends the numbers before Friday."), std::string::npos) << summary;
    const auto meeting = json::parse(call("GET", "/meetings/" + id).second);
    // The title the recording was started with names the meeting, as in the dashboard.
    EXPECT_EQ(meeting["title"], "Finance sync");
    EXPECT_EQ(meeting["fallbackSummary"], false);
    EXPECT_TRUE(meeting["zipPath"].is_string());
    EXPECT_TRUE(application->running());
}

// A settings file the application cannot read (a folder in its place reads with an error, as a
// mode the program may not read does) never turns the user's choices into the defaults: the API
// still takes the key, a meeting is still summarised by the user's provider, and the user is told
// once, by a notification and in the log, then told again when the file reads, which the
// application finds by itself.
TEST_F(CorvaneLocalAPITest, WhileTheSettingsFileCannotBeReadTheUsersSettingsStayInForce) {
    test::NotificationServer notifications(session->address());
    const fs::path speech = pulse->folder() / "speech.wav";
    test::PulseAudioServer::makeSpeech(speech, "Please send me the numbers from finance before Friday.");
    summaryService.setContent("## Summary\nFinance sends the numbers before Friday.");
    auto application = launch();
    ASSERT_TRUE(
        test::waitUntil([&] { return log().find("Corvane started, version ") != std::string::npos; }, 30s))
        << log();

    const fs::path file = home() / "corvane" / "config" / "settings.json";
    const fs::path aside = file.parent_path() / "settings.aside";
    fs::rename(file, aside);
    fs::create_directory(file);
    for (int request = 0; request < 3; ++request) EXPECT_EQ(call("GET", "/status").first, "HTTP/1.1 200 OK");
    EXPECT_EQ(countInLog("] [Settings] Settings file " + file.string() + " cannot be read: "), 1u) << log();
    EXPECT_EQ(countInLog(". Using the settings last read at "), 1u) << log();
    const auto told = [&](const std::string& summary) {
        std::size_t count = 0;
        for (const auto& notification : notifications.received()) count += notification.summary == summary;
        return count;
    };
    EXPECT_TRUE(test::waitUntil([&] { return told("Settings file cannot be read") == 1; }, 10s));
    // A change is refused in words a script can show, without the file's path.
    const auto [putStatus, refusal] = call("PUT", "/settings", R"({"application":{"jobsHistoryLimit":7}})");
    EXPECT_EQ(putStatus, "HTTP/1.1 409 Conflict") << refusal;
    EXPECT_EQ(json::parse(refusal)["error"]["message"],
              "Settings not saved: settings.json cannot be read. A folder stands where the file should be. "
              "Nothing is saved over it until it can be read again.");

    const json job = recordMeeting(speech, "Finance sync");
    EXPECT_EQ(job["status"], "completed") << job << log();
    const auto [summaryStatus, summary] = call("GET", "/meetings/" + job.value("id", "") + "/summary");
    ASSERT_EQ(summaryStatus, "HTTP/1.1 200 OK") << summary << log();
    EXPECT_NE(summary.find("Finance sends the numbers before Friday."), std::string::npos) << summary;
    EXPECT_EQ(log().find("summary is disabled"), std::string::npos) << log();
    EXPECT_TRUE(fs::is_directory(file)) << "nothing was saved over the file";
    EXPECT_EQ(told("Settings file cannot be read"), 1u);

    // Readable again, with no request of this test to notice it: the application finds it.
    fs::remove(file);
    fs::rename(aside, file);
    ASSERT_TRUE(test::waitUntil(
        [&] { return countInLog("] [Settings] Settings file " + file.string() + " can be read again") == 1; },
        30s))
        << log();
    EXPECT_TRUE(test::waitUntil([&] { return told("Settings file can be read again") == 1; }, 10s));
    EXPECT_EQ(call("GET", "/status").first, "HTTP/1.1 200 OK");
    EXPECT_TRUE(application->running());
}

// A start with the file already unreadable has no settings read to keep: the defaults are in
// force and said to be (the local API among them is off), nothing is saved over the file, and
// once it reads its settings take effect without a restart, the local API with them.
TEST_F(CorvaneLocalAPITest, AStartWithAnUnreadableSettingsFileUsesTheDefaultsUntilItReads) {
    {
        // A first start moves the keys of the file into the keyring, as any start does.
        auto first = launch();
        ASSERT_TRUE(test::waitUntil(
            [&] { return log().find("Corvane started, version ") != std::string::npos; }, 30s))
            << log();
        first->terminate();
    }
    fs::remove(home() / "corvane" / "logs" / "app.log");
    test::NotificationServer notifications(session->address());
    const fs::path file = home() / "corvane" / "config" / "settings.json";
    const fs::path aside = file.parent_path() / "settings.aside";
    fs::rename(file, aside);
    fs::create_directory(file);
    auto application = launch();
    ASSERT_TRUE(
        test::waitUntil([&] { return log().find("Corvane started, version ") != std::string::npos; }, 30s))
        << log();
    EXPECT_EQ(
        countInLog(". Using the default settings (nothing was read since the start) until it can be read "
                   "again; nothing is saved over it."),
        1u)
        << log();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const auto& notification : notifications.received())
                if (notification.summary == "Settings file cannot be read" &&
                    notification.body.find("the defaults are in use") != std::string::npos)
                    return true;
            return false;
        },
        10s));
    EXPECT_EQ(log().find("Local API listening"), std::string::npos) << log();
    EXPECT_EQ(log().find("Loaded settings from"), std::string::npos) << "nothing was read";
    EXPECT_NE(log().find("[Settings] Settings not loaded: ~/corvane/config/settings.json cannot be read; in "
                         "use (locale=system, localHTTPAPIEnabled=false, localHTTPAPIPort=47823)"),
              std::string::npos)
        << log();
    EXPECT_EQ(countInLog("[WARN] [Settings]"), 1u) << log();
    EXPECT_TRUE(fs::is_directory(file));

    fs::remove(file);
    fs::rename(aside, file);
    ASSERT_TRUE(apiListens()) << log();
    // The key the file named (moved to the keyring by the first start) is the one taken.
    EXPECT_EQ(call("GET", "/status").first, "HTTP/1.1 200 OK");
    EXPECT_TRUE(application->running());
}

}  // namespace
}  // namespace corvane
