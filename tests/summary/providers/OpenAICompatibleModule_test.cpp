/*
 * Tests the OpenAI-compatible module and the runner behind it, with a fake transport and a secret
 * store in memory, so nothing leaves the process. The module test pins the identity, the defaults,
 * the reported metadata and the repair of a payload that can't be decoded. The runner test sends
 * one summary per address and looks at what was logged, because a key sent over plain HTTP to
 * another machine calls for a warning that must not contain the key.
 */
#include "summary/providers/OpenAICompatibleModule.hpp"

#include <gtest/gtest.h>

#include "core/keychain/InMemorySecretStore.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "summary/providers/OpenAICompatibleRunner.hpp"
#include "support/FakeHTTPTransport.hpp"
#include "support/FakeTime.hpp"

namespace corvane {
namespace {

using Level = LoggingService::LogLevel;

TEST(OpenAICompatibleModule, IdentityDefaultsAndMetadata) {
    const OpenAICompatibleModule module;
    EXPECT_EQ(module.id(), SummaryProvider::openAICompatible);
    EXPECT_EQ(module.title(), "OpenAI-compatible");
    EXPECT_EQ(module.systemImage(), "network");
    EXPECT_TRUE(module.allowsMultipleConfigurations());
    EXPECT_EQ(module.defaultConfiguration().payload, openAIProviderConfiguration().payload);

    auto configuration = openAIProviderConfiguration();
    setOpenAIModel(configuration, "gpt-4o");
    setOpenAIAPIURL(configuration, "https://api.example.com/v1/chat/completions");
    AppSettings settings = AppSettings::defaultSettings();
    // Zero is below what a request can use, so metadata must report 1 for both.
    settings.summary.timeoutSec = 0;
    settings.summary.retryCount = 0;
    EXPECT_EQ(module.metadata(configuration, settings),
              (SummaryProviderMetadata{.type = SummaryProvider::openAICompatible,
                                       .title = "OpenAI-compatible",
                                       .model = "gpt-4o",
                                       .apiURL = "https://api.example.com/v1/chat/completions",
                                       .timeoutSec = 1,
                                       .retryCount = 1}));
    EXPECT_FALSE(
        module.runtimeLogMessage(configuration, std::filesystem::path("/m"), std::filesystem::path("/m/t")));

    // A payload without "apiKey" does not decode, so normalizing gives the default payload.
    SummaryProviderConfiguration broken{.provider = SummaryProvider::localOllama};
    broken.payload["model"] = ConfigurationPayloadValue("x");
    // The entry names the wrong provider as well; the result must carry the module's own, and the
    // given model "x" is lost because the payload is replaced as a whole.
    const auto normalized = module.normalize(broken);
    EXPECT_EQ(normalized.provider, SummaryProvider::openAICompatible);
    EXPECT_EQ(normalized.payload, openAIProviderConfiguration().payload);
}

TEST(OpenAICompatibleRunner, KeyToAnotherHostOverPlainHTTPIsWarnedAboutButNeverLogged) {
    auto transport = std::make_shared<test::FakeHTTPTransport>();
    auto store = std::make_shared<InMemorySecretStore>();
    store->save("ref", "sk-secret");
    std::vector<std::pair<std::string, Level>> log;
    // The message is a view, so it is copied into a string for the checks made after the call. The
    // lambda refers to log, which must therefore outlive the runner.
    const auto logger = [&](std::string_view message, Level level) { log.emplace_back(message, level); };
    OpenAICompatibleRunner runner(store, HTTPJSONClient(transport, std::make_shared<test::FakeSleeper>()),
                                  logger);

    SummaryProviderInput input{.transcript = "t", .settings = AppSettings::defaultSettings()};
    input.configuration = openAIProviderConfiguration();
    setOpenAIAPIKeyKeychainRef(input.configuration, "ref");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://summaries.example.com/v1/chat?x=1", true},
        {"HTTP://Summaries.Example.com/v1", true},
        {"https://summaries.example.com/v1", false},
        {"http://127.0.0.1:8080/v1", false},
        {"http://localhost/v1", false},
        {"http://[::1]:8080/v1", false},
    };
    for (const auto& [url, warned] : cases) {
        // Clearing the log ties the count below to one address, and each call to summarize uses up
        // one queued reply.
        log.clear();
        transport->enqueue(200, R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})");
        setOpenAIAPIURL(input.configuration, url);
        // The warning doesn't hold the request back: the summary arrives for each address.
        EXPECT_EQ(runner.summarize(input), "ok");
        EXPECT_EQ(log.size(), warned ? 1u : 0u) << url;
        if (warned) {
            EXPECT_EQ(log[0].second, Level::warn);
            EXPECT_NE(log[0].first.find("unencrypted"), std::string::npos);
            EXPECT_EQ(log[0].first.find("sk-secret"), std::string::npos);
            // The query stays out of the log too. Only the first address has one, so that row is
            // the one that tests this.
            EXPECT_EQ(log[0].first.find("x=1"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace corvane
