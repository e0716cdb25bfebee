// Settings export and import and the local API key: what the file holds, what the user is
// asked before an import, where imported secrets land, and the key replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/settings/AppSettingsConfigFile.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/settings/ConfigurationPayload.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/ReadFailures.hpp"
#include "support/ScopedEnvironment.hpp"

extern "C" int _nl_msg_cat_cntr;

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
        model = std::make_unique<test::RigViewModel>(rig, d);
        auto loaded = model->refresh();
        EXPECT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
    }
    std::filesystem::path file() const { return rig.folder.path() / "corvane-config.json"; }
    void writeFile(const AppSettings& settings) {
        writeFileAtomically(file(), nlohmann::json(AppSettingsConfigFile(settings)).dump(2));
        chooser->file = file();
    }
    void waitForTransferMessage() {
        ASSERT_TRUE(waitUntil([&] { return test::statusText(*model).has_value(); }));
    }
    void import() {
        model->importSettingsConfig();
        ASSERT_TRUE(waitUntil([&] { return !model->settings().isImportingSettings(); }));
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
    SettingsWorkingCopy edited = t.model->settings().settingsCopy();
    edited.summarySpeakerContext = "unsaved edit";
    t.model->settings().setSettingsCopy(edited);
    t.chooser->file = t.file();
    t.model->exportSettingsConfig();
    t.waitForTransferMessage();

    EXPECT_EQ(test::statusText(*t.model), "Config exported with empty password/API key fields.");
    const std::string text = readFileIfExists(t.file()).value_or("");
    for (const char* secret : {"caldav secret", "api secret", "sk-provider-secret", "old-caldav-ref",
                               "old-api-ref", "old-provider-ref", "unsaved edit"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    const auto document = nlohmann::json::parse(text);
    std::vector<std::string> members;
    for (const auto& [key, value] : document.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"application", "automation", "recording", "summary",
                                                 "transcription"}));
    EXPECT_TRUE(t.model->settings().hasUnsavedSettings()) << "the export does not save the working copy";
}

TEST(DashboardConfigExport, ACancelledPanelOrAFailedWriteChangesNothingElse) {
    TransferRig t;
    t.model->exportSettingsConfig();
    test::settle(50);
    EXPECT_FALSE(test::statusText(*t.model));
    t.chooser->file = t.rig.folder.path() / "missing" / "corvane-config.json";
    t.model->exportSettingsConfig();
    t.waitForTransferMessage();
    EXPECT_TRUE(test::statusText(*t.model)->starts_with("Failed to export config: "));
    EXPECT_TRUE(test::statusIsError(*t.model));
}

// Stored settings that cannot be read are not exported as defaults, and the reason reads as the
// settings pane gives it: in the interface language, without the system's English or the path.
TEST(DashboardConfigExport, UnreadableStoredSettingsAreNamedAsThePaneNamesThem) {
    test::DashboardRig rig;
    auto store = std::make_shared<AppSettingsStore>(rig.folder.path());
    std::filesystem::create_directories(store->settingsFileURL().parent_path());
    test::makeReadsFail(test::ReadFailure::folderInPlace, store->settingsFileURL());
    auto chooser = std::make_shared<ScriptedFileChooser>();
    chooser->file = rig.folder.path() / "corvane-config.json";
    auto d = rig.dependencies();
    d.appSettingsStore = store;
    d.settingsFileChooser = chooser;
    test::RigViewModel model(rig, d);
    const auto exported = [&] {
        const auto before = test::statusText(model);
        model.exportSettingsConfig();
        EXPECT_TRUE(waitUntil([&] { return test::statusText(model) != before; }));
        return test::statusText(model).value_or("");
    };
    ++_nl_msg_cat_cntr;
    EXPECT_EQ(exported(),
              "Failed to export config: Settings could not be read: A folder stands where the file "
              "should be.");
    {
        test::ScopedEnvironment russian;
        russian.set("LANGUAGE", "ru");
        ++_nl_msg_cat_cntr;
        EXPECT_EQ(
            exported(),
            "Не удалось экспортировать настройки: Не удалось прочитать настройки: На месте файла находится "
            "папка.");
    }
    ++_nl_msg_cat_cntr;
    EXPECT_FALSE(std::filesystem::exists(*chooser->file));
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
    EXPECT_FALSE(test::statusText(*t.model));

    t.confirmation->answer = true;
    t.import();
    EXPECT_EQ(test::statusText(*t.model), "Config loaded. Filled secrets were saved to the keyring.");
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
    EXPECT_EQ(t.model->settings().settingsCopy().caldavPassword, SettingsWorkingCopy::storedPasswordMask);
    EXPECT_EQ(t.model->settings().settingsCopy().localApiKey, "api secret");
    EXPECT_FALSE(t.model->settings().hasUnsavedSettings());
}

