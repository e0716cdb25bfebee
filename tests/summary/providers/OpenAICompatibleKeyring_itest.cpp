// The OpenAI-compatible provider with its key in a real Secret Service (gnome-keyring on a
// private session bus): the summary and the check of a saved entry both use the stored key.
#include <gtest/gtest.h>

#include "core/common/SecureRandom.hpp"
#include "core/keychain/LibsecretSecretStore.hpp"
#include "core/networking/CurlHTTPTransport.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryProviderDiagnosticsService.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "summary/providers/OpenAICompatibleModule.hpp"
#include "support/FakeTime.hpp"
#include "support/KeyringTestSuite.hpp"
#include "support/OpenAICompatibleServerDouble.hpp"

namespace corvane {
namespace {

// Adds nothing to the keyring set-up; it only gives these tests a suite name of their own.
class OpenAICompatibleKeyringTest : public test::KeyringTestSuite {};

TEST_F(OpenAICompatibleKeyringTest, SummaryAndCheckUseTheKeyFromTheSecretService) {
    // A fresh key for each run means that a matching header can't come from an entry an earlier
    // run left behind.
    const std::string key = "sk-keyring-" + makeLowercaseUUID();
    test::OpenAICompatibleServerDouble service(key);
    auto store = std::make_shared<LibsecretSecretStore>();
    store->save("summary-provider-k1-api-key", key);

    auto configuration = openAIProviderConfiguration();
    configuration.id = "k1";
    setOpenAIAPIURL(configuration, service.url());
    setOpenAIModel(configuration, "gpt-4o-mini");
    // The configuration carries only the name of the entry, never the key, so this text must equal
    // the one given to save above.
    setOpenAIAPIKeyKeychainRef(configuration, "summary-provider-k1-api-key");
    AppSettings settings = AppSettings::defaultSettings();
    settings.summary.providers = {configuration};

    const SummaryProviderRegistry registry({std::make_shared<OpenAICompatibleModule>()});
    const SummarizationService summarization(registry, store, std::make_shared<CurlHTTPTransport>(),
                                             std::make_shared<test::FakeSleeper>());
    EXPECT_EQ(summarization.summarize("t", settings, std::nullopt, std::nullopt), "Summary of the meeting.");
    EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer " + key);

    // The empty typed key in the call below makes the check look the key up in the store, as a
    // saved entry needs.
    const SummaryProviderDiagnosticsService diagnostics(registry, std::make_shared<CurlHTTPTransport>(), {},
                                                        store);
    EXPECT_EQ(diagnostics.diagnose(configuration, settings, "").status,
              SummaryProviderDiagnosticResult::Status::success);
    // One request for the summary and one for the check: neither was repeated, and the check did
    // reach the server.
    EXPECT_EQ(service.requestCount(), 2u);
    // A failed EXPECT doesn't end the test, so the entry is removed after one as well.
    store->remove("summary-provider-k1-api-key");
}

}  // namespace
}  // namespace corvane
