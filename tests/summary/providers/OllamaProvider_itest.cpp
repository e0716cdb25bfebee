// The Ollama provider and its health check end to end against a loopback double of the server,
// through the summarization service and the diagnostics service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/common/AtomicFile.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryProviderDiagnosticsService.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OllamaModule.hpp"
#include "support/FakeTime.hpp"
#include "support/OllamaServerDouble.hpp"
#include "support/TempDir.hpp"

namespace corvane {
namespace {

using Reply = test::OllamaServerDouble::Reply;
using Status = SummaryProviderDiagnosticResult::Status;

// A plausible summary: long enough and made of words.
const std::string kGoodSummary = "# Meeting Summary\n\n" + [] {
    // Twenty times 15 characters makes 300, enough for the length check on the transcripts used
    // here. The text ends in a space, so comparing a result with it also requires that the answer
    // comes back untrimmed.
    std::string text;
    for (int i = 0; i < 20; ++i) text += "Decision taken ";
    return text;
}();

// Runs the real service, module and HTTP transport against the double, with only the secret store
// and the sleeper replaced. The tests build their transcripts around the threshold of 4000 and the
// part size of 2000 set here.
class OllamaProviderTest : public ::testing::Test {
  protected:
    test::OllamaServerDouble ollama;
    std::shared_ptr<test::FakeSleeper> sleeper = std::make_shared<test::FakeSleeper>();
    AppSettings settings = AppSettings::defaultSettings();

    void SetUp() override {
        settings.application.locale = "en";
        // Leaves room for a second attempt, which the HTTP 500 row of the failure table relies on.
        settings.summary.retryCount = 2;
        auto configuration = ollamaProviderConfiguration();
        setOllamaModel(configuration, "llama3.1:8b");
        setOllamaChunkThreshold(configuration, 4000);
        setOllamaChunkSize(configuration, 2000);
        settings.summary.providers = {configuration};
        // The answer for requests that have no queued reply; a test replaces it when it needs
        // other text.
        ollama.setResponder([](const nlohmann::json&) { return kGoodSummary; });
    }

    // Builds a new service on each call, with a registry that knows just the Ollama module pointed
    // at the double. The settings are passed in later, on each summarize call.
    SummarizationService summarization() {
        return SummarizationService(
            SummaryProviderRegistry({std::make_shared<OllamaModule>(ollama.baseURL())}),
            std::make_shared<InMemorySecretStore>(), std::make_shared<CurlHTTPTransport>(), sleeper);
    }

    // Folds a summary and an exception into one string, so a table can expect either. The "error:
    // " prefix keeps a failure from passing for a summary with the same words.
    std::string outcome(const std::string& transcript) {
        try {
            return summarization().summarize(transcript, settings, std::nullopt, std::nullopt);
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    }
};

// The threshold is inclusive: 4000 characters still go out whole, and one request is the proof.
// The instructions travel as the system message and the transcript, unchanged, as the user
// message.
TEST_F(OllamaProviderTest, ShortTranscriptGoesInOneRequestAndSummaryMdIsWritten) {
    const std::string transcript(4000, 'x');  // exactly the threshold
    const auto service = summarization();
    const auto result = service.summarizeWithMetadata(transcript, settings, std::nullopt, std::nullopt);
    EXPECT_EQ(result.summary, kGoodSummary);
    EXPECT_EQ(result.provider.apiURL, ollama.baseURL() + "/api/chat");

    const auto requests = ollama.chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["model"], "llama3.1:8b");
    EXPECT_EQ(requests[0]["stream"], false);
    // The fixture sets no context length, so 32768 is the configuration's default. The same number
    // must appear again in the written summary.
    EXPECT_EQ(requests[0]["options"], (nlohmann::json{{"num_ctx", 32768}}));
    EXPECT_EQ(requests[0]["messages"][0]["role"], "system");
    EXPECT_TRUE(requests[0]["messages"][0]["content"].get<std::string>().starts_with("Create a concise"));
    EXPECT_NE(requests[0]["messages"][0]["content"].get<std::string>().find("- Write in English."),
              std::string::npos);
    EXPECT_EQ(requests[0]["messages"][1], (nlohmann::json{{"role", "user"}, {"content", transcript}}));