TEST(DashboardConfigImport, AFileOnlyOfThisComputerImportsWithoutAQuestionAndKeepsStoredReferences) {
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
    EXPECT_EQ(calDAVSettings(t.stored().automation).passwordKeychainRef, "old-caldav-ref")
        << "an empty password in the file keeps the stored one";
    EXPECT_EQ(t.model->settings().settingsCopy().summarySpeakerContext, "from the file");
}

// An export carries no secret: imported into a fresh home, the settings need what only the user
// can give, and both the import's message and the autopilot's schedule say what and where.
TEST(DashboardConfigImport, IntoAFreshHomeItNamesTheSecretsStillToEnterAndWhere) {
    TransferRig t;
    AppSettings file = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(file.automation);
    calDAV.enabled = true;
    calDAV.name = "work";
    calDAV.config.url = "https://cal.example.org/dav/";
    calDAV.config.username = "ann";
    setCalDAVSettings(file.automation, calDAV);
    auto autopilot = calendarAutopilotSettings(file.automation);
    autopilot.enabled = true;
    setCalendarAutopilotSettings(file.automation, autopilot);
    auto remote = openAIProviderConfiguration();
    remote.id = "remote";
    setOpenAIAPIURL(remote, "https://llm.example.org/v1/chat/completions");
    auto local = openAIProviderConfiguration();
    local.id = "local";
    setOpenAIAPIURL(local, "http://127.0.0.1:8080/v1/chat/completions");
    file.summary.providers = {remote, local};
    t.writeFile(file);
    t.confirmation->answer = true;
    t.import();

    EXPECT_EQ(test::statusText(*t.model),
              "Config loaded. Still to enter: the CalDAV password (Settings › Calendar), the API key of "
              "summary provider OpenAI-compatible, row 1 (Settings › Summary).");
    EXPECT_FALSE(test::statusIsError(*t.model));
    EXPECT_TRUE(waitUntil([&] {
        return t.model->schedule().calendarScheduleError() ==
               "The CalDAV password is missing. Enter it in Settings › Calendar.";
    })) << "the schedule follows the import at once";
}

TEST(DashboardConfigImport, RefusesAFileThatLacksAGroupAndChangesNothing) {
    TransferRig t;
    nlohmann::json document = AppSettingsConfigFile(settingsWithEverySecret());
    document.erase("transcription");
    writeFileAtomically(t.file(), document.dump());
    t.chooser->file = t.file();
    const AppSettings before = t.stored();
    t.import();
    ASSERT_TRUE(test::statusText(*t.model));
    EXPECT_TRUE(test::statusText(*t.model)->starts_with("Failed to load config: "));
    EXPECT_TRUE(test::statusIsError(*t.model));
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
    const int arrivals = t.rig.settings->saveGate.arrivals();
    t.rig.settings->saveGate.close();
    t.model->importSettingsConfig();
    // Held while it stores the file's settings.
    ASSERT_TRUE(waitUntil([&] { return t.rig.settings->saveGate.arrivals() > arrivals; }));
    SettingsWorkingCopy edited = t.model->settings().settingsCopy();
    edited.summarySpeakerContext = "typed meanwhile";
    t.model->settings().setSettingsCopy(edited);
    t.rig.settings->saveGate.open();
    ASSERT_TRUE(waitUntil([&] { return !t.model->settings().isImportingSettings(); }));
    EXPECT_EQ(t.model->settings().settingsCopy().summarySpeakerContext, "typed meanwhile");
    EXPECT_TRUE(t.model->settings().settingsCopy().disableSummaryFooter) << "the rest comes from the file";
    EXPECT_TRUE(t.model->settings().hasUnsavedSettings());
}

