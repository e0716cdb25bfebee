// The OpenAI-compatible provider and its health check end to end against a loopback double of
// a chat-completions service, through the summarization service and the diagnostics service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/keychain/InMemorySecretStore.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryProviderDiagnosticsService.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "summary/providers/OpenAICompatibleModule.hpp"
#include "support/FakeTime.hpp"
#include "support/OpenAICompatibleServerDouble.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Double = test::OpenAICompatibleServerDouble;
using Reply = Double::Reply;
using Level = LoggingService::LogLevel;
using Status = SummaryProviderDiagnosticResult::Status;

// The server double expects this key and SetUp stores it under kKeyRef, so an entry built with the
// defaults is authorized.
constexpr const char* kKey = "sk-test-123";
constexpr const char* kKeyRef = "summary-provider-p1-api-key";

// Joins the real service, module and curl transport to a server double on the loopback interface.
// The secret store and the sleeper are replaced, and log collects what both services report.
// GoogleTest builds a new fixture for each test, so request counts and stored keys start afresh.
class OpenAICompatibleProviderTest : public ::testing::Test {
  protected:
    Double service{kKey};
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<test::FakeSleeper> sleeper = std::make_shared<test::FakeSleeper>();
    std::vector<std::pair<std::string, Level>> log;
    AppSettings settings = AppSettings::defaultSettings();

    void SetUp() override {
        store->save(kKeyRef, kKey);
        // The locale decides the language the prompt asks for; the first test looks for "Russian"
        // in it.
        settings.application.locale = "ru";
        // Counts attempts, not repeats after the first: three 503 replies in a row end in an error
        // after three requests.
        settings.summary.retryCount = 3;
        settings.summary.timeoutSec = 5;
        settings.summary.providers = {entry(service.url())};
    }

    // Passing nullopt leaves a setting absent while a blank string sets it, so tests can tell the
    // two apart. Without a second argument the entry refers to the key that SetUp stored.
    static SummaryProviderConfiguration entry(std::optional<std::string> url,
                                              std::optional<std::string> keyRef = kKeyRef) {
        auto configuration = openAIProviderConfiguration();
        configuration.id = "p1";
        setOpenAIAPIURL(configuration, std::move(url));
        setOpenAIAPIKeyKeychainRef(configuration, std::move(keyRef));
        setOpenAIModel(configuration, "gpt-4o-mini");
        return configuration;
    }

    // Each call builds a new service around the shared store and sleeper. Its logger holds this,
    // so the service must not outlive the fixture.
    SummarizationService summarization() {
        return SummarizationService(
            SummaryProviderRegistry({std::make_shared<OpenAICompatibleModule>()}), store,
            std::make_shared<CurlHTTPTransport>(), sleeper,
            [this](std::string_view message, Level level) { log.emplace_back(message, level); });
    }

    std::string summarize(const SummaryProviderConfiguration& configuration) {
        // Makes the given entry the only provider; the change stays in settings for later calls in
        // the same test.
        settings.summary.providers = {configuration};
        return summarization().summarize("Transcript:\nhello", settings, std::nullopt, std::nullopt);
    }

    // The error a summary attempt ends with.
    std::string failure(const SummaryProviderConfiguration& configuration) {
        try {
            summarize(configuration);
        } catch (const std::exception& error) {
            return error.what();
        }
        // Matches none of the expected messages, so a summary that succeeds by mistake shows up as
        // a plain mismatch.
        return "<no error>";
    }
};

TEST_F(OpenAICompatibleProviderTest, SummarizesEndToEndAndSendsExactlyTheChatRequest) {
    // Spaces in front, a line feed at the end and Cyrillic letters show that the content passes
    // through unchanged, byte for byte.
    service.setContent("  ## Итоги\nГотово.\n");
    const auto result =
        summarization().summarizeWithMetadata("Transcript:\nhello", settings, std::nullopt, std::nullopt);
    EXPECT_EQ(result.summary, "  ## Итоги\nГотово.\n") << "the content comes back untrimmed";
    EXPECT_EQ(result.provider.apiURL, service.url());
    EXPECT_EQ(result.provider.model, "gpt-4o-mini");

    const auto requests = service.requests();
    // An assertion, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kKey);
    const auto body = nlohmann::json::parse(requests[0].body);
    // Exactly two members, model and messages: any further field in the request would fail here.
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body["model"], "gpt-4o-mini");
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    const std::string system = body["messages"][0]["content"];
    EXPECT_TRUE(system.starts_with("Summarize this meeting transcript")) << system;
    EXPECT_NE(system.find("- Write in Russian."), std::string::npos);
    // The placeholder must be gone, replaced by the language name found above.
    EXPECT_EQ(system.find("%lang%"), std::string::npos);
    EXPECT_EQ(body["messages"][1], (nlohmann::json{{"role", "user"}, {"content", "Transcript:\nhello"}}));
    for (const auto& [line, level] : log) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

