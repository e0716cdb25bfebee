// Saving the settings working copy: the signature, the refusals, every secret and side-effect
// step, the failures that must leave the keychain and the file as they were, and the rules that
// keep the saved baseline honest while saves, toggles and key replacements overlap.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "core/lifecycle/LaunchAtLoginController.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/ScopedEnvironment.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using test::waitUntil;

class RecordingLaunchAtLogin final : public LaunchAtLoginControlling {
  public:
    void setEnabled(bool enabled) override { calls.push_back(enabled); }
    std::vector<bool> calls;
};

struct SaveRig {
    test::DashboardRig rig;
    std::shared_ptr<RecordingLaunchAtLogin> launchAtLogin = std::make_shared<RecordingLaunchAtLogin>();
    int apiRestarts = 0;
    int relaunchOffers = 0;
    std::unique_ptr<DashboardViewModel> model;

    explicit SaveRig(const AppSettings& stored = AppSettings::defaultSettings(),
                     const std::map<std::string, std::string>& secrets = {}) {
        rig.settings->save(stored);
        for (const auto& [key, value] : secrets) rig.keychain->save(key, value);
        // The road that restarts the local API's listener after a save.
        rig.settings->subscribe([this](const AppSettings&) { ++apiRestarts; });
        auto d = rig.dependencies();
        d.launchAtLoginController = launchAtLogin;
        d.offerRelaunchForLanguageChange = [this] { ++relaunchOffers; };
        model = std::make_unique<test::RigViewModel>(rig, d);
        auto loaded = model->refresh();
        EXPECT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
    }
    void edit(const std::function<void(SettingsWorkingCopy&)>& change) {
        SettingsWorkingCopy copy = model->settingsCopy();
        change(copy);
        model->setSettingsCopy(copy);
    }
    void save() {
        model->saveSettings();
        ASSERT_TRUE(waitUntil([&] { return !model->isSavingSettings(); }));
    }
    AppSettings stored() { return rig.settings->load(*rig.logger); }
    std::string log() {
        test::settle(100);  // the log is written off the GUI thread
        const auto text = readFileIfExists(rig.logger->logsDirectoryURL() / LoggingService::logFileName);
        return text.value_or("");
    }
};

const std::map<std::string, std::string> kStoredPassword{{"caldav-ref", "old password"}};

AppSettings settingsWithSecrets() {
    AppSettings settings = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.url = "https://dav.test/";
    calDAV.config.username = "ann";
    calDAV.name = "work";
    calDAV.passwordKeychainRef = "caldav-ref";
    setCalDAVSettings(settings.automation, calDAV);
    return settings;
}

