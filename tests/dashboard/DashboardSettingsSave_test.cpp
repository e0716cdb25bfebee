// Saving the settings working copy: the signature, the refusals, every secret and side-effect
// step, the failures that must leave the keychain and the file as they were, and the rules that
// keep the saved baseline honest while saves, toggles and key replacements overlap.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <fstream>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "core/lifecycle/LaunchAtLoginController.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/ScopedEnvironment.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {
namespace {

// The variable exists for its initializer. Registering during static initialization puts the
// environment in place before the tests are run, and its SetUp then runs ahead of the first one.
// GoogleTest takes ownership of the pointer, so nothing here deletes it.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using test::waitUntil;

// Records the argument of each call in order, so one comparison checks both how often the login
// item was switched and to what. A vector of {true} means exactly one call that switched it on,
// and an empty vector means the save never got that far.
class RecordingLaunchAtLogin final : public LaunchAtLoginControlling {
  public:
    void setEnabled(bool enabled) override { calls.push_back(enabled); }
    std::vector<bool> calls;
};

// One dashboard whose pane has already loaded its settings, so a test starts with a working copy
// that equals the saved baseline. The callbacks capture this, so a rig has to stay at the address
// where it was constructed.
struct SaveRig {
    test::DashboardRig rig;
    std::shared_ptr<RecordingLaunchAtLogin> launchAtLogin = std::make_shared<RecordingLaunchAtLogin>();
    int apiRestarts = 0;
    int relaunchOffers = 0;
    // Declared last and therefore destroyed first, while the rig and the counters that its
    // callbacks touch still exist.
    std::unique_ptr<DashboardViewModel> model;

    explicit SaveRig(const AppSettings& stored = AppSettings::defaultSettings(),
                     const std::map<std::string, std::string>& secrets = {}) {
        // The seeding save comes before the subscription below, so it is not counted in
        // apiRestarts, and a test that saves once can expect exactly 1.
        rig.settings->save(stored);
        for (const auto& [key, value] : secrets) rig.keychain->save(key, value);
        // The road that restarts the local API's listener after a save.
        rig.settings->subscribe([this](const AppSettings&) { ++apiRestarts; });
        // The recorders have to be put into the dependencies before the model is built from them.
        auto d = rig.dependencies();
        d.launchAtLoginController = launchAtLogin;
        d.offerRelaunchForLanguageChange = [this] { ++relaunchOffers; };
        model = std::make_unique<test::RigViewModel>(rig, d);
        auto loaded = model->refresh();
        // A fatal ASSERT returns from the enclosing function, which GoogleTest does not allow in a
        // constructor, so a load that never finishes is reported here as a non-fatal failure.
        EXPECT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
    }
    // Changes a copy and hands the whole of it back through the setter, so the model gets the
    // chance to compare it with the baseline. Each call starts from the current copy, so earlier
    // unsaved edits stay in place.
    void edit(const std::function<void(SettingsWorkingCopy&)>& change) {
        SettingsWorkingCopy copy = model->settings().settingsCopy();
        change(copy);
        model->settings().setSettingsCopy(copy);
    }
    // Returns once no save is running, whether it was stored, failed or was refused at once, so
    // the caller still has to check the status text. A timeout here ends only this helper, and the
    // test goes on after it.
    void save() {
        model->saveSettings();
        ASSERT_TRUE(waitUntil([&] { return !model->settings().isSavingSettings(); }));
    }
    // Reads back through the store and not from the model, so tests compare what was written and
    // not what the pane believes it wrote.
    AppSettings stored() { return rig.settings->load(*rig.logger); }
    std::string log() {
        test::settle(100);  // the log is written off the GUI thread
        const auto text = readFileIfExists(rig.logger->logsDirectoryURL() / LoggingService::logFileName);
        // A log that cannot be read gives an empty string, so a test that looks for the absence of
        // a text should also look for a line that must be there.
        return text.value_or("");
    }
};

// The key has to match the passwordKeychainRef that settingsWithSecrets() stores. Together they
// describe a CalDAV password saved earlier.
const std::map<std::string, std::string> kStoredPassword{{"caldav-ref", "old password"}};

// Settings of a user whose CalDAV account is filled in but not switched on. Only the keychain
// reference is part of the settings. The password itself has to be seeded in the keychain, usually
// by passing kStoredPassword to the rig.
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
    const SettingsWorkingCopy loaded = s.model->settings().settingsCopy();
    const SettingsWorkingCopy changed = test::everySettingChanged(loaded);
    // Each round lays one changed field over the loaded copy, so a field left out of the signature
    // is reported by its own name and not hidden by the others.
    for (std::size_t field = 0; field < SettingsFields::count; ++field) {
        const char* name = SettingsFields::name(field);
        // If the fixture left a field at its loaded value, copying it would change nothing and the
        // check below would blame the signature for it.
        ASSERT_FALSE(SettingsFields::equals(field, loaded, changed))
            << name << ": the fixture changes every field";
        // Setting the loaded values again has to clear the unsaved state, which shows that it
        // depends on the values and not on whether something was ever edited.
        s.model->settings().setSettingsCopy(loaded);
        ASSERT_FALSE(s.model->settings().hasUnsavedSettings());
        SettingsWorkingCopy edited = loaded;
        SettingsFields::copy(field, edited, changed);
        s.model->settings().setSettingsCopy(edited);
        EXPECT_TRUE(s.model->settings().hasUnsavedSettings()) << name;
        const std::string signature = s.model->settings().currentSettingsSignature();
        // The search proves something only for values that everySettingChanged puts into the
        // secret fields, so this list and that fixture have to be kept in step.
        for (const char* secret : {"sk-typed-secret", "typed-api-secret", "typed-password-secret"})
            EXPECT_EQ(signature.find(secret), std::string::npos)
                << name << " shows a secret in the signature";
    }
    s.model->settings().setSettingsCopy(loaded);
    s.edit([](auto& c) { c.caldavPassword = "a"; });
    const auto first = s.model->settings().currentSettingsSignature();
    s.edit([](auto& c) { c.caldavPassword = "b"; });
    EXPECT_NE(s.model->settings().currentSettingsSignature(), first)
        << "a digest still tells two passwords apart";
    // Surrounding whitespace is dropped before the digest is taken: two spaces, "a" and a newline
    // give the digest of "a". The keychain still gets the password as typed, as the test of a full
    // save checks.
    s.edit([](auto& c) { c.caldavPassword = "  a\n"; });
    EXPECT_EQ(s.model->settings().currentSettingsSignature(), first) << "of the trimmed password";
}

