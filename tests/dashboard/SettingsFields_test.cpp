// The table of editable settings: every field reads back what it writes, the secrets go through
// the journal and come back from the secret store (the CalDAV password as the mask), and a field
// is found by its member.
#include "dashboard/SettingsFields.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/keychain/SecretWriteJournal.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {
namespace {

TEST(SettingsFields, EveryFieldReadsBackWhatItWritesAndSecretsGoToTheSecretStore) {
    const SummaryProviderRegistry& registry = SummaryProviderRegistry::defaultRegistry();
    InMemorySecretStore keychain;
    const AppSettings defaults = AppSettings::defaultSettings();
    const SettingsWorkingCopy loaded = SettingsFields::load(defaults, {keychain, registry});
    const SettingsWorkingCopy changed = test::everySettingChanged(loaded);

    AppSettings stored = defaults;
    SecretWriteJournal journal(keychain);
    SettingsFields::store(stored, changed, {journal, registry});
    journal.commit();
    const SettingsWorkingCopy reread = SettingsFields::load(stored, {keychain, registry});

    // Read back as typed, except that the entry now names its key's reference and the password
    // shows as the mask.
    SettingsWorkingCopy expected = changed;
    auto& entry = expected.summaryProviderEntries.front();
    setOpenAIAPIKeyKeychainRef(entry, "summary-provider-" + entry.id + "-api-key");
    expected.caldavPassword = SettingsWorkingCopy::storedPasswordMask;
    std::set<std::string> names;
    for (std::size_t field = 0; field < SettingsFields::count; ++field) {
        const std::string name = SettingsFields::name(field);
        EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
        EXPECT_FALSE(SettingsFields::equals(field, loaded, changed)) << name << ": the fixture changes it";
        EXPECT_TRUE(SettingsFields::equals(field, reread, expected)) << name << " reads back another value";
    }
    const std::set<std::string> secrets{"summaryProviderAPIKeys", "localApiKey", "caldavPassword"};
    for (std::size_t field = 0; field < SettingsFields::count; ++field)
        EXPECT_EQ(SettingsFields::isSecret(field), secrets.contains(SettingsFields::name(field)))
            << SettingsFields::name(field);

    const auto values = keychain.contents();
    std::set<std::string> kept;
    for (const auto& [key, value] : values) kept.insert(value);
    EXPECT_EQ(kept, (std::set<std::string>{"sk-typed-secret", "typed-api-secret", "typed-password-secret"}));
    const std::string file = nlohmann::json(stored).dump();
    for (const char* secret : {"sk-typed-secret", "typed-api-secret", "typed-password-secret"})
        EXPECT_EQ(file.find(secret), std::string::npos) << "a secret in the settings";
}

TEST(SettingsFields, AFieldIsFoundByItsMemberWhereverItStands) {
    const std::size_t autopilot = SettingsFields::index<&SettingsWorkingCopy::calendarAutopilotEnabled>();
    EXPECT_STREQ(SettingsFields::name(autopilot), "calendarAutopilotEnabled");
    EXPECT_STREQ(SettingsFields::name(SettingsFields::index<&SettingsWorkingCopy::summaryEnabled>()),
                 "summaryEnabled");
    EXPECT_STREQ(SettingsFields::label(SettingsFields::index<&SettingsWorkingCopy::caldavURL>()),
                 "CalDAV URL");
}

}  // namespace
}  // namespace corvane