TEST(DashboardLocalAPIKey, GeneratesSixtyFourLowerCaseHexDigits) {
    const std::string first = SettingsWriter::generateAPIKey();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(SettingsWriter::generateAPIKey(), first);
}

TEST(DashboardLocalAPIKey, ReplacementStoresANewReferenceOrPutsTheOldKeyBackOnFailure) {
    TransferRig t;
    t.model->regenerateLocalApiKey();
    ASSERT_TRUE(waitUntil([&] { return !t.model->settings().isRegeneratingLocalApiKey(); }));
    EXPECT_EQ(test::statusText(*t.model), "API key updated.");
    const auto reference = localHTTPAPISettings(t.stored().automation).apiKeyKeychainRef;
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->size(), 36u);
    EXPECT_EQ(*reference, [&] {
        std::string lower = *reference;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }());
    const std::string key = t.model->settings().settingsCopy().localApiKey;
    EXPECT_EQ(t.rig.keychain->load(*reference), key);
    EXPECT_TRUE(t.model->settings().hasUnsavedSettings()) << "shown as changed until saved";

    t.rig.settings->failSaves = true;
    t.model->regenerateLocalApiKey();
    ASSERT_TRUE(waitUntil([&] { return !t.model->settings().isRegeneratingLocalApiKey(); }));
    EXPECT_EQ(test::statusText(*t.model), "The settings folder is read-only.");
    EXPECT_TRUE(test::statusIsError(*t.model));
    EXPECT_EQ(t.rig.keychain->load(*reference), key) << "the key in force is still the one shown";
    EXPECT_EQ(t.model->settings().settingsCopy().localApiKey, key);
}

TEST(DashboardConfigImport, AFailedSaveTakesTheImportedSecretsBack) {
    TransferRig t;
    t.rig.keychain->save("caldav-password", "earlier import");
    t.writeFile(settingsWithEverySecret());
    t.confirmation->answer = true;
    t.rig.settings->failSaves = true;
    t.import();
    EXPECT_EQ(test::statusText(*t.model), "Failed to load config: The settings folder is read-only.");
    EXPECT_EQ(t.rig.keychain->contents(),
              (std::map<std::string, std::string>{{"caldav-password", "earlier import"}}));
}

// Stored settings with all three secrets in the keychain and a calendar on another computer.
AppSettings storedWithEverySecret(TransferRig& t) {
    AppSettings settings = settingsWithEverySecret();
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.password.clear();
    setCalDAVSettings(settings.automation, calDAV);
    auto api = localHTTPAPISettings(settings.automation);
    api.apiKey.clear();
    setLocalHTTPAPISettings(settings.automation, api);
    setOpenAIAPIKey(settings.summary.providers[0], "");
    t.rig.keychain->save("old-caldav-ref", "caldav secret");
    t.rig.keychain->save("old-api-ref", "api secret");
    t.rig.keychain->save("old-provider-ref", "sk-provider-secret");
    t.rig.settings->save(settings);
    return settings;
}

TEST(DashboardConfigImport, ImportingOnesOwnExportKeepsEveryStoredSecret) {
    TransferRig t;
    const AppSettings stored = storedWithEverySecret(t);
    const auto keychain = t.rig.keychain->contents();
    t.model->settings().exportSettingsConfig(t.file().string());
    t.waitForTransferMessage();
    t.chooser->file = t.file();
    t.confirmation->answer = true;
    t.import();

    ASSERT_EQ(t.confirmation->reviews.size(), 1u) << "its command and addresses are still asked about";
    const SettingsImportReview& review = t.confirmation->reviews.front();
    EXPECT_TRUE(review.secrets.empty());
    EXPECT_TRUE(review.replacedSecrets.empty());
    EXPECT_TRUE(review.removedSecrets.empty());
    EXPECT_EQ(test::statusText(*t.model), "Config loaded.") << "the file held no secret";
    const AppSettings imported = t.stored();
    EXPECT_EQ(calDAVSettings(imported.automation).passwordKeychainRef, "old-caldav-ref");
    EXPECT_EQ(localHTTPAPISettings(imported.automation).apiKeyKeychainRef, "old-api-ref");
    EXPECT_EQ(openAIAPIKeyKeychainRef(imported.summary.providers[0]), "old-provider-ref");
    EXPECT_EQ(t.rig.keychain->contents(), keychain);
    EXPECT_EQ(t.model->settings().settingsCopy().localApiKey, "api secret");
    EXPECT_EQ(t.model->settings().settingsCopy().caldavPassword, SettingsWorkingCopy::storedPasswordMask);
    EXPECT_EQ(t.model->settings().settingsCopy().summaryProviderAPIKeys.at("remote"), "sk-provider-secret");
}