TEST(DashboardSettingsSave, IsRefusedWhileTheCalendarSetupIsIncompleteAndDoesNothingWithoutChanges) {
    SaveRig s;
    // The spy is connected before the first save so that it would catch a signal sent from inside
    // the call.
    QSignalSpy saveState(&(*s.model).settings(), &SettingsPageModel::changed);
    s.model->saveSettings();
    EXPECT_EQ(saveState.count(), 0) << "nothing to save: not even a message";

    s.edit([](auto& c) {
        c.calDAVEnabled = true;
        c.caldavURL = "   ";
    });
    // These refusals are made inside saveSettings() itself, so the status can be read right after
    // the call without waiting.
    s.model->saveSettings();
    EXPECT_FALSE(s.model->settings().isSavingSettings());
    EXPECT_EQ(test::statusText(*s.model), "Enter CalDAV URL, username, and password first.");
    EXPECT_TRUE(test::statusIsError(*s.model));
    // With all three values present the first refusal no longer applies and the next one does: a
    // connection that was typed but not checked cannot be saved as enabled.
    s.edit([](auto& c) {
        c.caldavURL = "https://dav.test/";
        c.caldavUsername = "ann";
        c.caldavPassword = "pw";
    });
    s.model->saveSettings();
    EXPECT_EQ(test::statusText(*s.model), "Check CalDAV connection before saving.");
    EXPECT_FALSE(calDAVSettings(s.stored().automation).enabled);
}

TEST(DashboardSettingsSave, WritesSecretsSettingsAndSideEffects) {
    // Notifications start switched off, so switching them on below is a real change, and that
    // change is what leads to the permission request.
    AppSettings stored = settingsWithSecrets();
    stored.application.showNotifications = false;
    SaveRig s(stored, kStoredPassword);
    // With the default settings the loaded pane already lists a provider, which front() relies on.
    // Its id is needed because typed keys are held in a map by provider id.
    const std::string entryID = s.model->settings().settingsCopy().summaryProviderEntries.front().id;
    bool dockHidden = false;
    // The handler is static and holds a reference to the local dockHidden, which is why the last
    // step of the test replaces it with an empty one.
    DockIconController::setHandler([&](bool hide) { dockHidden = hide; });
    // The permission is still undecided, which is the state in which the save is expected to ask
    // for it, once.
    s.rig.permissions->set(PermissionService::PermissionKind::notifications,
                           PermissionService::PermissionStatus::notDetermined);

    // The padding in these values is deliberate, because the fields treat it differently. The
    // CalDAV password is stored with its spaces, while the API key, the provider key and the
    // calendar name are stored trimmed.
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

    EXPECT_EQ(test::statusText(*s.model), "Saved.");
    EXPECT_FALSE(test::statusIsError(*s.model));
    EXPECT_EQ(s.rig.keychain->load("caldav-ref"), " new password ") << "under the old reference, untrimmed";
    const AppSettings saved = s.stored();
    const auto api = localHTTPAPISettings(saved.automation);
    ASSERT_TRUE(api.apiKeyKeychainRef);
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens, 36 characters in all. The
    // stored settings had no API key reference, so the save had to make one.
    EXPECT_EQ(api.apiKeyKeychainRef->size(), 36u) << "a new UUID reference";
    EXPECT_EQ(s.rig.keychain->load(*api.apiKeyKeychainRef), "fresh-key");
    // Unlike the API key's random reference, this one is built from the entry's id, so the same
    // provider leads to the same keychain item. An id of "p1" would give
    // "summary-provider-p1-api-key".
    EXPECT_EQ(openAIAPIKeyKeychainRef(saved.summary.providers.front()),
              "summary-provider-" + entryID + "-api-key");
    EXPECT_EQ(s.rig.keychain->load("summary-provider-" + entryID + "-api-key"), "sk-typed");
    EXPECT_EQ(calDAVSettings(saved.automation).name, "home");
    EXPECT_EQ(calendarAutopilotSettings(saved.automation).filter, "all");
    EXPECT_TRUE(saved.application.launchAtLogin);
    EXPECT_EQ(s.launchAtLogin->calls, std::vector<bool>{true});
    EXPECT_EQ(s.rig.permissions->requests(PermissionService::PermissionKind::notifications), 1);
    EXPECT_TRUE(dockHidden);
    // Many fields changed, but the store told its subscribers once, so the settings went to the
    // file in a single write and the listener restarts a single time.
    EXPECT_EQ(s.apiRestarts, 1);
    EXPECT_EQ(s.relaunchOffers, 0);
    EXPECT_FALSE(s.model->settings().hasUnsavedSettings()) << "the saved values are the baseline";
    // Once stored, the typed password is replaced in the working copy by the mask, so the pane no
    // longer holds it in plain text.
    EXPECT_EQ(s.model->settings().settingsCopy().caldavPassword, SettingsWorkingCopy::storedPasswordMask);

    const std::string log = s.log();
    for (const char* secret : {"new password", "fresh-key", "sk-typed"})
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
    // Gives the search above its weight: an empty log would contain no secrets either.
    EXPECT_NE(log.find("Dashboard settings updated."), std::string::npos);
    DockIconController::setHandler({});
}

TEST(DashboardSettingsSave, ReportsALanguageChangeOnlyWhenTheEffectiveLanguageChanges) {
    test::TempDir home("corvane-home");
    // LANGUAGE is set to English so that "system" resolves to English. Going from "system" to "en"
    // then changes the stored choice but not the language in effect, while going from "en" to "ru"
    // changes both.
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
        EXPECT_EQ(test::statusText(*s.model), c.message) << c.from << " to " << c.to;
        EXPECT_EQ(s.relaunchOffers, c.offers);
        // The new choice is stored in both cases, including the one where no restart is offered.
        EXPECT_EQ(s.stored().application.locale, c.to);
    }
}

