// Settings export and import and the local API key: what the file holds, what the user is
// asked before an import, where imported secrets land, and the key replacement.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/settings/AppSettingsConfigFile.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using test::waitUntil;

class ScriptedFileChooser final : public SettingsFileChooser {
  public:
    std::optional<std::filesystem::path> chooseExportFile() override { return file; }
    std::optional<std::filesystem::path> chooseImportFile() override { return file; }
    std::optional<std::filesystem::path> file;
};

class ScriptedConfirmation final : public SettingsImportConfirmation {
  public:
    bool confirmImport(const SettingsImportReview& review) override {
        reviews.push_back(review);
        return answer;
    }
    bool answer = false;
    std::vector<SettingsImportReview> reviews;
};

struct TransferRig {
    test::DashboardRig rig;
    std::shared_ptr<ScriptedFileChooser> chooser = std::make_shared<ScriptedFileChooser>();
    std::shared_ptr<ScriptedConfirmation> confirmation = std::make_shared<ScriptedConfirmation>();
    std::unique_ptr<DashboardViewModel> model;

    explicit TransferRig(const AppSettings& stored = AppSettings::defaultSettings()) {
        rig.settings->save(stored);
        auto d = rig.dependencies();
        d.settingsFileChooser = chooser;
        d.settingsImportConfirmation = confirmation;
        model = std::make_unique<DashboardViewModel>(d);
        auto loaded = model->refresh();
        EXPECT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
    }
    std::filesystem::path file() const { return rig.folder.path() / "corvane-config.json"; }
    void writeFile(const AppSettings& settings) {
        writeFileAtomically(file(), nlohmann::json(AppSettingsConfigFile(settings)).dump(2));
        chooser->file = file();
    }
    void waitForTransferMessage() {
        ASSERT_TRUE(waitUntil([&] { return model->configTransferMessage().has_value(); }));
    }
    void import() {
        model->importSettingsConfig();
        ASSERT_TRUE(waitUntil([&] { return !model->isImportingSettings(); }));
    }
    AppSettings stored() { return rig.settings->load(*rig.logger); }
};

// Settings with every kind of secret filled and referenced.
AppSettings settingsWithEverySecret() {
    AppSettings settings = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.url = "https://cal.example.org/dav/";
    calDAV.config.username = "ann";
    calDAV.config.password = "  caldav secret \n";
    calDAV.passwordKeychainRef = "old-caldav-ref";
    setCalDAVSettings(settings.automation, calDAV);
    auto api = localHTTPAPISettings(settings.automation);
    api.apiKey = "api secret";
    api.apiKeyKeychainRef = "old-api-ref";
    setLocalHTTPAPISettings(settings.automation, api);
    auto openAI = openAIProviderConfiguration();
    openAI.id = "remote";
    setOpenAIAPIURL(openAI, "https://llm.example.org/v1/chat/completions");
    setOpenAIAPIKey(openAI, " sk-provider-secret ");
    setOpenAIAPIKeyKeychainRef(openAI, "old-provider-ref");
    auto cli = cliProviderConfiguration("codex", "my-assistant --fast");
    cli.id = "assistant";
    settings.summary.providers = {openAI, cli};
    return settings;
}

TEST(DashboardConfigExport, WritesTheStoredSettingsWithoutSecretsOrReferences) {
    TransferRig t(settingsWithEverySecret());
    t.rig.keychain->save("old-caldav-ref", "kept");
    SettingsWorkingCopy edited = t.model->settingsCopy();
    edited.summarySpeakerContext = "unsaved edit";
    t.model->setSettingsCopy(edited);
    t.chooser->file = t.file();
    t.model->exportSettingsConfig();
    t.waitForTransferMessage();

    EXPECT_EQ(t.model->configTransferMessage(), "Config exported with empty password/API key fields.");
    const std::string text = readFileIfExists(t.file()).value_or("");
    for (const char* secret : {"caldav secret", "api secret", "sk-provider-secret", "old-caldav-ref",
                               "old-api-ref", "old-provider-ref", "unsaved edit"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    const auto document = nlohmann::json::parse(text);
    std::vector<std::string> members;
    for (const auto& [key, value] : document.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"application", "automation", "recording", "summary",
                                                 "transcription"}));
    EXPECT_TRUE(t.model->hasUnsavedSettings()) << "the export does not save the working copy";
}