TEST(DashboardConfigImport, TheQuestionListsTheSecretsItReplacesOrLeavesUnused) {
    TransferRig t;
    storedWithEverySecret(t);
    AppSettings file = settingsWithEverySecret();  // a filled CalDAV password and local API key
    file.summary.providers.erase(file.summary.providers.begin());  // the stored key's entry is gone
    t.writeFile(file);
    t.confirmation->answer = false;
    t.import();
    ASSERT_EQ(t.confirmation->reviews.size(), 1u);
    const SettingsImportReview& review = t.confirmation->reviews.front();
    EXPECT_TRUE(review.secrets.empty());
    EXPECT_EQ(review.replacedSecrets, (std::vector<std::string>{"CalDAV password", "Local API key"}));
    EXPECT_EQ(review.removedSecrets, std::vector<std::string>{"API key of summary provider remote"});
    const std::string details = review.details();
    EXPECT_NE(details.find("Stored secrets to be replaced:\n\u2022 CalDAV password"), std::string::npos)
        << details;
    EXPECT_NE(details.find("Stored secrets no longer used:\n\u2022 API key of summary provider remote"),
              std::string::npos)
        << details;
}

TEST(DashboardConfigImport, TheQuestionShowsTheFilesTextsShortenedAndEscaped) {
    EXPECT_EQ(SettingsImportReview::displayText("https://cal.example.org/\u202Efdp.exe\n"),
              "https://cal.example.org/\\u{202E}fdp.exe\\u{A}");
    EXPECT_EQ(SettingsImportReview::displayText("tab\there\x7f"), "tab\\u{9}here\\u{7F}");
    const std::string shown =
        SettingsImportReview::displayText("https://" + std::string(5000, 'a') + ".test/");
    EXPECT_EQ(shown, "https://" + std::string(112, 'a') + "\u2026");
    EXPECT_EQ(SettingsImportReview::displayText("Привет, мир"), "Привет, мир");

    TransferRig t;
    AppSettings file = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(file.automation);
    calDAV.config.url = "https://cal.example.org/\u2067dav/\r\n";
    setCalDAVSettings(file.automation, calDAV);
    t.writeFile(file);
    t.import();
    ASSERT_EQ(t.confirmation->reviews.size(), 1u);
    EXPECT_EQ(t.confirmation->reviews.front().remoteAddresses,
              std::vector<std::string>{"https://cal.example.org/\\u{2067}dav/\\u{D}\\u{A}"});
}

// Every way in shares the settings' limits: an import refuses what the local API and the pane
// refuse, in the same words, and stores nothing of the file.
void autopilotChange(AppSettings& settings, const std::function<void(AutopilotSettings&)>& change) {
    AutopilotSettings autopilot = calendarAutopilotSettings(settings.automation);
    change(autopilot);
    setCalendarAutopilotSettings(settings.automation, autopilot);
}