// Runs three saves over the same edits: one where the settings cannot be written, one where the
// keychain refuses, and one where both work. After each failure the state must equal the snapshot
// taken before the edits.
TEST(DashboardSettingsSave, AFailedSaveLeavesTheKeychainAndTheFileAsTheyWere) {
    SaveRig s(settingsWithSecrets(), kStoredPassword);
    const std::string entryID = s.model->settings().settingsCopy().summaryProviderEntries.front().id;
    const AppSettings before = s.stored();
    // A snapshot of the whole keychain, because a save can leave traces in two ways: by
    // overwriting the item under "caldav-ref" and by adding items for the API key and the provider
    // key.
    const auto keychainBefore = s.rig.keychain->contents();
    s.edit([&](auto& c) {
        c.caldavPassword = "new password";
        c.localApiKey = "fresh-key";
        c.summaryProviderAPIKeys[entryID] = "sk-typed";
        c.calendarAutopilotFilter = "all";
    });

    s.rig.settings->failSaves = true;
    s.save();
    EXPECT_EQ(test::statusText(*s.model), "The settings folder is read-only.");
    EXPECT_TRUE(test::statusIsError(*s.model));
    // Comparing everything covers both halves of the undo: the overwritten password is restored
    // and the items created by this save are removed.
    EXPECT_EQ(s.rig.keychain->contents(), keychainBefore) << "the old secrets are back, the new ones gone";
    EXPECT_EQ(s.stored(), before);
    EXPECT_TRUE(s.model->settings().hasUnsavedSettings()) << "the edits are still there to save again";

    s.rig.settings->failSaves = false;
    // Now the failure comes earlier, from the keychain itself, while the settings file could be
    // written. Nothing may reach the file in that case.
    s.rig.keychain->failSavesWith(-1);
    s.save();
    EXPECT_TRUE(test::statusIsError(*s.model));
    s.rig.keychain->failSavesWith(std::nullopt);
    EXPECT_EQ(s.rig.keychain->contents(), keychainBefore);
    EXPECT_EQ(s.stored(), before);

    // No edit is repeated here. The save works from what the two failures left in the working
    // copy.
    s.save();
    EXPECT_EQ(test::statusText(*s.model), "Saved.");
    EXPECT_EQ(s.rig.keychain->load("caldav-ref"), "new password");
}

TEST(DashboardSettingsSave, EditsTypedWhileTheSaveRunsAreKept) {
    SaveRig s;
    s.edit([](auto& c) { c.calendarAutopilotFilter = "all"; });
    // The count is taken before the gate closes because loading the pane may already have passed
    // it. Only an arrival beyond this number belongs to the save.
    const int arrivals = s.rig.settings->gate.arrivals();
    s.rig.settings->gate.close();
    s.model->saveSettings();
    // Waiting until the save stands at the gate makes sure that the next edit really falls into a
    // running save and not before it.
    ASSERT_TRUE(waitUntil([&] { return s.rig.settings->gate.arrivals() > arrivals; }));
    s.edit([](auto& c) { c.summarySpeakerContext = "typed during the save"; });
    s.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !s.model->settings().isSavingSettings(); }));
    // A refresh straight after the save reads the file again, where the speaker context is still
    // empty. It must not replace the unsaved text with that stored value.
    auto refreshed = s.model->refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }));

    EXPECT_EQ(test::statusText(*s.model), "Saved.");
    EXPECT_EQ(s.model->settings().settingsCopy().summarySpeakerContext, "typed during the save");
    EXPECT_EQ(s.model->settings().settingsCopy().calendarAutopilotFilter, "all");
    EXPECT_EQ(s.stored().summary.speakerContext, "") << "it was not part of the save";
    EXPECT_TRUE(s.model->settings().hasUnsavedSettings()) << "and still counts as unsaved";
    // Undoing the late edit leaves "all" as the only difference from the settings first loaded.
    // That this counts as no change proves that the baseline took over the saved filter and did
    // not take over the text typed meanwhile.
    s.edit([](auto& c) { c.summarySpeakerContext = ""; });
    EXPECT_FALSE(s.model->settings().hasUnsavedSettings()) << "the baseline moved to what was saved";
    EXPECT_EQ(test::statusText(*s.model), std::nullopt) << "\"Saved.\" is not kept through a later edit";

    s.edit([](auto& c) { c.summarySpeakerContext = "typed after the save"; });
    s.save();
    EXPECT_EQ(test::statusText(*s.model), "Saved.");
    s.edit([](auto& c) { c.summarySpeakerContext = "typed after that"; });
    EXPECT_EQ(test::statusText(*s.model), std::nullopt) << "\"Saved.\" under unsaved edits";
}

// Checks the exclusion in both directions by holding first the save and then the key replacement
// at the closed gate while the other is asked for.
TEST(DashboardSettingsSave, KeyReplacementAndSaveExcludeEachOther) {
    SaveRig s;
    s.edit([](auto& c) { c.localApiKey = "typed-key"; });
    s.rig.settings->gate.close();
    // The save is marked as running before this call returns, so the key replacement on the next
    // line already meets it and is refused without a wait.
    s.model->saveSettings();
    s.model->regenerateLocalApiKey();
    EXPECT_FALSE(s.model->settings().isRegeneratingLocalApiKey()) << "refused while a save runs";
    s.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !s.model->settings().isSavingSettings(); }));

    s.rig.settings->gate.close();
    s.model->regenerateLocalApiKey();
    ASSERT_TRUE(s.model->settings().isRegeneratingLocalApiKey());
    // The save needs something to store. Without unsaved edits it would do nothing anyway, and its
    // not starting would say nothing about the key replacement.
    s.edit([](auto& c) { c.summarySpeakerContext = "edited"; });
    s.model->saveSettings();
    EXPECT_FALSE(s.model->settings().isSavingSettings()) << "refused while the key is replaced";
    s.rig.settings->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !s.model->settings().isRegeneratingLocalApiKey(); }));

    const std::string key = s.model->settings().settingsCopy().localApiKey;
    EXPECT_EQ(test::statusText(*s.model), "API key updated.");
    const auto reference = localHTTPAPISettings(s.stored().automation).apiKeyKeychainRef;
    ASSERT_TRUE(reference);
    EXPECT_EQ(s.rig.keychain->load(*reference), key) << "the key shown is the key stored";
    // This save stores the edit made during the replacement and has to leave the new key alone
    // under the same reference.
    s.save();
    EXPECT_EQ(s.rig.keychain->load(*reference), key);
}

TEST(DashboardSettingsSave, TheAutopilotSwitchMovesOnlyItsOwnFieldOfTheBaseline) {
    SaveRig s;
    // An unsaved edit in another field is present before the switch is used, because the switch is
    // stored at once and could easily take that edit along or drop it.
    s.edit([](auto& c) { c.calendarAutopilotFilter = "all"; });
    s.model->toggleAutopilotEnabled();
    // The edit left no status message, so the first one to appear comes from the switch and marks
    // its end.
    ASSERT_TRUE(waitUntil([&] { return test::statusText(*s.model).has_value(); }));
    EXPECT_EQ(test::statusText(*s.model), "Autopilot enabled.");
    EXPECT_TRUE(s.model->settings().settingsCopy().calendarAutopilotEnabled);
    EXPECT_TRUE(calendarAutopilotSettings(s.stored().automation).enabled);
    EXPECT_EQ(calendarAutopilotSettings(s.stored().automation).filter, "meeting_url_or_multiparticipant")
        << "only the switch is saved";
    EXPECT_TRUE(s.model->settings().hasUnsavedSettings()) << "the filter edit is still unsaved";
    // Going back to the stored filter leaves the switch as the only possible difference. If the
    // baseline had kept the old switch position, the pane would now claim an unsaved change.
    s.edit([](auto& c) { c.calendarAutopilotFilter = "meeting_url_or_multiparticipant"; });
    EXPECT_FALSE(s.model->settings().hasUnsavedSettings()) << "no phantom change from the switch";
}