TEST(DashboardSettingsSignature, EveryFieldMovesItAndSecretsAppearOnlyAsDigests) {
    SaveRig s;
    const std::vector<std::pair<const char*, std::function<void(SettingsWorkingCopy&)>>> edits{
        {"summaryEnabled", [](auto& c) { c.summaryEnabled = !c.summaryEnabled; }},
        {"summarySpeakerContext", [](auto& c) { c.summarySpeakerContext = "Ann leads"; }},
        {"summaryProviderEntries", [](auto& c) { c.summaryProviderEntries.front().enabled = false; }},
        {"summaryProviderAPIKeys", [](auto& c) { c.summaryProviderAPIKeys["x"] = "sk-typed-secret"; }},
        {"localApiKey", [](auto& c) { c.localApiKey = "typed-api-secret"; }},
        {"localHTTPAPIEnabled", [](auto& c) { c.localHTTPAPIEnabled = !c.localHTTPAPIEnabled; }},
        {"localHTTPAPIPort", [](auto& c) { c.localHTTPAPIPort = 50001; }},
        {"automationSourceSettings",
         [](auto& c) {
             auto observer = windowObserverSettings(c.automationSourceSettings.automation);
             observer.pollIntervalSec += 1;
             setWindowObserverSettings(c.automationSourceSettings.automation, observer);
         }},
        {"calDAVEnabled", [](auto& c) { c.calDAVEnabled = !c.calDAVEnabled; }},
        {"calDAVCalendarID", [](auto& c) { c.calDAVCalendarID = "home"; }},
        {"caldavURL", [](auto& c) { c.caldavURL = "https://other.test/"; }},
        {"caldavUsername", [](auto& c) { c.caldavUsername = "bob"; }},
        {"caldavPassword", [](auto& c) { c.caldavPassword = "typed-password-secret"; }},
        {"calendarAutopilotEnabled",
         [](auto& c) { c.calendarAutopilotEnabled = !c.calendarAutopilotEnabled; }},
        {"calendarAutopilotFilter", [](auto& c) { c.calendarAutopilotFilter = "all"; }},
        {"calendarAutopilotStartLeadSec", [](auto& c) { c.calendarAutopilotStartLeadSec += 1; }},
        {"calendarAutopilotStopGraceSec", [](auto& c) { c.calendarAutopilotStopGraceSec += 1; }},
        {"calendarAutopilotPreEndNotificationSec",
         [](auto& c) { c.calendarAutopilotPreEndNotificationSec += 1; }},
        {"calendarAutopilotMuteMicrophone",
         [](auto& c) { c.calendarAutopilotMuteMicrophone = !c.calendarAutopilotMuteMicrophone; }},
        {"calendarAutopilotParticipantCountMode",
         [](auto& c) { c.calendarAutopilotParticipantCountMode = "fixed"; }},
        {"calendarAutopilotParticipantCount", [](auto& c) { c.calendarAutopilotParticipantCount += 1; }},
        {"calendarAutopilotPollIntervalSec", [](auto& c) { c.calendarAutopilotPollIntervalSec += 1; }},
        {"languageSelection", [](auto& c) { c.languageSelection = "ru"; }},
        {"launchAtLogin", [](auto& c) { c.launchAtLogin = !c.launchAtLogin; }},
        {"hideDockIcon", [](auto& c) { c.hideDockIcon = !c.hideDockIcon; }},
        {"showNotifications", [](auto& c) { c.showNotifications = !c.showNotifications; }},
        {"disableSummaryFooter", [](auto& c) { c.disableSummaryFooter = !c.disableSummaryFooter; }},
        {"fluidAudioSTTThreshold", [](auto& c) { c.fluidAudioSTTThreshold = 0.5; }},
        {"fluidAudioSTTSpeakersMode", [](auto& c) { c.fluidAudioSTTSpeakersMode = "fixed"; }},
        {"fluidAudioSTTSpeakersCount", [](auto& c) { c.fluidAudioSTTSpeakersCount += 1; }},
        {"microphoneVoiceProcessingEnabled",
         [](auto& c) { c.microphoneVoiceProcessingEnabled = !c.microphoneVoiceProcessingEnabled; }},
    };
    ASSERT_EQ(edits.size(), 31u);
    const SettingsWorkingCopy loaded = s.model->settingsCopy();
    for (const auto& [field, change] : edits) {
        s.model->setSettingsCopy(loaded);
        ASSERT_FALSE(s.model->hasUnsavedSettings());
        s.edit(change);
        EXPECT_TRUE(s.model->hasUnsavedSettings()) << field;
        const std::string signature = s.model->currentSettingsSignature();
        for (const char* secret : {"sk-typed-secret", "typed-api-secret", "typed-password-secret"})
            EXPECT_EQ(signature.find(secret), std::string::npos)
                << field << " shows a secret in the signature";
    }
    s.model->setSettingsCopy(loaded);
    s.edit([](auto& c) { c.caldavPassword = "a"; });
    const auto first = s.model->currentSettingsSignature();
    s.edit([](auto& c) { c.caldavPassword = "b"; });
    EXPECT_NE(s.model->currentSettingsSignature(), first) << "a digest still tells two passwords apart";
    s.edit([](auto& c) { c.caldavPassword = "  a\n"; });
    EXPECT_EQ(s.model->currentSettingsSignature(), first) << "of the trimmed password";
}

TEST(DashboardSettingsSave, IsRefusedWhileTheCalendarSetupIsIncompleteAndDoesNothingWithoutChanges) {
    SaveRig s;
    QSignalSpy saveState(s.model.get(), &DashboardViewModel::saveStateChanged);
    s.model->saveSettings();
    EXPECT_EQ(saveState.count(), 0) << "nothing to save: not even a message";

    s.edit([](auto& c) {
        c.calDAVEnabled = true;
        c.caldavURL = "   ";
    });
    s.model->saveSettings();
    EXPECT_FALSE(s.model->isSavingSettings());
    EXPECT_EQ(s.model->saveMessage(), "Enter CalDAV URL, username, and password first.");
    EXPECT_TRUE(s.model->saveMessageIsError());
    s.edit([](auto& c) {
        c.caldavURL = "https://dav.test/";
        c.caldavUsername = "ann";
        c.caldavPassword = "pw";
    });
    s.model->saveSettings();
    EXPECT_EQ(s.model->saveMessage(), "Check CalDAV connection before saving.");
    EXPECT_FALSE(calDAVSettings(s.stored().automation).enabled);
}

