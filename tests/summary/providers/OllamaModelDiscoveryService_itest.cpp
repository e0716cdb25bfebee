// Model discovery against a loopback double of the Ollama server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/networking/CurlHTTPTransport.hpp"
#include "summary/providers/OllamaModelDiscoveryService.hpp"
#include "support/OllamaServerDouble.hpp"
#include "support/ScopedEnvironment.hpp"

namespace corvane {
namespace {

using Reply = test::OllamaServerDouble::Reply;
using Model = test::OllamaServerDouble::Model;
using Info = OllamaModelDiscoveryService::ContextInfo;

// Gives each test its own server double and a discovery service that reaches it over real HTTP.
class OllamaModelDiscoveryTest : public ::testing::Test {
  protected:
    test::OllamaServerDouble ollama;
    // Must stay below ollama: members are initialized in declaration order, and this one needs the
    // server's address.
    OllamaModelDiscoveryService discovery{std::make_shared<CurlHTTPTransport>(), ollama.baseURL()};

    // Turns an exception into its message so that it can be compared in one line. "<no error>"
    // equals none of the expected texts, so a call that wrongly succeeds fails the check too.
    template <typename Call>
    std::string failure(Call&& call) {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "<no error>";
    }
};

// Names are ordered by bytes, which puts "Zeta" before "a". The empty name is dropped, and the
// composed and decomposed forms of é count as one name, of which the first listed is kept.
TEST_F(OllamaModelDiscoveryTest, ModelListIsDeduplicatedAndSorted) {
    ollama.setModels({{.name = "b"},
                      {.name = "a"},
                      {.name = "a"},
                      {.name = ""},
                      {.name = "Zeta"},
                      {.name = "e\u0301"},
                      {.name = "\u00e9"}});
    EXPECT_THAT(discovery.fetchModels(), ::testing::ElementsAre("Zeta", "a", "b", "e\u0301"));

    const std::string prefix = "Could not connect to local Ollama: ";
    ollama.setModels({});
    EXPECT_EQ(failure([&] { discovery.fetchModels(); }),
              "Ollama is running, but no local models were found.");
    // A queued reply is served in place of the model list. An entry without a name makes the whole
    // payload invalid, unlike the empty name above, which is merely skipped.
    ollama.enqueue(Reply::json(200, R"({"other":[]})"));
    EXPECT_EQ(failure([&] { discovery.fetchModels(); }), prefix + "Invalid response payload.");
    ollama.enqueue(Reply::json(200, R"({"models":[{"size":1}]})"));
    EXPECT_EQ(failure([&] { discovery.fetchModels(); }), prefix + "Invalid response payload.");
    ollama.enqueue(Reply::text(404, "404 page not found"));
    EXPECT_EQ(failure([&] { discovery.fetchModels(); }), prefix + "HTTP 404.");

    // The inner double is destroyed at the end of its block, so the address kept here no longer
    // has a listener. Only the prefix is compared, because the rest is the transport's own
    // wording.
    std::string closed;
    {
        test::OllamaServerDouble gone;
        closed = gone.baseURL();
    }
    const OllamaModelDiscoveryService nowhere(std::make_shared<CurlHTTPTransport>(), closed);
    EXPECT_THAT(failure([&] { nowhere.fetchModels(); }), ::testing::StartsWith(prefix));
    EXPECT_THAT(failure([&] { nowhere.fetchContextInfo("m"); }), ::testing::StartsWith(prefix));
}

// The three numbers are the running length, the model's own limit and num_ctx from its parameters.
// The bare context_length is not used although it is the largest. Among the parameters, "4096
// extra" has a second word and NUM_CTX the wrong case, so 16384 is the first valid line and the
// later 2 is ignored.
TEST_F(OllamaModelDiscoveryTest, ContextInfoComesFromTheRunningListAndTheModelDescription) {
    ollama.setModels(
        {{.name = "llama3.1:8b",
          .runningContextLength = 8192,
          .modelInfo = {{"llama.context_length", 131072},
                        {"clip.context_length", 2048},
                        {"context_length", 999999}},
          .parameters = "stop \"<|eot|>\"\nnum_ctx 4096 extra\nNUM_CTX 1\nnum_ctx\t16384\nnum_ctx 2"},
         {.name = "qwen", .modelInfo = {{"qwen.context_length", "32768"}}}});
    EXPECT_EQ(discovery.fetchContextInfo("  llama3.1:8b "), (Info{8192, 131072, 16384}));
    // The length is a JSON string here and is not converted to a number.
    EXPECT_EQ(discovery.fetchContextInfo("qwen"), (Info{std::nullopt, std::nullopt, std::nullopt}));
    // The two requests run at once, so they may arrive in either order.
    std::vector<std::string> showBodies;
    // Only the order within one call is open. The two calls follow each other, so the show bodies
    // have a fixed order, and the first proves that the padded name was trimmed before sending.
    for (const auto& request : ollama.requests()) {
        if (request.path != "/api/show") continue;
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        showBodies.push_back(request.body);
    }
    EXPECT_THAT(showBodies, ::testing::ElementsAre(R"({"model":"llama3.1:8b"})", R"({"model":"qwen"})"));
}

// A name without a tag matches the same name with one, in both directions: a running
// "llama3:latest" answers for "llama3", and "llama3" for "llama3:8b". If model is not a string,
// name is used. "llama" does not answer for "m", so the search goes on to the second entry and
// finds 7.
TEST_F(OllamaModelDiscoveryTest, RunningEntriesMatchByNameOrTag) {
    struct Case {
        nlohmann::json entries;
        std::string requested;
        std::optional<std::int64_t> expected;
    };
    // In an nlohmann initializer a list of pairs that start with a string becomes an object, so
    // the extra braces around it make the array of entries. The empty case needs json::array(),
    // since {} would be null.
    const std::vector<Case> cases = {
        {{{{"model", "llama3:latest"}, {"context_length", 4096}}}, "llama3", 4096},
        {{{{"name", "llama3"}, {"context_length", 2048}}}, "llama3:8b", 2048},
        {{{{"model", 5}, {"name", "llama3"}, {"context_length", 1024}}}, "llama3", 1024},
        {{{{"model", "llama3"}, {"context_length", "4096"}}}, "llama3", std::nullopt},
        {{{{"model", "llama"}, {"context_length", 1}}, {{"model", "m"}, {"context_length", 7}}}, "m", 7},
        {nlohmann::json::array(), "m", std::nullopt},
    };
    for (const auto& c : cases) {
        // The model has to be known to the double so that the show request succeeds and the ps
        // reply alone decides the result.
        ollama.setModels({{.name = c.requested}});
        ollama.setReply("/api/ps", Reply::json(200, nlohmann::json{{"models", c.entries}}.dump()));
        EXPECT_EQ(discovery.fetchContextInfo(c.requested).runningContextLength, c.expected) << c.requested;
    }

    // A failing ps request is the result even when show would answer.
    ollama.setReply("/api/ps", Reply::json(200, R"({"running":[]})"));
    EXPECT_EQ(failure([&] { discovery.fetchContextInfo("m"); }),
              "Could not connect to local Ollama: Invalid ps response payload.");
    // An empty list is a valid ps answer, so now the fault in the show reply gets through.
    ollama.setReply("/api/ps", Reply::json(200, R"({"models":[]})"));
    ollama.setReply("/api/show", Reply::json(200, "[]"));
    EXPECT_EQ(failure([&] { discovery.fetchContextInfo("m"); }),
              "Could not connect to local Ollama: Invalid show response payload.");
}

// A line counts when it is num_ctx, blanks and one whole number. A bad line is skipped and not
// fatal: 4096.5 is passed over and +2048 on the next line is taken. -1 is returned as it stands,
// without a range check, while a number too large for 64 bits gives nothing. U+2028 ends a line
// just as \n does.
TEST(OllamaModelfile, ContextLengthLinesTable) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> cases = {
        {std::nullopt, std::nullopt},
        {"num_ctx    4096", 4096},
        {"num_ctx\t8192", 8192},
        {"num_ctx 4096 tokens", std::nullopt},
        {"NUM_CTX 4096", std::nullopt},
        {"num_ctx 4096.5", std::nullopt},
        {"num_ctx 4096.5\r\nnum_ctx +2048", 2048},
        {"num_ctx -1", -1},
        {"num_ctx 99999999999999999999", std::nullopt},
        {"temperature 0.7\u2028num_ctx 512", 512},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(OllamaModelDiscoveryService::parseModelfileContextLength(text), expected)
            << text.value_or("<none>");
}

// The pane shows the reason in the interface language; the log keeps the library's English.
TEST_F(OllamaModelDiscoveryTest, AFailureReadsInTheInterfaceLanguageForThePane) {
    std::string closed;
    {
        test::OllamaServerDouble gone;
        closed = gone.baseURL();
    }
    const OllamaModelDiscoveryService nowhere(std::make_shared<CurlHTTPTransport>(), closed);
    // Stays in force to the end of the test, so the empty-list message further down is read in
    // Russian as well.
    test::ScopedEnvironment environment{{{"LANGUAGE", "ru"}}};
    // Hands the caught error out of the lambda so that both of its texts can be compared. If
    // nothing is thrown, the logic_error ends the test.
    const auto refused = [&]() -> OllamaModelDiscoveryError {
        try {
            nowhere.fetchModels();
        } catch (const OllamaModelDiscoveryError& error) {
            return error;
        }
        throw std::logic_error("no error");
    }();
    EXPECT_EQ(refused.localizedDescription(),
              "Не удалось подключиться к локальной Ollama: Не удалось подключиться к серверу.");
    EXPECT_THAT(refused.what(), ::testing::StartsWith("Could not connect to local Ollama: "));

    ollama.setModels({});
    try {
        discovery.fetchModels();
        // Without this, a call that succeeds would skip the handler and let the test pass
        // unchecked.
        ADD_FAILURE() << "no error";
    } catch (const OllamaModelDiscoveryError& error) {
        EXPECT_EQ(error.localizedDescription(), "Ollama запущена, но локальных моделей не найдено.");
    }
}

}  // namespace
}  // namespace corvane