TEST_F(OpenAICompatibleProviderTest, SettingsAreCheckedBeforeAnythingIsSent) {
    const std::string missingURL = "Missing summarization configuration: summary.providers[].apiURL.";
    // Not a failure case: a missing model and a blank prompt are both tolerated, as the end of
    // this test shows.
    auto noModel = entry(service.url());
    setOpenAIModel(noModel, std::nullopt);
    setOpenAIPrompt(noModel, "   ");
    struct Case {
        SummaryProviderConfiguration configuration;
        std::string error;
    };
    // The address is judged before the key. A blank one, a scheme other than HTTP and an address
    // without a host all count as missing, with the same message. A key reference can be absent,
    // blank or unknown to the store; the last has a message of its own, because the setting is
    // there and only the key isn't.
    const std::vector<Case> cases = {
        {openAIProviderConfiguration(), missingURL},
        {entry(" \n "), missingURL},
        {entry(std::nullopt, std::nullopt), missingURL},  // the address is reported first
        {entry("ftp://127.0.0.1/v1"), missingURL},
        {entry("file:///etc/passwd"), missingURL},
        {entry("http:///v1"), missingURL},
        {entry(service.url(), std::nullopt),
         "Missing summarization configuration: summary.providers[].apiKeyKeychainRef."},
        {entry(service.url(), "  "),
         "Missing summarization configuration: summary.providers[].apiKeyKeychainRef."},
        {entry(service.url(), "no-such-ref"), "Missing summarization configuration: summary API key."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.configuration), c.error);
    // A line break inside the key would end the Authorization header and begin another one. The
    // second key needs its length of 8 spelled out (3 + 1 + 4), since a string built from the bare
    // literal would stop at the zero byte; the third holds DEL, a control character above the
    // printable range.
    for (const auto& key :
         {std::string("sk-1\r\nX-Injected: 1"), std::string("sk-\0zero", 8), std::string("sk-\x7f")}) {
        store->save("bad", key);
        EXPECT_EQ(
            failure(entry(service.url(), "bad")),
            "Missing summarization configuration: summary API key without control characters (the stored key "
            "holds one).");
    }
    // Covers both loops above: no refused configuration led to a request.
    EXPECT_EQ(service.requestCount(), 0u);

    // A trimmed address, an absent model (sent empty) and a blank prompt (the default one).
    store->save(kKeyRef, kKey);
    EXPECT_EQ(summarize(entry("  " + service.url() + "\n")), "Summary of the meeting.");
    EXPECT_EQ(summarize(noModel), "Summary of the meeting.");
    const auto body = nlohmann::json::parse(service.requests().back().body);
    EXPECT_EQ(body["model"], "");
    EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with("Summarize this meeting"));
}