    const test::TempDir temp;
    // The provider block of the file is filled from the metadata returned with the summary, so
    // this also checks that the limits set in the fixture survive the run.
    service.writeSummary(result.summary, temp.path(), {}, 1, 1, result.provider.model, result.provider,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    const auto written = readFileIfExists(temp.path() / "summary.md");
    ASSERT_TRUE(written);
    EXPECT_NE(
        written->find("  type: \"local_ollama\"\n  title: \"Local Ollama\"\n  model: \"llama3.1:8b\"\n"),
        std::string::npos);
    EXPECT_NE(written->find("  context_length: 32768\n  chunk_threshold: 4000\n  chunk_size: 2000\n"),
              std::string::npos);
}

// Parts are cut at line ends and filled up to 2000 characters. Two lines would need 1500 + 1 +
// 1500 = 3001, so the first two stand alone, while the third has room for the tail: 1500 + 1 + 4 =
// 1505. Three part requests and one combining request make four.
TEST_F(OllamaProviderTest, LongTranscriptIsSummarizedInPartsThenCombined) {
    const std::string line(1500, 'w');
    const std::string transcript = line + "\n" + line + "\n" + line + "\n" + "tail";  // 4505 characters
    int partCalls = 0;
    // The combining request is recognized by its system prompt. The others are numbered as they
    // arrive, so the joined text checked at the end also shows that the parts were sent in order.
    ollama.setResponder([&](const nlohmann::json& request) {
        const std::string system = request["messages"][0]["content"];
        if (system.find("Combine these partial meeting summaries") != std::string::npos) return kGoodSummary;
        return "notes " + std::to_string(++partCalls);  // short: fine for a part of at most 2000 characters
    });
    EXPECT_EQ(outcome(transcript), kGoodSummary);

    const auto requests = ollama.chatRequests();
    ASSERT_EQ(requests.size(), 4u);
    // Takes the index of the request and then of the message: 0 is the system prompt, 1 the user
    // text.
    const auto content = [&](std::size_t i, int m) {
        return requests[i]["messages"][m]["content"].get<std::string>();
    };
    EXPECT_EQ(content(0, 1), line);
    EXPECT_EQ(content(1, 1), line);
    EXPECT_EQ(content(2, 1), line + "\ntail");
    EXPECT_NE(content(1, 0).find("\n\nYou are summarizing part 2 of 3 of one meeting transcript.\n"),
              std::string::npos);
    // Each partial summary gets a heading with its number and they are joined by blank lines, so
    // the model can tell where one part ends.
    EXPECT_EQ(content(3, 1), "## Part 1\nnotes 1\n\n## Part 2\nnotes 2\n\n## Part 3\nnotes 3");
    EXPECT_NE(content(3, 0).find("Do not mention that the source was split into parts."), std::string::npos);
}

// A 500 is retried and the second answer used, hence two requests; a 404, a blank answer, an
// answer that is too short and a malformed body end the run after one. Length is judged against
// the transcript: "short but fine" passes for "hi", but "too short" fails for 2500 characters.
// That text is below the threshold of 4000, so it still goes out in one request.
TEST_F(OllamaProviderTest, FailuresEndTheRunWithTheirErrors) {
    const std::string longText(2500, 'x');
    const std::string chatURL = ollama.baseURL() + "/api/chat";
    struct Case {
        std::vector<Reply> replies;
        std::string transcript;
        std::string expected;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {{Reply::json(500, R"({"error":"boom"})"), test::OllamaServerDouble::chatAnswer("short but fine")},
         "hi",
         "short but fine",
         2},
        {{Reply::json(404, R"({"error":"model 'x' not found"})")},
         "hi",
         "error: Summary API request failed for " + chatURL + ": HTTP 404.",
         1},
        {{test::OllamaServerDouble::chatAnswer(" \n ")},
         "hi",
         "error: Summary API returned an empty summary.",
         1},
        {{test::OllamaServerDouble::chatAnswer("too short")},
         longText,
         "error: Summary API returned an unusable summary: Summary is too short for the transcript size.",
         1},
        {{Reply::json(200, R"({"done":true})")}, "hi", "error: message: required member is missing", 1},
    };
    for (const auto& c : cases) {
        // The double keeps its requests across rows, so each row counts from here. The count also
        // shows that the queued replies were used up; one left over would be served to the next
        // row.
        const auto before = ollama.chatRequests().size();
        for (const auto& reply : c.replies) ollama.enqueue(reply);
        EXPECT_EQ(outcome(c.transcript), c.expected);
        EXPECT_EQ(ollama.chatRequests().size() - before, c.requests) << c.expected;
    }

    // The first failing part ends the run: no later part and no combining request is sent.
    ollama.setResponder([](const nlohmann::json&) { return std::string("x"); });
    const std::string line(1500, 'w');
    const auto before = ollama.chatRequests().size();
    // Served to the first part. Had the run gone on, the responder would have answered "x" and the
    // count below would be more than 1.
    ollama.enqueue(test::OllamaServerDouble::chatAnswer(" "));
    EXPECT_EQ(outcome(line + "\n" + line + "\n" + line + "\n"),
              "error: Summary API returned an empty summary.");
    EXPECT_EQ(ollama.chatRequests().size() - before, 1u);
}

// The check sends a real chat request and accepts an answer as short as "OK", which the length
// rule for summaries would not judge by the same measure. It uses the configured context length.
TEST_F(OllamaProviderTest, HealthCheckAsksTheModelForATinyAnswer) {
    const SummaryProviderDiagnosticsService diagnostics(
        SummaryProviderRegistry({std::make_shared<OllamaModule>(ollama.baseURL())}),
        std::make_shared<CurlHTTPTransport>());
    ollama.setResponder([](const nlohmann::json&) { return std::string("OK"); });
    EXPECT_EQ(diagnostics.diagnose(settings.summary.providers[0], settings, ""),
              (SummaryProviderDiagnosticResult{Status::success, "Ollama OK. Model answered successfully."}));
    const auto request = ollama.chatRequests().back();
    EXPECT_EQ(request["messages"][0]["content"], "You are a health-check endpoint.");
    EXPECT_EQ(request["options"]["num_ctx"], 32768);

    // Works on a copy, because the last check below needs the fixture's configuration with its
    // model still set.
    auto noModel = settings.summary.providers[0];
    setOllamaModel(noModel, std::string());
    // Counts requests to all paths and not just chat, so a probe of another endpoint would be
    // noticed too.
    const auto requestsBefore = ollama.requests().size();
    EXPECT_EQ(diagnostics.diagnose(noModel, settings, ""),
              (SummaryProviderDiagnosticResult{Status::failure, "Model is empty."}));
    EXPECT_EQ(ollama.requests().size(), requestsBefore) << "nothing is sent for an empty model";

    // A lone line break counts as an empty message, so the server answering at all is not enough
    // for success.
    ollama.setResponder([](const nlohmann::json&) { return std::string("\n"); });
    EXPECT_EQ(diagnostics.diagnose(settings.summary.providers[0], settings, ""),
              (SummaryProviderDiagnosticResult{Status::failure, "Ollama returned an empty message."}));
}

}  // namespace
}  // namespace corvane