// Each switch turns over the stored value, so two in a row must give on and then off. If both read
// the value before either had stored it, both would read off and store on, and one click would be
// lost.
TEST(DashboardSettingsSave, OverlappingAutopilotSwitchesRunOneAfterAnother) {
    SaveRig s;
    const int loads = s.rig.settings->loads;
    const int saves = s.rig.settings->saveGate.arrivals();
    // The first switch is held at its save, after reading the stored switch.
    s.rig.settings->saveGate.close();
    s.model->toggleAutopilotEnabled();
    s.model->toggleAutopilotEnabled();
    // From here the first switch has read its value and waits to write, which is the moment when a
    // second one running beside it would read the old value.
    ASSERT_TRUE(waitUntil([&] { return s.rig.settings->saveGate.arrivals() > saves; }));
    // Gives the second switch time to run ahead, if anything let it, before the first one is
    // allowed to finish.
    test::settle(50);
    s.rig.settings->saveGate.open();
    // One read for each switch. The second belongs to the queued switch, which can start only
    // after the first has been stored.
    ASSERT_TRUE(waitUntil([&] { return s.rig.settings->loads == loads + 2; }));
    ASSERT_TRUE(waitUntil([&] { return test::statusText(*s.model) == "Autopilot disabled."; }));
    EXPECT_FALSE(calendarAutopilotSettings(s.stored().automation).enabled)
        << "on, then off again: none is lost";
    EXPECT_FALSE(s.model->settings().settingsCopy().calendarAutopilotEnabled);
    EXPECT_FALSE(s.model->settings().hasUnsavedSettings());
}

TEST(DashboardSettingsLoad, ProviderEntriesSharingAnIdTakeTheLastKey) {
    AppSettings settings = AppSettings::defaultSettings();
    auto first = openAIProviderConfiguration();
    first.id = "dup";
    setOpenAIAPIKeyKeychainRef(first, "ref-1");
    // Copied after the id was set, so both entries are called "dup" and differ only in their
    // keychain reference.
    auto second = first;
    setOpenAIAPIKeyKeychainRef(second, "ref-2");
    settings.summary.providers = {first, second};
    SaveRig s(settings, {{"ref-1", "first key"}, {"ref-2", "second key"}});
    // Calls the loading step directly. The keys are collected in a map by provider id, so the
    // second entry's key replaces the first one's under "dup".
    const auto copy = SettingsSection::loadSettings(s.model->dependencies());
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
    // The port is only typed, never saved, so the address has to come from the working copy.
    s.edit([](auto& c) { c.localHTTPAPIPort = 50123; });
    EXPECT_EQ(s.model->settings().localAPIBaseURL(), "http://127.0.0.1:50123") << "before any save";

    struct Case {
        std::string selection, language, docs;
    };
    // An explicit choice wins over LANGUAGE. With "system", the first entry of the colon-separated
    // list decides: "ru_RU:en_US" leads to the Russian page and "en_US:ru_RU" to the English one.
    for (const Case& c :
         std::vector<Case>{{"ru", "en_US", "https://ru.corvane.app/api-contract.md"},
                           {"en", "ru_RU", "https://corvane.app/api-contract.md"},
                           {"system", "ru_RU:en_US", "https://ru.corvane.app/api-contract.md"},
                           {"system", "en_US:ru_RU", "https://corvane.app/api-contract.md"}}) {
        environment.set("LANGUAGE", c.language);
        s.edit([&](auto& copy) { copy.languageSelection = c.selection; });
        EXPECT_EQ(s.model->settings().apiDocsURL(), c.docs) << c.selection << " with " << c.language;
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Stores a value other than the default in every field, loads the pane and compares field by
// field. A field that the loading step forgets would keep its default and show up by name.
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
    // The values are positional: enabled, filter, start lead, stop grace, pre-end notification,
    // mute microphone, participant count mode, participant count and poll interval. The numbers
    // all differ, so two fields swapped while loading cannot go unnoticed.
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

    // The CalDAV password is stored as an empty string on purpose. The item exists, and that alone
    // decides whether the pane shows the mask.
    SaveRig s(settings, {{"p1-ref", "sk-1"}, {"api-ref", "api-key"}, {"dav-ref", ""}});
    const SettingsWorkingCopy& c = s.model->settings().settingsCopy();
    SettingsWorkingCopy expected;
    expected.summaryEnabled = true;
    expected.summarySpeakerContext = "Ann leads";
    // The list is taken from the loaded copy, so the comparison at the end cannot judge it. Its
    // size and id are checked here instead.
    expected.summaryProviderEntries = c.summaryProviderEntries;
    ASSERT_EQ(c.summaryProviderEntries.size(), 1u);
    EXPECT_EQ(c.summaryProviderEntries[0].id, "p1");
    expected.summaryProviderAPIKeys = {{"p1", "sk-1"}};
    expected.localApiKey = "api-key";
    expected.localHTTPAPIEnabled = true;
    expected.localHTTPAPIPort = 50000;
    expected.automationSourceSettings = SettingsFields::automationSettingsSnapshot(settings);
    // The snapshot has to carry automation settings that have no working value of their own, such
    // as this poll interval.
    EXPECT_EQ(windowObserverSettings(c.automationSourceSettings.automation).pollIntervalSec, 7);
    expected.calDAVEnabled = true;
    expected.calDAVCalendarID = "work";
    expected.caldavURL = "https://dav.test/";
    expected.caldavUsername = "ann";
    expected.caldavPassword = SettingsWorkingCopy::storedPasswordMask;  // an empty stored value counts
    expected.calendarAutopilotEnabled = true;
    expected.calendarAutopilotFilter = "all";
    expected.calendarAutopilotStartLeadSec = 11;
    expected.calendarAutopilotStopGraceSec = 12;
    expected.calendarAutopilotPreEndNotificationSec = 13;
    expected.calendarAutopilotMuteMicrophone = true;
    expected.calendarAutopilotParticipantCountMode = "fixed";
    expected.calendarAutopilotParticipantCount = 4;
    expected.calendarAutopilotPollIntervalSec = 15;
    expected.languageSelection = "ru";
    expected.launchAtLogin = true;
    expected.hideDockIcon = true;
    expected.showNotifications = false;
    expected.disableSummaryFooter = true;
    expected.fluidAudioSTTThreshold = 0.5;
    expected.fluidAudioSTTSpeakersMode = "fixed";
    expected.fluidAudioSTTSpeakersCount = 3;
    expected.microphoneVoiceProcessingEnabled = false;
    const SettingsWorkingCopy defaults;
    // Two checks for each field: the expected value differs from the default, and the loaded value
    // equals the expected one. A field added later without a value in this fixture fails the first
    // check, which is the reminder to extend it.
    for (std::size_t field = 0; field < SettingsFields::count; ++field) {
        const char* name = SettingsFields::name(field);
        EXPECT_FALSE(SettingsFields::equals(field, expected, defaults))
            << name << ": the fixture stores a value of its own";
        EXPECT_TRUE(SettingsFields::equals(field, c, expected)) << name;
    }
    // Address, user name and a stored password are all present, so the pane can be saved again
    // without a new connection check.
    EXPECT_TRUE(s.model->settings().calendarConnectionVerified())
        << "a complete stored connection counts as checked";
    EXPECT_FALSE(s.model->settings().hasUnsavedSettings());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Answers the save conflict question with a prepared choice and records the field names it was
// asked about. An empty list therefore shows that the save never asked.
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
    // Built without SaveRig, because reads have to fail from the very first refresh and SaveRig
    // has already loaded the pane when its constructor returns.
    test::DashboardRig rig;
    AppSettings stored = AppSettings::defaultSettings();
    stored.summary.enabled = true;
    stored.summary.speakerContext = "Ann leads";
    stored.application.showNotifications = false;
    // The stored values differ from the defaults, so writing an unread working copy over them
    // would be visible afterwards.
    rig.settings->save(stored);
    rig.settings->failReads = true;
    test::RigViewModel model(rig);
    auto refreshed = model.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }));
    // The double negation says that the pane still needs a load: the refresh ended, but it did not
    // count as one.
    EXPECT_FALSE(!model.settings().needsLoad());
    EXPECT_EQ(model.settings().settingsReadError(), "Permission denied");

    SettingsWorkingCopy edited = model.settings().settingsCopy();
    edited.calendarAutopilotFilter = "all";
    model.settings().setSettingsCopy(edited);
    EXPECT_FALSE(model.settings().canSaveSettings());
    model.saveSettings();
    EXPECT_FALSE(model.settings().isSavingSettings());
    EXPECT_EQ(test::statusText(model), "Settings could not be read: Permission denied");
    EXPECT_TRUE(test::statusIsError(model));

    const auto exported = rig.folder.path() / "export.json";
    model.settings().exportSettingsConfig(exported.string());
    // The refused save has left its own message in the status line, so the end of the export is
    // recognised by that message changing.
    ASSERT_TRUE(waitUntil(
        [&] { return test::statusText(model) != "Settings could not be read: Permission denied"; }));
    EXPECT_EQ(test::statusText(model),
              "Failed to export config: Settings could not be read: Permission denied");
    EXPECT_FALSE(std::filesystem::exists(exported)) << "defaults are not exported as the settings";

    // Readable again: the next refresh loads what is stored, and a save changes only its edit.
    rig.settings->failReads = false;
    refreshed = model.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }));
    ASSERT_TRUE(!model.settings().needsLoad());
    EXPECT_FALSE(model.settings().settingsReadError());
    EXPECT_EQ(model.settings().settingsCopy().summarySpeakerContext, "Ann leads");
    // The edit is made again on the freshly loaded copy. The older one was based on values that
    // never came from the file and would count as changes to every field that differs.
    edited = model.settings().settingsCopy();
    edited.calendarAutopilotFilter = "all";
    model.settings().setSettingsCopy(edited);
    model.saveSettings();
    ASSERT_TRUE(waitUntil([&] { return !model.settings().isSavingSettings(); }));
    EXPECT_EQ(test::statusText(model), "Saved.");
    const AppSettings saved = rig.settings->load(*rig.logger);
    EXPECT_TRUE(saved.summary.enabled);
    EXPECT_EQ(saved.summary.speakerContext, "Ann leads");
    EXPECT_FALSE(saved.application.showNotifications);
    EXPECT_EQ(calendarAutopilotSettings(saved.automation).filter, "all");
}