TEST(DashboardSettingsSave, WritesSecretsSettingsAndSideEffects) {
    AppSettings stored = settingsWithSecrets();
    stored.application.showNotifications = false;
    SaveRig s(stored, kStoredPassword);
    const std::string entryID = s.model->settingsCopy().summaryProviderEntries.front().id;
    bool dockHidden = false;
    DockIconController::setHandler([&](bool hide) { dockHidden = hide; });
    s.rig.permissions->set(PermissionService::PermissionKind::notifications,
                           PermissionService::PermissionStatus::notDetermined);

    s.edit([&](auto& c) {
        c.caldavPassword = " new password ";
        c.localApiKey = "  fresh-key  ";
        c.summaryProviderAPIKeys[entryID] = " sk-typed ";
        c.launchAtLogin = true;
        c.hideDockIcon = true;
        c.showNotifications = true;
        c.calendarAutopilotFilter = "all";
        c.calDAVCalendarID = " home ";
    });
    s.save();

    EXPECT_EQ(s.model->saveMessage(), "Saved.");
    EXPECT_FALSE(s.model->saveMessageIsError());
    EXPECT_EQ(s.rig.keychain->load("caldav-ref"), " new password ") << "under the old reference, untrimmed";
    const AppSettings saved = s.stored();
    const auto api = localHTTPAPISettings(saved.automation);
    ASSERT_TRUE(api.apiKeyKeychainRef);
    EXPECT_EQ(api.apiKeyKeychainRef->size(), 36u) << "a new UUID reference";
    EXPECT_EQ(s.rig.keychain->load(*api.apiKeyKeychainRef), "fresh-key");
    EXPECT_EQ(openAIAPIKeyKeychainRef(saved.summary.providers.front()),
              "summary-provider-" + entryID + "-api-key");
    EXPECT_EQ(s.rig.keychain->load("summary-provider-" + entryID + "-api-key"), "sk-typed");
    EXPECT_EQ(calDAVSettings(saved.automation).name, "home");
    EXPECT_EQ(calendarAutopilotSettings(saved.automation).filter, "all");
    EXPECT_TRUE(saved.application.launchAtLogin);
    EXPECT_EQ(s.launchAtLogin->calls, std::vector<bool>{true});
    EXPECT_EQ(s.rig.permissions->requests(PermissionService::PermissionKind::notifications), 1);
    EXPECT_TRUE(dockHidden);
    EXPECT_EQ(s.apiRestarts, 1);
    EXPECT_EQ(s.relaunchOffers, 0);
    EXPECT_FALSE(s.model->hasUnsavedSettings()) << "the saved values are the baseline";
    EXPECT_EQ(s.model->settingsCopy().caldavPassword, SettingsWorkingCopy::storedPasswordMask);

    const std::string log = s.log();
    for (const char* secret : {"new password", "fresh-key", "sk-typed"})
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
    EXPECT_NE(log.find("Dashboard settings updated."), std::string::npos);
    DockIconController::setHandler({});
}

TEST(DashboardSettingsSave, ReportsALanguageChangeOnlyWhenTheEffectiveLanguageChanges) {
    test::TempDir home("corvane-home");
    test::ScopedEnvironment environment({{"HOME", home.path().string()}, {"LANGUAGE", "en_US"}});
    struct Case {
        std::string from, to, message;
        int offers;
    };
    for (const Case& c :
         std::vector<Case>{{"system", "en", "Saved.", 0},
                           {"en", "ru", "Saved. Restart Corvane to apply the language change.", 1}}) {
        AppSettings settings = AppSettings::defaultSettings();
        settings.application.locale = c.from;
        SaveRig s(settings);
        s.edit([&](auto& copy) { copy.languageSelection = c.to; });
        s.save();
        EXPECT_EQ(s.model->saveMessage(), c.message) << c.from << " to " << c.to;
        EXPECT_EQ(s.relaunchOffers, c.offers);
        EXPECT_EQ(s.stored().application.locale, c.to);
    }
}