TEST(DashboardConfigImport, RefusesValuesOutsideTheSettingsLimitsAndStoresNothing) {
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"a speaker context of 20,001 characters",
              [](AppSettings& s) { s.summary.speakerContext = std::string(20001, 'x'); },
              "Speaker context is longer than 20,000 characters."},
             {"a prompt of 20,001 characters",
              [](AppSettings& s) {
                  auto entry = openAIProviderConfiguration();
                  setOpenAIPrompt(entry, std::string(20001, 'p'));
                  s.summary.providers = {entry};
              },
              "Summary is longer than 20,000 characters."},
             {"port 65616",
              [](AppSettings& s) {
                  auto api = localHTTPAPISettings(s.automation);
                  api.port = 65616;
                  setLocalHTTPAPISettings(s.automation, api);
              },
              "Local HTTP API port must be between 1 and 65535."},
             {"port -1",
              [](AppSettings& s) {
                  auto api = localHTTPAPISettings(s.automation);
                  api.port = -1;
                  setLocalHTTPAPISettings(s.automation, api);
              },
              "Local HTTP API port must be between 1 and 65535."},
             {"every address",
              [](AppSettings& s) {
                  auto api = localHTTPAPISettings(s.automation);
                  api.bindHost = "0.0.0.0";
                  setLocalHTTPAPISettings(s.automation, api);
              },
              "Local HTTP API must bind to localhost."},
             {"a provider id that is a path",
              [](AppSettings& s) {
                  auto entry = openAIProviderConfiguration();
                  entry.id = "../../x";
                  s.summary.providers = {entry};
              },
              "A summary provider id may hold only letters, digits, \"-\" and \"_\", at most 64 of them."},
             {"no history", [](AppSettings& s) { s.application.jobsHistoryLimit = 0; },
              "Jobs history limit must be between 1 and 100000."},
             {"a time-out before the request", [](AppSettings& s) { s.summary.timeoutSec = -1; },
              "Summary time-out must be between 1 and 86400."},
             {"a start long after the event began",
              [](AppSettings& s) { autopilotChange(s, [](AutopilotSettings& a) { a.startLeadSec = -100; }); },
              "Start before must be between 0 and 3600."},
             {"a stop that never comes",
              [](AppSettings& s) {
                  autopilotChange(s, [](AutopilotSettings& a) { a.stopGraceSec = 1'000'000'000'000; });
              },
              "Stop after must be between 0 and 3600."},
             {"a warning days ahead",
              [](AppSettings& s) {
                  autopilotChange(s, [](AutopilotSettings& a) { a.preEndNotificationSec = 86400; });
              },
              "Pre-end warning must be between 0 and 3600."},
             {"a poll every second",
              [](AppSettings& s) { autopilotChange(s, [](AutopilotSettings& a) { a.pollIntervalSec = 1; }); },
              "Check every must be between 10 and 1800."},
             {"the root folder as storage root", [](AppSettings& s) { s.application.storageRoot = "/"; },
              "The storage root cannot be changed."},
             {"an autopilot time as a text, which would switch the autopilot off",
              [](AppSettings& s) {
                  s.automation.rules.front().payload =
                      payloadFromJson({{"enabled", true}, {"stopGraceSec", "60"}});
              },
              "Calendar Autopilot Settings holds a value of the wrong type."},
         }) {
        SCOPED_TRACE(c.name);
        TransferRig t;
        AppSettings file = AppSettings::defaultSettings();
        file.summary.enabled = true;
        auto api = localHTTPAPISettings(file.automation);
        api.apiKey = "filled key";
        setLocalHTTPAPISettings(file.automation, api);
        c.change(file);
        t.writeFile(file);
        const AppSettings before = t.stored();
        t.confirmation->answer = true;
        t.import();
        EXPECT_EQ(test::statusText(*t.model), std::string("Failed to load config: ") + c.message);
        EXPECT_TRUE(t.confirmation->reviews.empty()) << "refused before the question";
        EXPECT_EQ(t.stored(), before);
        EXPECT_TRUE(t.rig.keychain->contents().empty());
    }
}

TEST(DashboardConfigImport, AFileThatDoesNotParseIsRefusedInWordsAPersonReads) {
    TransferRig t;
    struct Case {
        std::string text, message;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"application": {}, "recording": tru})", "Not a valid settings file: line 1, column 37"},
             {"{\n  \"application\": {},\n  \"ünïcode\": ,\n}",
              "Not a valid settings file: line 3, column 14"},
             {"", "Not a valid settings file: line 1, column 1"},
         }) {
        writeFileAtomically(t.file(), c.text);
        t.chooser->file = t.file();
        t.import();
        EXPECT_EQ(test::statusText(*t.model), "Failed to load config: " + c.message) << c.text;
    }
}