// What changed in the file since the pane loaded it (the local API) is shown before anything is
// saved, and then stays; a field changed on both sides is asked about.
TEST(DashboardSettingsSave, WritesOnlyTheUsersChangesOntoTheFileAsItIsNow) {
    SaveRig s;
    // Changes the stored settings behind the pane's back. Neither field is one the user edits
    // below, so this is an outside change without a conflict.
    s.rig.settings->change([](AppSettings& settings) {
        settings.summary.enabled = true;
        settings.application.showNotifications = false;
    });
    s.edit([](auto& c) { c.summarySpeakerContext = "Ann leads"; });
    // The first save stores nothing. It takes the outside values into the pane, keeps the user's
    // edit on top and asks for another look, and only the second save writes.
    s.save();
    EXPECT_EQ(test::statusText(*s.model),
              "Not saved: the settings file changed outside the dashboard. Check what the pane shows now "
              "and save again.");
    EXPECT_TRUE(test::statusIsError(*s.model));
    EXPECT_EQ(s.stored().summary.speakerContext, "") << "saved values the pane never showed";
    EXPECT_TRUE(s.model->settings().settingsCopy().summaryEnabled) << "the pane shows the file's values";
    EXPECT_FALSE(s.model->settings().settingsCopy().showNotifications);
    EXPECT_EQ(s.model->settings().settingsCopy().summarySpeakerContext, "Ann leads") << "the edit stays";
    ASSERT_TRUE(s.model->settings().canSaveSettings());
    s.save();
    EXPECT_EQ(test::statusText(*s.model), "Saved.");
    const AppSettings saved = s.stored();
    EXPECT_EQ(saved.summary.speakerContext, "Ann leads");
    EXPECT_TRUE(saved.summary.enabled) << "the API's change was put back";
    EXPECT_FALSE(saved.application.showNotifications) << "the API's change was put back";
    EXPECT_TRUE(s.model->settings().settingsCopy().summaryEnabled)
        << "the pane shows the file's values after the save";
    EXPECT_FALSE(s.model->settings().hasUnsavedSettings());
}