TEST(DashboardSettingsSave, AFailedSaveLeavesTheKeychainAndTheFileAsTheyWere) {
    SaveRig s(settingsWithSecrets(), kStoredPassword);
    const std::string entryID = s.model->settingsCopy().summaryProviderEntries.front().id;
    const AppSettings before = s.stored();
    const auto keychainBefore = s.rig.keychain->contents();
    s.edit([&](auto& c) {
        c.caldavPassword = "new password";
        c.localApiKey = "fresh-key";
        c.summaryProviderAPIKeys[entryID] = "sk-typed";
        c.calendarAutopilotFilter = "all";
    });

    s.rig.settings->failSaves = true;
    s.save();
    EXPECT_EQ(s.model->saveMessage(), "The settings folder is read-only.");
    EXPECT_TRUE(s.model->saveMessageIsError());
    EXPECT_EQ(s.rig.keychain->contents(), keychainBefore) << "the old secrets are back, the new ones gone";
    EXPECT_EQ(s.stored(), before);
    EXPECT_TRUE(s.model->hasUnsavedSettings()) << "the edits are still there to save again";

    s.rig.settings->failSaves = false;
    s.rig.keychain->failSavesWith(-1);
    s.save();
    EXPECT_TRUE(s.model->saveMessageIsError());
    s.rig.keychain->failSavesWith(std::nullopt);
    EXPECT_EQ(s.rig.keychain->contents(), keychainBefore);
    EXPECT_EQ(s.stored(), before);

    s.save();
    EXPECT_EQ(s.model->saveMessage(), "Saved.");
    EXPECT_EQ(s.rig.keychain->load("caldav-ref"), "new password");
}

TEST(DashboardSettingsSave, EditsTypedWhileTheSaveRunsAreKept) {
    SaveRig s;
    s.edit([](auto& c) { c.calendarAutopilotFilter = "all"; });
    const int arrivals = s.rig.settings->gate.arrivals();
    s.rig.settings->gate.close();
    s.model->saveSettings();
    ASSERT_TRUE(waitUntil([&] { return s.rig.settings->gate.arrivals() > arrivals; }));
    s.edit([](auto& c) { c.summarySpeakerContext = "typed during the save"; });
    s.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !s.model->isSavingSettings(); }));
    auto refreshed = s.model->refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }));

    EXPECT_EQ(s.model->saveMessage(), "Saved.");
    EXPECT_EQ(s.model->settingsCopy().summarySpeakerContext, "typed during the save");
    EXPECT_EQ(s.model->settingsCopy().calendarAutopilotFilter, "all");
    EXPECT_EQ(s.stored().summary.speakerContext, "") << "it was not part of the save";
    EXPECT_TRUE(s.model->hasUnsavedSettings()) << "and still counts as unsaved";
    s.edit([](auto& c) { c.summarySpeakerContext = ""; });
    EXPECT_FALSE(s.model->hasUnsavedSettings()) << "the baseline moved to what was saved";
}

TEST(DashboardSettingsSave, KeyReplacementAndSaveExcludeEachOther) {
    SaveRig s;
    s.edit([](auto& c) { c.localApiKey = "typed-key"; });
    s.rig.settings->gate.close();
    s.model->saveSettings();
    s.model->regenerateLocalApiKey();
    EXPECT_FALSE(s.model->isRegeneratingLocalApiKey()) << "refused while a save runs";
    s.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !s.model->isSavingSettings(); }));

    s.rig.settings->gate.close();
    s.model->regenerateLocalApiKey();
    ASSERT_TRUE(s.model->isRegeneratingLocalApiKey());
    s.edit([](auto& c) { c.summarySpeakerContext = "edited"; });
    s.model->saveSettings();
    EXPECT_FALSE(s.model->isSavingSettings()) << "refused while the key is replaced";
    s.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !s.model->isRegeneratingLocalApiKey(); }));

    const std::string key = s.model->settingsCopy().localApiKey;
    EXPECT_EQ(s.model->saveMessage(), "API key updated.");
    const auto reference = localHTTPAPISettings(s.stored().automation).apiKeyKeychainRef;
    ASSERT_TRUE(reference);
    EXPECT_EQ(s.rig.keychain->load(*reference), key) << "the key shown is the key stored";
    s.save();
    EXPECT_EQ(s.rig.keychain->load(*reference), key);
}

TEST(DashboardSettingsSave, TheAutopilotSwitchMovesOnlyItsOwnFieldOfTheBaseline) {
    SaveRig s;
    s.edit([](auto& c) { c.calendarAutopilotFilter = "all"; });
    s.model->toggleAutopilotEnabled();
    ASSERT_TRUE(waitUntil([&] { return s.model->saveMessage().has_value(); }));
    EXPECT_EQ(s.model->saveMessage(), "Autopilot enabled.");
    EXPECT_TRUE(s.model->settingsCopy().calendarAutopilotEnabled);
    EXPECT_TRUE(calendarAutopilotSettings(s.stored().automation).enabled);
    EXPECT_EQ(calendarAutopilotSettings(s.stored().automation).filter, "meeting_url_or_multiparticipant")
        << "only the switch is saved";
    EXPECT_TRUE(s.model->hasUnsavedSettings()) << "the filter edit is still unsaved";
    s.edit([](auto& c) { c.calendarAutopilotFilter = "meeting_url_or_multiparticipant"; });
    EXPECT_FALSE(s.model->hasUnsavedSettings()) << "no phantom change from the switch";
}