TEST(DashboardConfigExport, ACancelledPanelOrAFailedWriteChangesNothingElse) {
    TransferRig t;
    t.model->exportSettingsConfig();
    test::settle(50);
    EXPECT_FALSE(t.model->configTransferMessage());
    t.chooser->file = t.rig.folder.path() / "missing" / "corvane-config.json";
    t.model->exportSettingsConfig();
    t.waitForTransferMessage();
    EXPECT_TRUE(t.model->configTransferMessage()->starts_with("Failed to export config: "));
    EXPECT_TRUE(t.model->configTransferMessageIsError());
}

TEST(DashboardConfigImport, ShowsCommandsRemoteAddressesAndSecretsBeforeApplyingAnything) {
    TransferRig t;
    t.writeFile(settingsWithEverySecret());
    const AppSettings before = t.stored();

    t.confirmation->answer = false;
    t.import();
    ASSERT_EQ(t.confirmation->reviews.size(), 1u);
    const SettingsImportReview& review = t.confirmation->reviews.front();
    EXPECT_EQ(review.commands, std::vector<std::string>{"my-assistant --fast"});
    EXPECT_EQ(review.remoteAddresses, (std::vector<std::string>{"https://llm.example.org/v1/chat/completions",
                                                                "https://cal.example.org/dav/"}));
    EXPECT_EQ(review.secrets, (std::vector<std::string>{"CalDAV password", "Local API key",
                                                        "API key of summary provider remote"}));
    EXPECT_EQ(t.stored(), before) << "declined: nothing stored";
    EXPECT_TRUE(t.rig.keychain->contents().empty()) << "declined: no secret written";
    EXPECT_FALSE(t.model->configTransferMessage());

    t.confirmation->answer = true;
    t.import();
    EXPECT_EQ(t.model->configTransferMessage(), "Config loaded. Filled secrets were saved to the keyring.");
    const AppSettings stored = t.stored();
    EXPECT_EQ(t.rig.keychain->contents(), (std::map<std::string, std::string>{
                                              {"caldav-password", "caldav secret"},
                                              {"local-api-key", "api secret"},
                                              {"summary-provider-remote-api-key", "sk-provider-secret"}}));
    const auto calDAV = calDAVSettings(stored.automation);
    EXPECT_EQ(calDAV.passwordKeychainRef, "caldav-password");
    EXPECT_EQ(calDAV.config.password, "") << "the password itself is not kept in the settings";
    EXPECT_EQ(localHTTPAPISettings(stored.automation).apiKeyKeychainRef, "local-api-key");
    ASSERT_EQ(stored.summary.providers.size(), 2u);
    EXPECT_EQ(openAIAPIKeyKeychainRef(stored.summary.providers[0]), "summary-provider-remote-api-key");
    EXPECT_FALSE(stored.summary.providers[1].enabled) << "an imported command arrives switched off";
    EXPECT_EQ(t.model->settingsCopy().caldavPassword, SettingsWorkingCopy::storedPasswordMask);
    EXPECT_EQ(t.model->settingsCopy().localApiKey, "api secret");
    EXPECT_FALSE(t.model->hasUnsavedSettings());
}

TEST(DashboardConfigImport, AFileOnlyOfThisComputerImportsWithoutAQuestionAndClearsOldReferences) {
    AppSettings stored = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(stored.automation);
    calDAV.passwordKeychainRef = "old-caldav-ref";
    setCalDAVSettings(stored.automation, calDAV);
    TransferRig t(stored);
    AppSettings file = AppSettings::defaultSettings();
    file.summary.providers = {ollamaProviderConfiguration()};
    file.summary.speakerContext = "from the file";
    t.writeFile(file);
    t.import();
    EXPECT_TRUE(t.confirmation->reviews.empty());
    EXPECT_EQ(t.stored().summary.speakerContext, "from the file");
    EXPECT_FALSE(calDAVSettings(t.stored().automation).passwordKeychainRef);
    EXPECT_EQ(t.model->settingsCopy().summarySpeakerContext, "from the file");
}