TEST(DashboardSettingsSave, AsksWhenAFieldTheUserChangedChangedInTheFileToo) {
    using Choice = SettingsSaveConflictQuestion::Choice;
    struct Case {
        Choice answer;
        std::string storedContext;
        bool saved;
    };
    // Cancelling stores nothing at all. Keeping the stored value still saves the user's other
    // edits, and using the typed value overwrites the one in the file.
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
        // One change collides with the user's edit and one does not. The second makes the first
        // save stop and show the file's values, so the question comes only with the second save.
        rig.settings->change([](AppSettings& settings) {
            settings.summary.speakerContext = "from the API";
            settings.summary.enabled = true;
        });
        SettingsWorkingCopy edited = model.settings().settingsCopy();
        edited.summarySpeakerContext = "typed";
        edited.calendarAutopilotFilter = "all";
        model.settings().setSettingsCopy(edited);
        // The switch the API turned on is shown first; the field changed on both sides stays typed.
        model.saveSettings();
        ASSERT_TRUE(waitUntil([&] { return !model.settings().isSavingSettings(); }));
        EXPECT_TRUE(question->asked.empty());
        EXPECT_TRUE(model.settings().settingsCopy().summaryEnabled);
        EXPECT_EQ(model.settings().settingsCopy().summarySpeakerContext, "typed");
        model.saveSettings();
        ASSERT_TRUE(waitUntil([&] { return !model.settings().isSavingSettings(); }));

        // Asked once, and only about the field changed on both sides. The filter was changed by
        // the user alone and the summary switch by the file alone, so neither is named.
        ASSERT_EQ(question->asked, std::vector<std::string>{"Speaker context"});
        const AppSettings stored = rig.settings->load(*rig.logger);
        EXPECT_EQ(stored.summary.speakerContext, c.storedContext);
        EXPECT_TRUE(stored.summary.enabled);
        // Cancelling drops the whole save, including the filter that nobody disputed.
        EXPECT_EQ(calendarAutopilotSettings(stored.automation).filter,
                  c.saved ? "all" : "meeting_url_or_multiparticipant");
        if (c.saved) {
            EXPECT_EQ(test::statusText(model), "Saved.");
            // After the save the pane shows the value that won, so a later save does not bring the
            // other one back.
            EXPECT_EQ(model.settings().settingsCopy().summarySpeakerContext, c.storedContext);
            EXPECT_FALSE(model.settings().hasUnsavedSettings());
        } else {
            EXPECT_EQ(test::statusText(model), "Not saved: changed elsewhere meanwhile: Speaker context");
            EXPECT_TRUE(test::statusIsError(model));
            EXPECT_TRUE(model.settings().hasUnsavedSettings()) << "the edits stay to be saved";
        }
    }
}

// Both sides arrived at the same value: nothing to choose between, so nothing is asked.
TEST(DashboardSettingsSave, AFieldChangedToTheSameValueInThePaneAndTheFileIsNoConflict) {
    test::DashboardRig rig;
    auto question = std::make_shared<ScriptedConflictQuestion>();
    // If the question were asked after all, this answer would stop the save, so the "Saved." below
    // depends on its not being asked.
    question->answer = SettingsSaveConflictQuestion::Choice::cancel;
    auto d = rig.dependencies();
    d.settingsSaveConflictQuestion = question;
    test::RigViewModel model(rig, d);
    auto loaded = model.refresh();
    ASSERT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
    rig.settings->change([](AppSettings& settings) { settings.summary.speakerContext = "same"; });
    SettingsWorkingCopy edited = model.settings().settingsCopy();
    edited.summarySpeakerContext = "same";
    edited.calendarAutopilotFilter = "all";
    model.settings().setSettingsCopy(edited);
    // One save is enough here, unlike after other outside changes: the file holds nothing that the
    // pane does not already show.
    model.saveSettings();
    ASSERT_TRUE(waitUntil([&] { return !model.settings().isSavingSettings(); }));

    EXPECT_TRUE(question->asked.empty());
    EXPECT_EQ(test::statusText(model), "Saved.");
    const AppSettings stored = rig.settings->load(*rig.logger);
    EXPECT_EQ(stored.summary.speakerContext, "same");
    EXPECT_EQ(calendarAutopilotSettings(stored.automation).filter, "all");
    EXPECT_FALSE(model.settings().hasUnsavedSettings());
}

TEST(DashboardSettingsSave, ASaveAskedWhileTheAutopilotSwitchIsStoredWaitsForIt) {
    SaveRig s;
    s.edit([](auto& c) { c.summarySpeakerContext = "Ann leads"; });
    const int saves = s.rig.settings->saveGate.arrivals();
    s.rig.settings->saveGate.close();
    s.model->toggleAutopilotEnabled();
    ASSERT_TRUE(waitUntil([&] { return s.rig.settings->saveGate.arrivals() > saves; }));
    // The save is accepted while the switch is still held at its write. It counts as running from
    // now on but has to wait its turn.
    s.model->saveSettings();
    EXPECT_TRUE(s.model->settings().isSavingSettings());
    s.rig.settings->saveGate.open();
    ASSERT_TRUE(waitUntil([&] { return !s.model->settings().isSavingSettings(); }));

    EXPECT_EQ(test::statusText(*s.model), "Saved.");
    // The save was asked before the switch had been stored. It must neither put the old position
    // back nor take the switch's own write for an outside change.
    EXPECT_TRUE(calendarAutopilotSettings(s.stored().automation).enabled)
        << "the file says what the pane shows";
    EXPECT_TRUE(s.model->settings().settingsCopy().calendarAutopilotEnabled);
    EXPECT_EQ(s.stored().summary.speakerContext, "Ann leads");
    EXPECT_FALSE(s.model->settings().hasUnsavedSettings());
}