TEST(DashboardSettingsSave, OverlappingAutopilotSwitchesRunOneAfterAnother) {
    SaveRig s;
    const int loads = s.rig.settings->loads;
    const int saves = s.rig.settings->saveGate.arrivals();
    // The first switch is held at its save, after reading the stored switch.
    s.rig.settings->saveGate.close();
    s.model->toggleAutopilotEnabled();
    s.model->toggleAutopilotEnabled();
    ASSERT_TRUE(waitUntil([&] { return s.rig.settings->saveGate.arrivals() > saves; }));
    test::settle(50);
    s.rig.settings->saveGate.open();
    ASSERT_TRUE(waitUntil([&] { return s.rig.settings->loads == loads + 2; }));
    ASSERT_TRUE(waitUntil([&] { return s.model->saveMessage() == "Autopilot disabled."; }));
    EXPECT_FALSE(calendarAutopilotSettings(s.stored().automation).enabled)
        << "on, then off again: none is lost";
    EXPECT_FALSE(s.model->settingsCopy().calendarAutopilotEnabled);
    EXPECT_FALSE(s.model->hasUnsavedSettings());
}

TEST(DashboardSettingsLoad, ProviderEntriesSharingAnIdTakeTheLastKey) {
    AppSettings settings = AppSettings::defaultSettings();
    auto first = openAIProviderConfiguration();
    first.id = "dup";
    setOpenAIAPIKeyKeychainRef(first, "ref-1");
    auto second = first;
    setOpenAIAPIKeyKeychainRef(second, "ref-2");
    settings.summary.providers = {first, second};
    SaveRig s(settings, {{"ref-1", "first key"}, {"ref-2", "second key"}});
    const auto copy = DashboardViewModel::loadSettings(s.model->dependencies());
    EXPECT_EQ(copy.summaryProviderAPIKeys.at("dup"), "second key");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(DashboardSettingsLinks, BaseURLFollowsTheWorkingPortAndTheDocsFollowTheLanguage) {
    test::ScopedEnvironment environment;
    SaveRig s;
    std::vector<std::string> copied;
    s.edit([](auto& c) { c.localHTTPAPIPort = 50123; });
    EXPECT_EQ(s.model->localAPIBaseURL(), "http://127.0.0.1:50123") << "before any save";

    struct Case {
        std::string selection, language, docs;
    };
    for (const Case& c :
         std::vector<Case>{{"ru", "en_US", "https://ru.corvane.app/api-contract.md"},
                           {"en", "ru_RU", "https://corvane.app/api-contract.md"},
                           {"system", "ru_RU:en_US", "https://ru.corvane.app/api-contract.md"},
                           {"system", "en_US:ru_RU", "https://corvane.app/api-contract.md"}}) {
        environment.set("LANGUAGE", c.language);
        s.edit([&](auto& copy) { copy.languageSelection = c.selection; });
        EXPECT_EQ(s.model->apiDocsURL(), c.docs) << c.selection << " with " << c.language;
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(DashboardSettingsLoad, FillsTheThirtyOneWorkingValuesFromTheStoredSettingsAndTheKeychain) {
    AppSettings settings = AppSettings::defaultSettings();
    settings.summary.enabled = true;
    settings.summary.speakerContext = "Ann leads";
    auto entry = openAIProviderConfiguration();
    entry.id = "p1";
    setOpenAIAPIKeyKeychainRef(entry, "p1-ref");
    settings.summary.providers = {entry};
    auto api = localHTTPAPISettings(settings.automation);
    api.enabled = true;
    api.port = 50000;
    api.apiKeyKeychainRef = "api-ref";
    setLocalHTTPAPISettings(settings.automation, api);
    auto observer = windowObserverSettings(settings.automation);
    observer.pollIntervalSec = 7;
    setWindowObserverSettings(settings.automation, observer);
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.enabled = true;
    calDAV.name = "work";
    calDAV.config.url = "https://dav.test/";
    calDAV.config.username = "ann";
    calDAV.passwordKeychainRef = "dav-ref";
    setCalDAVSettings(settings.automation, calDAV);
    const AutopilotSettings autopilot{true, "all", 11, 12, 13, true, "fixed", 4, 15};
    setCalendarAutopilotSettings(settings.automation, autopilot);
    settings.application = {};
    settings.application.locale = "ru";
    settings.application.launchAtLogin = true;
    settings.application.hideDockIcon = true;
    settings.application.showNotifications = false;
    settings.application.disableSummaryFooter = true;
    setFluidAudioSTTConfig(settings.transcription, FluidAudioSTTConfig{"fixed", 3, 0.5});
    settings.recording.microphoneVoiceProcessingEnabled = false;

    SaveRig s(settings, {{"p1-ref", "sk-1"}, {"api-ref", "api-key"}, {"dav-ref", ""}});
    const SettingsWorkingCopy& c = s.model->settingsCopy();
    const std::vector<std::pair<const char*, bool>> fields{
        {"summaryEnabled", c.summaryEnabled},
        {"summarySpeakerContext", c.summarySpeakerContext == "Ann leads"},
        {"summaryProviderEntries",
         c.summaryProviderEntries.size() == 1 && c.summaryProviderEntries[0].id == "p1"},
        {"summaryProviderAPIKeys",
         c.summaryProviderAPIKeys == std::map<std::string, std::string>{{"p1", "sk-1"}}},
        {"localApiKey", c.localApiKey == "api-key"},
        {"localHTTPAPIEnabled", c.localHTTPAPIEnabled},
        {"localHTTPAPIPort", c.localHTTPAPIPort == 50000},
        {"automationSourceSettings",
         windowObserverSettings(c.automationSourceSettings.automation).pollIntervalSec == 7},
        {"calDAVEnabled", c.calDAVEnabled},
        {"calDAVCalendarID", c.calDAVCalendarID == "work"},
        {"caldavURL", c.caldavURL == "https://dav.test/"},
        {"caldavUsername", c.caldavUsername == "ann"},
        {"caldavPassword (an empty stored value counts)",
         c.caldavPassword == SettingsWorkingCopy::storedPasswordMask},
        {"calendarAutopilotEnabled", c.calendarAutopilotEnabled},
        {"calendarAutopilotFilter", c.calendarAutopilotFilter == "all"},
        {"calendarAutopilotStartLeadSec", c.calendarAutopilotStartLeadSec == 11},
        {"calendarAutopilotStopGraceSec", c.calendarAutopilotStopGraceSec == 12},
        {"calendarAutopilotPreEndNotificationSec", c.calendarAutopilotPreEndNotificationSec == 13},
        {"calendarAutopilotMuteMicrophone", c.calendarAutopilotMuteMicrophone},
        {"calendarAutopilotParticipantCountMode", c.calendarAutopilotParticipantCountMode == "fixed"},
        {"calendarAutopilotParticipantCount", c.calendarAutopilotParticipantCount == 4},
        {"calendarAutopilotPollIntervalSec", c.calendarAutopilotPollIntervalSec == 15},
        {"languageSelection", c.languageSelection == "ru"},
        {"launchAtLogin", c.launchAtLogin},
        {"hideDockIcon", c.hideDockIcon},
        {"showNotifications", !c.showNotifications},
        {"disableSummaryFooter", c.disableSummaryFooter},
        {"fluidAudioSTTThreshold", c.fluidAudioSTTThreshold == 0.5},
        {"fluidAudioSTTSpeakersMode", c.fluidAudioSTTSpeakersMode == "fixed"},
        {"fluidAudioSTTSpeakersCount", c.fluidAudioSTTSpeakersCount == 3},
        {"microphoneVoiceProcessingEnabled", !c.microphoneVoiceProcessingEnabled},
    };
    ASSERT_EQ(fields.size(), 31u);
    for (const auto& [field, loaded] : fields) EXPECT_TRUE(loaded) << field;
    EXPECT_TRUE(s.model->calendarConnectionVerified()) << "a complete stored connection counts as checked";
    EXPECT_FALSE(s.model->hasUnsavedSettings());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

class ScriptedConflictQuestion final : public SettingsSaveConflictQuestion {
  public:
    Choice resolveSaveConflict(const std::string& fieldNames) override {
        asked.push_back(fieldNames);
        return answer;
    }
    Choice answer = Choice::cancel;
    std::vector<std::string> asked;
};

// A file that cannot be read leaves the working copy unread: nothing of it is saved or exported,
// the pane says why, and the next refresh that can read the file loads it.
TEST(DashboardSettingsSave, AWorkingCopyNotReadFromTheFileIsNeverSavedOrExportedOverIt) {
    test::DashboardRig rig;
    AppSettings stored = AppSettings::defaultSettings();
    stored.summary.enabled = true;
    stored.summary.speakerContext = "Ann leads";
    stored.application.showNotifications = false;
    rig.settings->save(stored);
    rig.settings->failReads = true;
    test::RigViewModel model(rig);
    auto refreshed = model.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }));
    EXPECT_FALSE(model.hasLoadedSettings());
    EXPECT_EQ(model.settingsReadError(), "Permission denied");

    SettingsWorkingCopy edited = model.settingsCopy();
    edited.calendarAutopilotFilter = "all";
    model.setSettingsCopy(edited);
    EXPECT_FALSE(model.canSaveSettings());
    model.saveSettings();
    EXPECT_FALSE(model.isSavingSettings());
    EXPECT_EQ(model.saveMessage(), "Settings could not be read: Permission denied");
    EXPECT_TRUE(model.saveMessageIsError());

    const auto exported = rig.folder.path() / "export.json";
    model.exportSettingsConfig(exported);
    ASSERT_TRUE(waitUntil([&] { return model.configTransferMessage().has_value(); }));
    EXPECT_EQ(model.configTransferMessage(), "Failed to export config: Permission denied");
    EXPECT_FALSE(std::filesystem::exists(exported)) << "defaults are not exported as the settings";

    // Readable again: the next refresh loads what is stored, and a save changes only its edit.
    rig.settings->failReads = false;
    refreshed = model.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }));
    ASSERT_TRUE(model.hasLoadedSettings());
    EXPECT_FALSE(model.settingsReadError());
    EXPECT_EQ(model.settingsCopy().summarySpeakerContext, "Ann leads");
    edited = model.settingsCopy();
    edited.calendarAutopilotFilter = "all";
    model.setSettingsCopy(edited);
    model.saveSettings();
    ASSERT_TRUE(waitUntil([&] { return !model.isSavingSettings(); }));
    EXPECT_EQ(model.saveMessage(), "Saved.");
    const AppSettings saved = rig.settings->load(*rig.logger);
    EXPECT_TRUE(saved.summary.enabled);
    EXPECT_EQ(saved.summary.speakerContext, "Ann leads");
    EXPECT_FALSE(saved.application.showNotifications);
    EXPECT_EQ(calendarAutopilotSettings(saved.automation).filter, "all");
}