TEST_F(OpenAICompatibleProviderTest, RetriesServerErrorsAndReadsEachReplyAsASummaryOrItsError) {
    // Stands for any exception other than a SummarizationError, so the table doesn't depend on the
    // decoder's wording.
    const std::string decodeError = "<decoder>";
    struct Case {
        std::vector<Reply> replies;
        std::string expected;  // the summary, or the error text
        std::size_t requests;
    };
    const std::string url = service.url();
    // Server errors and 429 are tried again, up to the three attempts set in SetUp; 401 and 307
    // end at once, and the redirect isn't followed, which would have cost a second request. Only
    // the first choice counts: when it is blank the summary is empty, even though a second choice
    // has text. An empty list of choices is an empty summary, but a missing list, null content or
    // a message without a role fails to decode.
    const std::vector<Case> cases = {
        {{Reply::json(503, "{}"), Reply::tooManyRequests(3), Double::answer("after retries")},
         "after retries",
         3},
        {{Reply::json(503, "{}"), Reply::json(503, "{}"), Reply::json(503, "{}")},
         "Summary API server error for " + url + ": HTTP 503.",
         3},
        {{Reply::json(401, R"({"error":"no"})")}, "Summary API request failed for " + url + ": HTTP 401.", 1},
        {{Reply::redirect(307, service.url("/elsewhere"))},
         "Summary API request failed for " + url + ": HTTP 307.",
         1},
        {{Double::answerWithChoices(
             nlohmann::json::array({{{"message", {{"role", "assistant"}, {"content", "first"}}}},
                                    {{"message", {{"role", "assistant"}, {"content", "second"}}}}}))},
         "first",
         1},
        {{Double::answerWithChoices(
             nlohmann::json::array({{{"message", {{"role", "assistant"}, {"content", " \n"}}}},
                                    {{"message", {{"role", "assistant"}, {"content", "second"}}}}}))},
         "Summary API returned an empty summary.",
         1},
        {{Double::answerWithChoices(nlohmann::json::array())}, "Summary API returned an empty summary.", 1},
        {{Double::nullContent()}, decodeError, 1},
        {{Double::noChoices()}, decodeError, 1},
        {{Double::answerWithChoices(nlohmann::json::array({{{"message", {{"content", "no role"}}}}}))},
         decodeError,
         1},
        {{Double::notJSON()}, decodeError, 1},
    };
    for (const auto& c : cases) {
        // The double counts over the whole test, so each row is measured as a difference.
        const auto before = service.requestCount();
        // Each row queues as many replies as it expects requests, so none is left over to answer
        // the next row.
        for (const auto& reply : c.replies) service.enqueue(reply);
        // The lambda turns summary, error text and decoder failure into one string to compare.
        // SummarizationError has to be caught first, since the handler for std::exception would
        // take it as well.
        const std::string outcome = [&] {
            try {
                return summarize(entry(url));
            } catch (const SummarizationError& error) {
                return std::string(error.what());
            } catch (const std::exception&) {
                return decodeError;
            }
        }();
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(service.requestCount() - before, c.requests) << c.expected;
    }
}

TEST_F(OpenAICompatibleProviderTest, AnAnswerPastTheTimeLimitIsANetworkFailure) {
    settings.summary.timeoutSec = 1;
    // A single attempt, so the test waits out the limit only once.
    settings.summary.retryCount = 1;
    auto late = Double::answer("too late");
    // Far longer than the limit of one second, so the answer can't arrive in time even on a slow
    // machine.
    late.delayBeforeResponse = 20s;
    service.enqueue(late);
    // The limit counts from the last byte, so a silent server is given up on after about a
    // second, not after libcurl's averaging window.
    const auto error = failure(entry(service.url()));
    // Only the two ends are pinned, because the text between them is libcurl's own. Its code 28
    // means that the operation timed out.
    EXPECT_THAT(error, ::testing::StartsWith("Summary API network error for " + service.url() + ": "));
    EXPECT_THAT(error, ::testing::EndsWith(" (curl error 28)"));
}

// Runs the health check against the same double, store and log as the summary tests.
class OpenAICompatibleCheckTest : public OpenAICompatibleProviderTest {
  protected:
    SummaryProviderDiagnosticsService diagnostics() {
        // The store is handed over so that an empty typed key can be replaced by the saved one. No
        // sleeper is needed here, unlike for the summarization service.
        return SummaryProviderDiagnosticsService(
            SummaryProviderRegistry({std::make_shared<OpenAICompatibleModule>()}),
            std::make_shared<CurlHTTPTransport>(),
            [this](std::string_view message, Level level) { log.emplace_back(message, level); }, store);
    }
};

TEST_F(OpenAICompatibleCheckTest, ChecksTheEndpointWithATinyRequest) {
    const auto result = diagnostics().diagnose(entry(service.url()), settings, kKey);
    EXPECT_EQ(result, (SummaryProviderDiagnosticResult{Status::success,
                                                       "Connection OK. Model answered successfully."}));
    const auto body = nlohmann::json::parse(service.requests().back().body);
    EXPECT_EQ(body["messages"][0]["content"], "You are a health-check endpoint.");
    EXPECT_EQ(body["messages"][1]["content"], "Reply with OK.");
    // One line for the start and one for the outcome; asserted because both are indexed below.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].first, "Summary provider diagnostic started: provider=openai_compatible");
    EXPECT_EQ(log[1], std::make_pair(
                          std::string("Summary provider diagnostic completed: provider=openai_compatible, "
                                      "status=success, message=Connection OK. Model answered successfully."),
                          Level::info));
}