TEST(DashboardSettingsSave, TheLoginItemChangesOnlyOnceTheFileIsSaved) {
    SaveRig s;
    s.edit([](auto& c) { c.launchAtLogin = true; });
    s.rig.settings->failSaves = true;
    s.save();
    EXPECT_TRUE(test::statusIsError(*s.model));
    // The failed save must not touch the login item, or the system and the settings file would
    // disagree. The single call recorded at the end comes from the second save.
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
    // The long text is one character over the limit. The high port is 65616, and 65616 - 65536 =
    // 80, so a check made after cutting the number to 16 bits would let it through as a valid
    // port.
    for (const Case& c : std::vector<Case>{
             {"speaker context", [](auto& w) { w.summarySpeakerContext = std::string(20001, 'x'); },
              "Speaker context is longer than 20,000 characters."},
             {"port above the range", [](auto& w) { w.localHTTPAPIPort = 65616; },
              "Local HTTP API port must be between 1 and 65535."},
             {"port below the range", [](auto& w) { w.localHTTPAPIPort = -1; },
              "Local HTTP API port must be between 1 and 65535."},
             {"a stop that never comes", [](auto& w) { w.calendarAutopilotStopGraceSec = 1'000'000'000'000; },
              "Stop after must be between 0 and 3600."},
         }) {
        SCOPED_TRACE(c.name);
        SaveRig s;
        const AppSettings before = s.stored();
        // Each case also makes a valid edit, so the comparison with the earlier settings shows
        // that a refusal stores nothing, not even the values within the limits.
        s.edit([&](auto& w) {
            w.calendarAutopilotFilter = "all";
            c.change(w);
        });
        s.save();
        EXPECT_EQ(test::statusText(*s.model), c.message);
        EXPECT_TRUE(test::statusIsError(*s.model));
        EXPECT_EQ(s.stored(), before);
    }
    SaveRig s;
    s.edit([](auto& w) { w.summarySpeakerContext = std::string(20000, 'x'); });
    s.save();
    EXPECT_EQ(test::statusText(*s.model), "Saved.") << "the limit itself is allowed";
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The pane over a settings file of its own, as the application has it.
struct FileBackedPane {
    // The comma expression saves the settings and yields true, which turns the save into a step of
    // member initialization. Members are initialized in the order of their declaration, so the
    // store exists by then and the model does not yet.
    explicit FileBackedPane(const AppSettings& stored) : written((store->save(stored), true)) {}
    bool refreshed() {
        auto done = model.refresh();
        return waitUntil([&] { return done.isFinished(); });
    }
    // True means only that the save came to an end in time. It may have been refused, so the
    // caller has to check the status text.
    bool saved() {
        model.saveSettings();
        return waitUntil([&] { return !model.settings().isSavingSettings(); });
    }

    test::DashboardRig rig;
    const std::shared_ptr<AppSettingsStore> store =
        std::make_shared<AppSettingsStore>(rig.folder.path() / "home");
    // Its place matters more than its value: it stands after store and before model, so the file
    // is written before anything can read it. Moving it would break that order.
    const bool written;
    DashboardDependencies dependencies = [this] {
        auto d = rig.dependencies();
        d.appSettingsStore = store;
        return d;
    }();
    test::RigViewModel model{rig, dependencies};
};

// An old flat settings file restored under the open pane is set aside on its first read, as at
// start. The refresh that reads it shows what is in force now and says so; a save asked before
// that refresh stores nothing and shows it too. Only values the pane showed are ever saved, and
// the dashboard's own writes are not taken for a change made outside it.
TEST(DashboardSettingsSave, ARestoredSettingsFileIsShownBeforeAnySave) {
    // Checks the fixed beginning and end of the message and one name in between, since the list of
    // changed fields may hold others too. No status at all counts as false.
    const auto isReloaded = [](const std::optional<std::string>& status) {
        return status &&
               status->starts_with(
                   "The settings file changed outside the dashboard: the pane shows what it "
                   "holds now. Changed: ") &&
               status->find("Speaker context") != std::string::npos &&
               status->ends_with(". Your unsaved changes are kept.");
    };
    for (const bool refreshFirst : {true, false}) {
        SCOPED_TRACE(refreshFirst ? "refreshed before the save" : "saved at once");
        AppSettings stored = AppSettings::defaultSettings();
        stored.summary.speakerContext = "Ann leads";
        stored.application.showNotifications = false;
        FileBackedPane pane(stored);
        auto& model = pane.model;
        auto& rig = pane.rig;
        const auto& store = pane.store;
        const auto refreshed = [&pane] { return pane.refreshed(); };
        ASSERT_TRUE(refreshed());
        ASSERT_EQ(model.settings().settingsCopy().summarySpeakerContext, "Ann leads");
        SettingsWorkingCopy edited = model.settings().settingsCopy();
        edited.calendarAutopilotFilter = "all";
        model.settings().setSettingsCopy(edited);
        // A refresh with an unsaved edit but an untouched file has to stay silent, so the message
        // expected later can come only from the replaced file.
        ASSERT_TRUE(refreshed());
        EXPECT_FALSE(test::statusText(model)) << "nothing changed outside the dashboard yet";

        // A backup of the older flat form copied over the file.
        std::ofstream(store->settingsFileURL()) << R"({"locale": "ru", "summaryEnabled": true})";
        if (refreshFirst) {
            ASSERT_TRUE(refreshed());
            EXPECT_TRUE(isReloaded(test::statusText(model))) << *test::statusText(model);
        } else {
            // The save is the first to read the replaced file here. It has to notice the change
            // itself, store nothing and leave the pane as the refresh would have.
            model.saveSettings();
            ASSERT_TRUE(waitUntil([&] { return !model.settings().isSavingSettings(); }));
            EXPECT_EQ(test::statusText(model),
                      "Not saved: the settings file changed outside the dashboard. Check what the pane shows "
                      "now and save again.");
            EXPECT_EQ(calendarAutopilotSettings(store->load(*rig.logger).automation).filter,
                      "meeting_url_or_multiparticipant");
        }
        // The replaced file is not lost: it is found beside the settings file under a name that
        // begins with "settings.legacy-".
        bool setAside = false;
        for (const auto& entry : std::filesystem::directory_iterator(store->settingsFileURL().parent_path()))
            setAside = setAside || entry.path().filename().string().starts_with("settings.legacy-");
        EXPECT_TRUE(setAside);
        const SettingsWorkingCopy& shown = model.settings().settingsCopy();
        // "Ann leads" and the notifications switched off were loaded from the previous file. The
        // defaults are in force now, so both must leave the pane, while the user's own edit
        // remains.
        EXPECT_EQ(shown.summarySpeakerContext, "") << "the pane shows what is in force";
        EXPECT_TRUE(shown.showNotifications);
        EXPECT_EQ(shown.calendarAutopilotFilter, "all") << "the edit stays";

        model.saveSettings();
        ASSERT_TRUE(waitUntil([&] { return !model.settings().isSavingSettings(); }));
        EXPECT_EQ(test::statusText(model), "Saved.");
        const AppSettings saved = store->load(*rig.logger);
        EXPECT_EQ(saved.summary.speakerContext, "");
        EXPECT_TRUE(saved.application.showNotifications);
        EXPECT_EQ(calendarAutopilotSettings(saved.automation).filter, "all");

        // The switch writes the file from within the dashboard. The refresh after it has to
        // recognise that write as its own and leave the message standing, where a mistaken one
        // would announce an outside change.
        model.toggleAutopilotEnabled();
        ASSERT_TRUE(waitUntil([&] { return test::statusText(model) == "Autopilot enabled."; }));
        ASSERT_TRUE(refreshed());
        EXPECT_EQ(test::statusText(model), "Autopilot enabled.");
        EXPECT_FALSE(model.settings().hasUnsavedSettings());
    }
}

// A backup restored under the open pane replaces every part the pane shows, lists and nested
// settings included, and the status line names them: a file without summary providers empties
// the list the pane showed (its entries came from the file), and a save asked before the pane
// showed it stores nothing and shows it.
TEST(DashboardSettingsSave, ARestoredBackupReplacesEveryPartAndNamesIt) {
    for (const bool refreshFirst : {true, false}) {
        SCOPED_TRACE(refreshFirst ? "refreshed before the save" : "saved at once");
        AppSettings current = AppSettings::defaultSettings();
        auto provider = openAIProviderConfiguration();
        setOpenAIAPIKeyKeychainRef(provider, "kept-ref");
        current.summary.providers = {provider};
        auto calDAV = calDAVSettings(current.automation);
        calDAV.config.url = "https://dav.test/";
        calDAV.config.username = "ann";
        calDAV.name = "work";
        setCalDAVSettings(current.automation, calDAV);
        // The backup differs from the current file in a list, in nested settings and in plain text
        // fields, and it lists no provider and no calendar name.
        AppSettings backup = AppSettings::defaultSettings();
        auto observer = windowObserverSettings(backup.automation);
        observer.stableMatchSec = 20;
        observer.rules.resize(1);
        setWindowObserverSettings(backup.automation, observer);
        auto backupCalDAV = calDAVSettings(backup.automation);
        backupCalDAV.config.url = "https://dav.elsewhere.test/";
        backupCalDAV.config.username = "bob";
        setCalDAVSettings(backup.automation, backupCalDAV);

        FileBackedPane pane(current);
        // The key is put into the keychain before the first refresh, which is the one that reads
        // it.
        pane.rig.keychain->save("kept-ref", "sk-kept");
        auto& model = pane.model;
        const auto& store = pane.store;
        ASSERT_TRUE(pane.refreshed());
        ASSERT_EQ(model.settings().settingsCopy().summaryProviderEntries.size(), 1u);
        ASSERT_EQ(model.settings().settingsCopy().summaryProviderAPIKeys.size(), 1u);
        SettingsWorkingCopy edited = model.settings().settingsCopy();
        edited.summarySpeakerContext = "Ann leads";
        model.settings().setSettingsCopy(edited);

        // Written in the store's own format, so unlike an old flat file it is read as settings in
        // force.
        writeFileAtomically(store->settingsFileURL(), AppSettingsStore::encode(backup));
        if (refreshFirst) {
            ASSERT_TRUE(pane.refreshed());
        } else {
            ASSERT_TRUE(pane.saved());
            EXPECT_EQ(test::statusText(model),
                      "Not saved: the settings file changed outside the dashboard. Check what the pane shows "
                      "now and save again.");
        }
        const SettingsWorkingCopy& shown = model.settings().settingsCopy();
        EXPECT_TRUE(shown.summaryProviderEntries.empty()) << "the restored file holds no provider";
        // Compared in normalized form, because the observer settings built above are raw and the
        // loaded ones have been through the store.
        EXPECT_EQ(windowObserverSettings(shown.automationSourceSettings.automation), observer.normalized());
        EXPECT_EQ(shown.caldavURL, "https://dav.elsewhere.test/");
        EXPECT_EQ(shown.caldavUsername, "bob");
        // An empty value in the backup replaces "work" like any other. Values the user did not
        // edit are not merged with the old ones.
        EXPECT_EQ(shown.calDAVCalendarID, "");
        EXPECT_EQ(shown.summarySpeakerContext, "Ann leads") << "the edit stays";
        // Only the refresh lists the changed parts. A save that stops because of the change shows
        // a fixed message instead.
        if (refreshFirst) {
            const auto status = test::statusText(model).value_or("");
            for (const char* part : {"Providers", "Window Observer", "CalDAV URL"})
                EXPECT_NE(status.find(part), std::string::npos) << part << " in: " << status;
            // The key went with its provider: only the list changed.
            EXPECT_EQ(status.find("API key"), std::string::npos) << status;
        }

        // What the pane shows is what a later save keeps: still no provider in the file.
        ASSERT_TRUE(pane.saved());
        EXPECT_EQ(test::statusText(model), "Saved.");
        const AppSettings saved = store->load(*pane.rig.logger);
        EXPECT_TRUE(saved.summary.providers.empty());
        EXPECT_EQ(windowObserverSettings(saved.automation), observer.normalized());
        EXPECT_EQ(saved.summary.speakerContext, "Ann leads");
        // Neither the reload nor the save fills a provider back in, although the pane showed one
        // at first.
        EXPECT_TRUE(model.settings().settingsCopy().summaryProviderEntries.empty());
        EXPECT_FALSE(model.settings().hasUnsavedSettings());
    }
}

// The status line names the providers' key only where a provider listed before and after has
// another key; a provider added with its key is a change of the list.
TEST(DashboardSettingsSave, ARestoredFileNamesTheKeyOnlyWhereAKeptProviderHasAnother) {
    auto first = openAIProviderConfiguration();
    first.id = "first";
    setOpenAIAPIKeyKeychainRef(first, "first-ref");
    auto second = first;
    second.id = "second";
    setOpenAIAPIKeyKeychainRef(second, "second-ref");
    AppSettings current = AppSettings::defaultSettings();
    current.summary.providers = {first};
    FileBackedPane pane(current);
    pane.rig.keychain->save("first-ref", "sk-first");
    pane.rig.keychain->save("second-ref", "sk-second");
    pane.rig.keychain->save("other-ref", "sk-other");
    ASSERT_TRUE(pane.refreshed());
    // Restores a file that differs from current only in its providers, refreshes the pane and
    // returns the message. The calls build on each other: each is compared with what the one
    // before left in the pane.
    const auto restored = [&](std::vector<SummaryProviderConfiguration> providers) {
        AppSettings backup = current;
        backup.summary.providers = std::move(providers);
        writeFileAtomically(pane.store->settingsFileURL(), AppSettingsStore::encode(backup));
        EXPECT_TRUE(pane.refreshed());
        return test::statusText(pane.model).value_or("");
    };
    // The second provider arrives together with its key. The first keeps its own, so the message
    // names the list and not the key.
    std::string status = restored({first, second});
    EXPECT_NE(status.find("Providers"), std::string::npos) << status;
    EXPECT_EQ(status.find("API key"), std::string::npos) << status;
    auto rekeyed = first;
    // The entry keeps the id "first" but now points to "sk-other" where it had "sk-first". The
    // same provider is listed before and after with another key, so this time the key is named.
    setOpenAIAPIKeyKeychainRef(rekeyed, "other-ref");
    status = restored({rekeyed, second});
    EXPECT_NE(status.find("API key"), std::string::npos) << status;
}

}  // namespace
}  // namespace corvane