// What changed in the file since the pane loaded it (the local API) stays; a field changed on
// both sides is asked about.
TEST(DashboardSettingsSave, WritesOnlyTheUsersChangesOntoTheFileAsItIsNow) {
    SaveRig s;
    s.rig.settings->change([](AppSettings& settings) {
        settings.summary.enabled = true;
        settings.application.showNotifications = false;
    });
    s.edit([](auto& c) { c.summarySpeakerContext = "Ann leads"; });
    s.save();
    EXPECT_EQ(s.model->saveMessage(), "Saved.");
    const AppSettings saved = s.stored();
    EXPECT_EQ(saved.summary.speakerContext, "Ann leads");
    EXPECT_TRUE(saved.summary.enabled) << "the API's change was put back";
    EXPECT_FALSE(saved.application.showNotifications) << "the API's change was put back";
    EXPECT_TRUE(s.model->settingsCopy().summaryEnabled) << "the pane shows the file's values after the save";
    EXPECT_FALSE(s.model->hasUnsavedSettings());
}

TEST(DashboardSettingsSave, AsksWhenAFieldTheUserChangedChangedInTheFileToo) {
    using Choice = SettingsSaveConflictQuestion::Choice;
    struct Case {
        Choice answer;
        std::string storedContext;
        bool saved;
    };
    for (const Case& c :
         {Case{Choice::cancel, "from the API", false}, Case{Choice::keepStored, "from the API", true},
          Case{Choice::useTyped, "typed", true}}) {
        test::DashboardRig rig;
        auto question = std::make_shared<ScriptedConflictQuestion>();
        question->answer = c.answer;
        auto d = rig.dependencies();
        d.settingsSaveConflictQuestion = question;
        test::RigViewModel model(rig, d);
        auto loaded = model.refresh();
        ASSERT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
        rig.settings->change([](AppSettings& settings) {
            settings.summary.speakerContext = "from the API";
            settings.summary.enabled = true;
        });
        SettingsWorkingCopy edited = model.settingsCopy();
        edited.summarySpeakerContext = "typed";
        edited.calendarAutopilotFilter = "all";
        model.setSettingsCopy(edited);
        model.saveSettings();
        ASSERT_TRUE(waitUntil([&] { return !model.isSavingSettings(); }));

        ASSERT_EQ(question->asked, std::vector<std::string>{"Speaker context"});
        const AppSettings stored = rig.settings->load(*rig.logger);
        EXPECT_EQ(stored.summary.speakerContext, c.storedContext);
        EXPECT_TRUE(stored.summary.enabled);
        EXPECT_EQ(calendarAutopilotSettings(stored.automation).filter,
                  c.saved ? "all" : "meeting_url_or_multiparticipant");
        if (c.saved) {
            EXPECT_EQ(model.saveMessage(), "Saved.");
            EXPECT_EQ(model.settingsCopy().summarySpeakerContext, c.storedContext);
            EXPECT_FALSE(model.hasUnsavedSettings());
        } else {
            EXPECT_EQ(model.saveMessage(), "Not saved: changed elsewhere meanwhile: Speaker context");
            EXPECT_TRUE(model.saveMessageIsError());
            EXPECT_TRUE(model.hasUnsavedSettings()) << "the edits stay to be saved";
        }
    }
}

