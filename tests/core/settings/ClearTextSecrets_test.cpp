/*
 * Follows secrets held in clear text in the settings as they move into a secret store. Migration
 * saves a secret under a reference, writes the reference into the entry and blanks the clear text,
 * and it changes nothing when the save fails. The form meant for the settings file blanks the
 * clear text without a store, and removing references wipes both the secret and its reference. All
 * the tests but two start from one shared set of settings, which covers an entry without a
 * reference, one with a reference, a duplicate source and a provider without a secret.
 */
#include "core/settings/ClearTextSecrets.hpp"

#include <gtest/gtest.h>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/keychain/KeychainStoreError.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {
namespace {

// Builds settings with four secrets: two CalDAV passwords, the local API key and the OpenAI key.
// The Ollama entry carries none and serves to show that unrelated entries are left alone.
AppSettings settingsWithClearTextSecrets() {
    AppSettings settings;
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.enabled = true;
    calDAV.config = {"https://dav.example", "alice", "caldav-pw"};
    setCalDAVSettings(settings.automation, calDAV);
    auto localAPI = localHTTPAPISettings(settings.automation);
    localAPI.apiKey = "local-key";
    // This entry has a reference before the migration, so its key must go under that one instead
    // of a new one.
    localAPI.apiKeyKeychainRef = "existing-ref";
    setLocalHTTPAPISettings(settings.automation, localAPI);
    auto openAI = openAIProviderConfiguration();
    setOpenAIAPIKey(openAI, "openai-key");
    auto ollama = ollamaProviderConfiguration();
    settings.summary.providers = {openAI, ollama};
    // A second CalDAV entry with its own password.
    settings.automation.sources.push_back(calDAVSourceConfiguration(CalDAVAutomationSettings{
        .enabled = false, .name = "", .config = {"", "", "second-pw"}, .passwordKeychainRef = {}}));
    return settings;
}

TEST(ClearTextSecrets, MovesEachSecretUnderItsReferenceAndBlanksIt) {
    auto settings = settingsWithClearTextSecrets();
    // Kept to prove that a provider without a secret comes through unchanged.
    const auto ollamaBefore = settings.summary.providers[1];
    InMemorySecretStore store;
    // The result tells whether the settings were changed, and so whether they need to be saved.
    ASSERT_TRUE(migrateClearTextSecrets(settings, store));

    const auto calDAV = calDAVSettings(settings.automation);
    ASSERT_TRUE(calDAV.passwordKeychainRef);
    // A new reference is generated and cannot be known in advance, so its length is checked and
    // the store is asked for the secret under it.
    EXPECT_EQ(calDAV.passwordKeychainRef->size(), 36u);
    EXPECT_EQ(store.load(*calDAV.passwordKeychainRef), "caldav-pw");
    // The secret alone is blanked; the user name and the enabled flag have to survive the
    // rewriting of the entry.
    EXPECT_EQ(calDAV.config.password, "");
    EXPECT_EQ(calDAV.config.username, "alice");
    EXPECT_TRUE(calDAV.enabled);

    const auto localAPI = localHTTPAPISettings(settings.automation);
    EXPECT_EQ(localAPI.apiKeyKeychainRef, "existing-ref");
    EXPECT_EQ(store.load("existing-ref"), "local-key");
    EXPECT_EQ(localAPI.apiKey, "");

    const auto& openAI = settings.summary.providers[0];
    ASSERT_TRUE(openAIAPIKeyKeychainRef(openAI));
    EXPECT_EQ(store.load(*openAIAPIKeyKeychainRef(openAI)), "openai-key");
    EXPECT_EQ(openAIAPIKey(openAI), "");
    EXPECT_EQ(settings.summary.providers[1], ollamaBefore);

    // The call with the whole automation settings reads the first CalDAV entry, so the duplicate
    // at the end is read by passing the entry itself.
    const auto second = calDAVSettings(settings.automation.sources.back());
    ASSERT_TRUE(second.passwordKeychainRef);
    // A reference shared by both entries would let the second password overwrite the first in the
    // store.
    EXPECT_NE(second.passwordKeychainRef, calDAV.passwordKeychainRef);
    EXPECT_EQ(store.load(*second.passwordKeychainRef), "second-pw");
    // Two CalDAV passwords, the local API key and the OpenAI key make four.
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
    // The password stays readable and no reference is set. A reference without a saved secret
    // would point at nothing, and blanking first would have lost the only copy.
    EXPECT_EQ(calDAVSettings(settings.automation).config.password, "caldav-pw");
    EXPECT_FALSE(calDAVSettings(settings.automation).passwordKeychainRef);
}

// A payload its typed settings cannot read (here a model of the wrong type) still has its
// secret moved: the file form blanks it regardless, so skipping it would lose the key.
TEST(ClearTextSecrets, MovesTheSecretOfAPayloadTheTypedSettingsCannotRead) {
    AppSettings settings;
    SummaryProviderConfiguration entry;
    entry.provider = SummaryProvider::openAICompatible;
    entry.payload = {{"apiKey", "odd-key"}, {"model", 5}};
    settings.summary.providers = {entry};
    InMemorySecretStore store;
    ASSERT_TRUE(migrateClearTextSecrets(settings, store));
    const auto& payload = settings.summary.providers[0].payload;
    // The reference is looked up in the raw payload, since the typed settings cannot read this
    // entry.
    ASSERT_TRUE(payload.at("apiKeyKeychainRef").is<std::string>());
    EXPECT_EQ(store.load(payload.at("apiKeyKeychainRef").as<std::string>()), "odd-key");
    EXPECT_EQ(payload.at("apiKey"), ConfigurationPayloadValue(""));
    // The value of the wrong type is carried over as it was; moving the secret must not repair or
    // drop other keys.
    EXPECT_EQ(payload.at("model"), ConfigurationPayloadValue(5));
}

TEST(ClearTextSecrets, FileFormBlanksSecretsAndKeepsReferencesAndKeys) {
    auto settings = settingsWithClearTextSecrets();
    auto withRef = settings.summary.providers[0];
    // No migration has run, so this entry now holds a clear key and a reference at once. The first
    // must be blanked and the second kept.
    setOpenAIAPIKeyKeychainRef(withRef, "ref-1");
    settings.summary.providers[0] = withRef;
    const auto stripped = withoutClearTextSecrets(settings);
    EXPECT_EQ(calDAVSettings(stripped.automation).config.password, "");
    EXPECT_EQ(calDAVSettings(stripped.automation).config.url, "https://dav.example");
    EXPECT_EQ(localHTTPAPISettings(stripped.automation).apiKeyKeychainRef, "existing-ref");
    EXPECT_EQ(openAIAPIKeyKeychainRef(stripped.summary.providers[0]), "ref-1");
    // The key stays in the payload with an empty value, so the shape of the entry does not change.
    EXPECT_EQ(stripped.summary.providers[0].payload.count("apiKey"), 1u);
    EXPECT_EQ(openAIAPIKey(stripped.summary.providers[0]), "");
    EXPECT_EQ(calDAVSettings(stripped.automation.sources.back()).config.password, "");
}

TEST(RemoveSecretReferences, LeavesNoSecretOrReferenceBehind) {
    auto settings = settingsWithClearTextSecrets();
    InMemorySecretStore store;
    migrateClearTextSecrets(settings, store);
    // A key typed after the migration leaves the entry with clear text and a reference together,
    // and both have to go.
    setOpenAIAPIKey(settings.summary.providers[0], "typed-again");
    settings.summary.providers.push_back(cliProviderConfiguration());
    // Copies of the parts that hold no secret, compared whole afterwards.
    const auto ollama = settings.summary.providers[1];
    const auto cli = settings.summary.providers[2];
    const auto transcription = settings.transcription;
    const auto rules = settings.automation.rules;

    settings.removeSecretReferences();
    // The loop goes over the list instead of asking for the first entry of a kind, so the
    // duplicate CalDAV entry is checked too.
    for (const auto& entry : settings.automation.sources) {
        if (entry.source == AutomationSourceID::calDAV) {
            EXPECT_EQ(calDAVSettings(entry).config.password, "");
            EXPECT_FALSE(calDAVSettings(entry).passwordKeychainRef);
        } else if (entry.source == AutomationSourceID::localHTTPAPI) {
            EXPECT_EQ(localHTTPAPISettings(entry).apiKey, "");
            EXPECT_FALSE(localHTTPAPISettings(entry).apiKeyKeychainRef);
        }
    }
    EXPECT_EQ(openAIAPIKey(settings.summary.providers[0]), "");
    EXPECT_FALSE(openAIAPIKeyKeychainRef(settings.summary.providers[0]));
    EXPECT_EQ(settings.summary.providers[1], ollama);
    EXPECT_EQ(settings.summary.providers[2], cli);
    EXPECT_EQ(settings.transcription, transcription);
    EXPECT_EQ(settings.automation.rules, rules);
    EXPECT_EQ(calDAVSettings(settings.automation).config.username, "alice");
}

TEST(RemoveSecretReferences, AppendsMissingEntriesAndWorksOnEmptyLists) {
    AppSettings settings;
    settings.automation.sources.clear();
    settings.removeSecretReferences();
    // The three source kinds come back in their fixed order, while the empty provider list stays
    // empty: no summary provider is made up.
    ASSERT_EQ(settings.automation.sources.size(), 3u);
    EXPECT_EQ(settings.automation.sources[0].source, AutomationSourceID::calDAV);
    EXPECT_EQ(settings.automation.sources[1].source, AutomationSourceID::localHTTPAPI);
    EXPECT_EQ(settings.automation.sources[2].source, AutomationSourceID::windowObserver);
    EXPECT_TRUE(settings.summary.providers.empty());
}

}  // namespace
}  // namespace corvane