// JSON that is no settings file names the place in the file to look at, in the user's language,
// never the decoder's English; so does a file that cannot be read.
TEST(DashboardConfigImport, AFileThatIsNoSettingsFileNamesThePlaceToLookAt) {
    TransferRig t;
    const nlohmann::json valid = AppSettingsConfigFile(AppSettings::defaultSettings());
    const auto changed = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json document = valid;
        change(document);
        return document.dump();
    };
    struct Case {
        std::string text, english, russian;
    };
    for (const Case& c : std::vector<Case>{
             {"[]", "the file holds no settings object", "в файле нет объекта настроек"},
             {changed([](auto& d) { d.erase("recording"); }), "the group \"recording\" is missing",
              "нет группы \"recording\""},
             {changed([](auto& d) { d["application"] = "yes"; }),
              "\"application\" holds a value of the wrong type or an unknown value",
              "в \"application\" значение неверного типа или неизвестное значение"},
             {changed([](auto& d) { d["summary"]["timeoutSec"] = "120"; }),
              "\"summary.timeoutSec\" holds a value of the wrong type or an unknown value",
              "в \"summary.timeoutSec\" значение неверного типа или неизвестное значение"},
             {changed([](auto& d) {
                  d["summary"]["providers"] = nlohmann::json::array(
                      {{{"id", "a"}, {"provider", "local_ollama"}}, {{"id", "b"}, {"provider", "gpt"}}});
              }),
              "\"summary.providers[1].provider\" holds a value of the wrong type or an unknown value",
              "в \"summary.providers[1].provider\" значение неверного типа или неизвестное значение"},
             // The parser's own text ("[json.exception.out_of_range.406] number overflow ...") is
             // for programmers.
             {"{\n  \"summary\": {\"timeoutSec\": 1e400}\n}", "a number too large at line 2, column 29",
              "слишком большое число: строка 2, столбец 29"},
         }) {
        SCOPED_TRACE(c.text);
        ++_nl_msg_cat_cntr;  // gettext keeps what it looked up until told the language moved
        writeFileAtomically(t.file(), c.text);
        t.chooser->file = t.file();
        const AppSettings before = t.stored();
        t.import();
        EXPECT_EQ(test::statusText(*t.model),
                  "Failed to load config: Not a valid settings file: " + c.english);
        EXPECT_EQ(t.stored(), before);
        test::ScopedEnvironment russian;
        russian.set("LANGUAGE", "ru");
        ++_nl_msg_cat_cntr;
        t.import();
        EXPECT_EQ(test::statusText(*t.model),
                  "Не удалось загрузить настройки: Это не файл настроек: " + c.russian);
    }
    ++_nl_msg_cat_cntr;
    t.chooser->file = t.rig.folder.path() / "gone.json";
    t.import();
    EXPECT_EQ(test::statusText(*t.model), "Failed to load config: The file no longer exists.");
}

// A FIFO, a device or a huge file: refused with a message, and Save and Regenerate work on.
TEST(DashboardConfigImport, ReadsOnlyARegularFileUpToItsLimitAndAlwaysEndsWithAMessage) {
    TransferRig t;
    const auto fifo = t.rig.folder.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto device = t.rig.folder.path() / "device.json";
    std::filesystem::create_symlink("/dev/zero", device);
    const auto huge = t.rig.folder.path() / "huge.json";
    writeFileAtomically(huge, std::string(1024 * 1024 + 1, ' '));
    struct Case {
        std::filesystem::path file;
        const char* message;
    };
    for (const Case& c : {Case{fifo, "Failed to load config: Only a regular file can be loaded."},
                          Case{device, "Failed to load config: Only a regular file can be loaded."},
                          Case{huge, "Failed to load config: The file is larger than 1 MB."}}) {
        t.chooser->file = c.file;
        t.model->importSettingsConfig();
        ASSERT_TRUE(waitUntil([&] { return !t.model->settings().isImportingSettings(); })) << c.file;
        EXPECT_EQ(test::statusText(*t.model), c.message);
        EXPECT_TRUE(test::statusIsError(*t.model));
    }
    SettingsWorkingCopy edited = t.model->settings().settingsCopy();
    edited.summarySpeakerContext = "after the refused imports";
    t.model->settings().setSettingsCopy(edited);
    t.model->saveSettings();
    ASSERT_TRUE(waitUntil([&] { return !t.model->settings().isSavingSettings(); }));
    EXPECT_EQ(test::statusText(*t.model), "Saved.");
    EXPECT_EQ(t.stored().summary.speakerContext, "after the refused imports");
}

}  // namespace
}  // namespace corvane