TEST(DashboardSettingsSave, ASaveAskedWhileTheAutopilotSwitchIsStoredWaitsForIt) {
    SaveRig s;
    s.edit([](auto& c) { c.summarySpeakerContext = "Ann leads"; });
    const int saves = s.rig.settings->saveGate.arrivals();
    s.rig.settings->saveGate.close();
    s.model->toggleAutopilotEnabled();
    ASSERT_TRUE(waitUntil([&] { return s.rig.settings->saveGate.arrivals() > saves; }));
    s.model->saveSettings();
    EXPECT_TRUE(s.model->isSavingSettings());
    s.rig.settings->saveGate.open();
    ASSERT_TRUE(waitUntil([&] { return !s.model->isSavingSettings(); }));

    EXPECT_EQ(s.model->saveMessage(), "Saved.");
    EXPECT_TRUE(calendarAutopilotSettings(s.stored().automation).enabled)
        << "the file says what the pane shows";
    EXPECT_TRUE(s.model->settingsCopy().calendarAutopilotEnabled);
    EXPECT_EQ(s.stored().summary.speakerContext, "Ann leads");
    EXPECT_FALSE(s.model->hasUnsavedSettings());
}

TEST(DashboardSettingsSave, TheLoginItemChangesOnlyOnceTheFileIsSaved) {
    SaveRig s;
    s.edit([](auto& c) { c.launchAtLogin = true; });
    s.rig.settings->failSaves = true;
    s.save();
    EXPECT_TRUE(s.model->saveMessageIsError());
    EXPECT_TRUE(s.launchAtLogin->calls.empty()) << "switched on although the settings say off";
    s.rig.settings->failSaves = false;
    s.save();
    EXPECT_EQ(s.launchAtLogin->calls, std::vector<bool>{true});
}

