#include "core/settings/ClearTextSecrets.hpp"

#include <gtest/gtest.h>

#include "core/keychain/InMemorySecretStore.hpp"
#include "core/keychain/KeychainStoreError.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {
namespace {

AppSettings settingsWithClearTextSecrets() {
    AppSettings settings;
    auto calDAV = settings.automation.calDAVSettings();
    calDAV.enabled = true;
    calDAV.config = {"https://dav.example", "alice", "caldav-pw"};
    settings.automation.setCalDAVSettings(calDAV);
    auto localAPI = settings.automation.localHTTPAPISettings();
    localAPI.apiKey = "local-key";
    localAPI.apiKeyKeychainRef = "existing-ref";
    settings.automation.setLocalHTTPAPISettings(localAPI);
    auto openAI = SummaryProviderConfiguration::openAI();
    openAI.setOpenAIAPIKey("openai-key");
    auto ollama = SummaryProviderConfiguration::ollama();
    settings.summary.providers = {openAI, ollama};
    // A second CalDAV entry with its own password.
    settings.automation.sources.push_back(AutomationSourceConfiguration::calDAV(CalDAVAutomationSettings{
        .enabled = false, .name = "", .config = {"", "", "second-pw"}, .passwordKeychainRef = {}}));
    return settings;
}

TEST(ClearTextSecrets, MovesEachSecretUnderItsReferenceAndBlanksIt) {
    auto settings = settingsWithClearTextSecrets();
    const auto ollamaBefore = settings.summary.providers[1];
    InMemorySecretStore store;
    ASSERT_TRUE(migrateClearTextSecrets(settings, store));

    const auto calDAV = settings.automation.calDAVSettings();
    ASSERT_TRUE(calDAV.passwordKeychainRef);
    EXPECT_EQ(calDAV.passwordKeychainRef->size(), 36u);
    EXPECT_EQ(store.load(*calDAV.passwordKeychainRef), "caldav-pw");
    EXPECT_EQ(calDAV.config.password, "");
    EXPECT_EQ(calDAV.config.username, "alice");
    EXPECT_TRUE(calDAV.enabled);

    const auto localAPI = settings.automation.localHTTPAPISettings();
    EXPECT_EQ(localAPI.apiKeyKeychainRef, "existing-ref");
    EXPECT_EQ(store.load("existing-ref"), "local-key");
    EXPECT_EQ(localAPI.apiKey, "");

    const auto& openAI = settings.summary.providers[0];
    ASSERT_TRUE(openAI.openAIAPIKeyKeychainRef());
    EXPECT_EQ(store.load(*openAI.openAIAPIKeyKeychainRef()), "openai-key");
    EXPECT_EQ(openAI.openAIAPIKey(), "");
    EXPECT_EQ(settings.summary.providers[1], ollamaBefore);

    const auto second = settings.automation.sources.back().calDAVSettings();
    ASSERT_TRUE(second.passwordKeychainRef);
    EXPECT_NE(second.passwordKeychainRef, calDAV.passwordKeychainRef);
    EXPECT_EQ(store.load(*second.passwordKeychainRef), "second-pw");
    EXPECT_EQ(store.contents().size(), 4u);

    // Nothing left to move: no change, nothing saved again.
    const auto migrated = settings;
    EXPECT_FALSE(migrateClearTextSecrets(settings, store));
    EXPECT_EQ(settings, migrated);
}

TEST(ClearTextSecrets, AFailingStoreKeepsTheClearTextSoNothingIsLost) {
    auto settings = settingsWithClearTextSecrets();
    InMemorySecretStore store;
    store.failSavesWith(-25308);
    EXPECT_THROW(migrateClearTextSecrets(settings, store), KeychainStoreError);
    EXPECT_EQ(settings.automation.calDAVSettings().config.password, "caldav-pw");
    EXPECT_FALSE(settings.automation.calDAVSettings().passwordKeychainRef);
}

TEST(ClearTextSecrets, FileFormBlanksSecretsAndKeepsReferencesAndKeys) {
    auto settings = settingsWithClearTextSecrets();
    auto withRef = settings.summary.providers[0];
    withRef.setOpenAIAPIKeyKeychainRef("ref-1");
    settings.summary.providers[0] = withRef;
    const auto stripped = withoutClearTextSecrets(settings);
    EXPECT_EQ(stripped.automation.calDAVSettings().config.password, "");
    EXPECT_EQ(stripped.automation.calDAVSettings().config.url, "https://dav.example");
    EXPECT_EQ(stripped.automation.localHTTPAPISettings().apiKeyKeychainRef, "existing-ref");
    EXPECT_EQ(stripped.summary.providers[0].openAIAPIKeyKeychainRef(), "ref-1");
    EXPECT_EQ(stripped.summary.providers[0].payload.count("apiKey"), 1u);
    EXPECT_EQ(stripped.summary.providers[0].openAIAPIKey(), "");
    EXPECT_EQ(stripped.automation.sources.back().calDAVSettings().config.password, "");
}

TEST(RemoveSecretReferences, LeavesNoSecretOrReferenceBehind) {
    auto settings = settingsWithClearTextSecrets();
    InMemorySecretStore store;
    migrateClearTextSecrets(settings, store);
    settings.summary.providers[0].setOpenAIAPIKey("typed-again");
    settings.summary.providers.push_back(SummaryProviderConfiguration::cli());
    const auto ollama = settings.summary.providers[1];
    const auto cli = settings.summary.providers[2];
    const auto transcription = settings.transcription;
    const auto rules = settings.automation.rules;

    settings.removeSecretReferences();
    for (const auto& entry : settings.automation.sources) {
        if (entry.source == AutomationSourceID::calDAV) {
            EXPECT_EQ(entry.calDAVSettings().config.password, "");
            EXPECT_FALSE(entry.calDAVSettings().passwordKeychainRef);
        } else if (entry.source == AutomationSourceID::localHTTPAPI) {
            EXPECT_EQ(entry.localHTTPAPISettings().apiKey, "");
            EXPECT_FALSE(entry.localHTTPAPISettings().apiKeyKeychainRef);
        }
    }
    EXPECT_EQ(settings.summary.providers[0].openAIAPIKey(), "");
    EXPECT_FALSE(settings.summary.providers[0].openAIAPIKeyKeychainRef());
    EXPECT_EQ(settings.summary.providers[1], ollama);
    EXPECT_EQ(settings.summary.providers[2], cli);
    EXPECT_EQ(settings.transcription, transcription);
    EXPECT_EQ(settings.automation.rules, rules);
    EXPECT_EQ(settings.automation.calDAVSettings().config.username, "alice");
}

TEST(RemoveSecretReferences, AppendsMissingEntriesAndWorksOnEmptyLists) {
    AppSettings settings;
    settings.automation.sources.clear();
    settings.removeSecretReferences();
    ASSERT_EQ(settings.automation.sources.size(), 3u);
    EXPECT_EQ(settings.automation.sources[0].source, AutomationSourceID::calDAV);
    EXPECT_EQ(settings.automation.sources[1].source, AutomationSourceID::localHTTPAPI);
    EXPECT_EQ(settings.automation.sources[2].source, AutomationSourceID::windowObserver);
    EXPECT_TRUE(settings.summary.providers.empty());
}

}  // namespace
}  // namespace corvane