TEST_F(OpenAICompatibleCheckTest, EveryFailureIsAFailureResultWithItsMessage) {
    const std::string url = service.url();
    // Cuts the endpoint off the address: one that ends in /v1/chat/completions is left ending in
    // /v1.
    const std::string base = url.substr(0, url.rfind("/chat/completions"));
    auto noModel = entry(url);
    setOpenAIModel(noModel, std::nullopt);
    // Without a reply the double answers by its own rules, with 401 for a wrong key and 404 for an
    // unknown path, or the check ends at an empty setting.
    struct Case {
        SummaryProviderConfiguration configuration;
        std::string typedKey;
        std::optional<Reply> reply;
        std::string message;
    };
    // The text of the server's answer follows the status when there is one, as with 401; the empty
    // body of the 500 leaves the message at the address. That single queued 500 is enough to fail,
    // so the check doesn't try again: a second request would get the double's normal answer.
    const std::vector<Case> cases = {
        {entry(std::nullopt), kKey, std::nullopt, "API URL is empty."},
        {noModel, kKey, std::nullopt, "Model is empty."},
        {entry(url, "no-such-ref"), "", std::nullopt, "API key is empty."},
        {entry(url), "wrong-key", std::nullopt,
         "HTTP 401 from " + url + ": {\"error\":{\"message\":\"Incorrect API key provided\"}}"},
        {entry(url), kKey, Reply::json(500, ""), "HTTP 500 from " + url},
        // The base address where the whole endpoint belongs: the server's "not found" JSON is
        // no help, the address form is.
        {entry(base), kKey, std::nullopt,
         base +
             " answered 404 (not found). The API URL is the whole chat completions address, usually ending "
             "in /v1/chat/completions."},
        {entry(url), kKey, Double::answer(" "), "Provider returned an empty message."},
        {entry(url), kKey, Double::noChoices(), "choices: required member is missing"},
    };
    for (const auto& c : cases) {
        if (c.reply) service.enqueue(*c.reply);
        // Keeps the two log lines of this row at positions 0 and 1.
        log.clear();
        const auto result = diagnostics().diagnose(c.configuration, settings, c.typedKey);
        EXPECT_EQ(result.status, Status::failure) << c.message;
        EXPECT_EQ(result.message, c.message);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1],
                  std::make_pair(
                      "Summary provider diagnostic failed: provider=openai_compatible, error=" + c.message,
                      Level::warn));
    }

    // The inner scope destroys the server before the request is made, which leaves a well-formed
    // address where nothing listens any more.
    std::string closedURL;
    {
        test::LoopbackHTTPServer gone;
        closedURL = gone.url("/v1");
    }
    const auto unreachable = diagnostics().diagnose(entry(closedURL), settings, kKey);
    EXPECT_THAT(unreachable.message, ::testing::StartsWith("Network error for " + closedURL + ": "));
}

TEST_F(OpenAICompatibleCheckTest, ASavedEntryIsCheckedWithItsSavedKeyWhenNoneIsTyped) {
    // With nothing typed, the key comes from the store through the reference in the entry, and the
    // header below proves which key was sent.
    EXPECT_EQ(diagnostics().diagnose(entry(service.url()), settings, "").status, Status::success);
    EXPECT_EQ(service.requests().back().header("Authorization"), std::string("Bearer ") + kKey);
    // The registry is empty, so the check must end before it needs a transport; that is why a null
    // one will do. The missing module comes back as a failure result, not as an exception.
    const auto noModule = SummaryProviderDiagnosticsService(SummaryProviderRegistry({}), nullptr, {}, store)
                              .diagnose(entry(service.url()), settings, kKey);
    EXPECT_EQ(noModule, (SummaryProviderDiagnosticResult{
                            Status::failure,
                            "Missing summarization configuration: summary provider openai_compatible."}));
}

}  // namespace
}  // namespace corvane