// The limits an import and the local API keep: the pane's save refuses the same values with the
// same words and stores nothing of the save.
TEST(DashboardSettingsSave, RefusesValuesOutsideTheSettingsLimitsAndStoresNothing) {
    struct Case {
        const char* name;
        std::function<void(SettingsWorkingCopy&)> change;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"speaker context", [](auto& w) { w.summarySpeakerContext = std::string(20001, 'x'); },
              "Speaker context is longer than 20,000 characters."},
             {"port above the range", [](auto& w) { w.localHTTPAPIPort = 65616; },
              "Local HTTP API port must be between 1 and 65535."},
             {"port below the range", [](auto& w) { w.localHTTPAPIPort = -1; },
              "Local HTTP API port must be between 1 and 65535."},
         }) {
        SCOPED_TRACE(c.name);
        SaveRig s;
        const AppSettings before = s.stored();
        s.edit([&](auto& w) {
            w.calendarAutopilotFilter = "all";
            c.change(w);
        });
        s.save();
        EXPECT_EQ(s.model->saveMessage(), c.message);
        EXPECT_TRUE(s.model->saveMessageIsError());
        EXPECT_EQ(s.stored(), before);
    }
    SaveRig s;
    s.edit([](auto& w) { w.summarySpeakerContext = std::string(20000, 'x'); });
    s.save();
    EXPECT_EQ(s.model->saveMessage(), "Saved.") << "the limit itself is allowed";
}

}  // namespace
}  // namespace corvane