TEST(DashboardConfigImport, RefusesAFileThatLacksAGroupAndChangesNothing) {
    TransferRig t;
    nlohmann::json document = AppSettingsConfigFile(settingsWithEverySecret());
    document.erase("transcription");
    writeFileAtomically(t.file(), document.dump());
    t.chooser->file = t.file();
    const AppSettings before = t.stored();
    t.import();
    ASSERT_TRUE(t.model->configTransferMessage());
    EXPECT_TRUE(t.model->configTransferMessage()->starts_with("Failed to load config: "));
    EXPECT_TRUE(t.model->configTransferMessageIsError());
    EXPECT_TRUE(t.confirmation->reviews.empty());
    EXPECT_EQ(t.stored(), before);
    EXPECT_TRUE(t.rig.keychain->contents().empty());
}

TEST(DashboardConfigImport, KeepsEditsTypedWhileItRuns) {
    TransferRig t;
    AppSettings file = AppSettings::defaultSettings();
    file.summary.speakerContext = "from the file";
    file.application.disableSummaryFooter = true;
    t.writeFile(file);
    const int arrivals = t.rig.settings->gate.arrivals();
    t.rig.settings->gate.close();
    t.model->importSettingsConfig();
    // Held while it reads the stored settings back, after storing the file's.
    ASSERT_TRUE(waitUntil([&] { return t.rig.settings->gate.arrivals() > arrivals; }));
    SettingsWorkingCopy edited = t.model->settingsCopy();
    edited.summarySpeakerContext = "typed meanwhile";
    t.model->setSettingsCopy(edited);
    t.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !t.model->isImportingSettings(); }));
    EXPECT_EQ(t.model->settingsCopy().summarySpeakerContext, "typed meanwhile");
    EXPECT_TRUE(t.model->settingsCopy().disableSummaryFooter) << "the rest comes from the file";
    EXPECT_TRUE(t.model->hasUnsavedSettings());
}

TEST(DashboardLocalAPIKey, GeneratesSixtyFourLowerCaseHexDigits) {
    const std::string first = DashboardViewModel::generateAPIKey();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(DashboardViewModel::generateAPIKey(), first);
}

TEST(DashboardLocalAPIKey, ReplacementStoresANewReferenceOrPutsTheOldKeyBackOnFailure) {
    TransferRig t;
    t.model->regenerateLocalApiKey();
    ASSERT_TRUE(waitUntil([&] { return !t.model->isRegeneratingLocalApiKey(); }));
    EXPECT_EQ(t.model->saveMessage(), "API key updated.");
    const auto reference = localHTTPAPISettings(t.stored().automation).apiKeyKeychainRef;
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->size(), 36u);
    EXPECT_EQ(*reference, [&] {
        std::string lower = *reference;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }());
    const std::string key = t.model->settingsCopy().localApiKey;
    EXPECT_EQ(t.rig.keychain->load(*reference), key);
    EXPECT_TRUE(t.model->hasUnsavedSettings()) << "shown as changed until saved";

    t.rig.settings->failSaves = true;
    t.model->regenerateLocalApiKey();
    ASSERT_TRUE(waitUntil([&] { return !t.model->isRegeneratingLocalApiKey(); }));
    EXPECT_EQ(t.model->saveMessage(), "The settings folder is read-only.");
    EXPECT_TRUE(t.model->saveMessageIsError());
    EXPECT_EQ(t.rig.keychain->load(*reference), key) << "the key in force is still the one shown";
    EXPECT_EQ(t.model->settingsCopy().localApiKey, key);
}

TEST(DashboardConfigImport, AFailedSaveTakesTheImportedSecretsBack) {
    TransferRig t;
    t.rig.keychain->save("caldav-password", "earlier import");
    t.writeFile(settingsWithEverySecret());
    t.confirmation->answer = true;
    t.rig.settings->failSaves = true;
    t.import();
    EXPECT_EQ(t.model->configTransferMessage(), "Failed to load config: The settings folder is read-only.");
    EXPECT_EQ(t.rig.keychain->contents(),
              (std::map<std::string, std::string>{{"caldav-password", "earlier import"}}));
}

}  // namespace
}  // namespace corvane
