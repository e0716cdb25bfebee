// Saving the dashboard's settings with a real Secret Service (gnome-keyring on a private session
// bus) and the real settings file: the secrets land in the keyring, and a save that fails after
// writing them leaves the keyring and the file as they were.
#include <gtest/gtest.h>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/keychain/LibsecretSecretStore.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "support/KeyringTestSuite.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using test::waitUntil;

class DashboardSettingsKeyring : public test::KeyringTestSuite {};

TEST_F(DashboardSettingsKeyring, SecretsLandInTheKeyringAndAFailedSavePutsTheOldOnesBack) {
    test::DashboardRig rig;
    const std::string suffix = makeLowercaseUUID();
    const std::string calDAVReference = "caldav-" + suffix;
    auto keyring = std::make_shared<LibsecretSecretStore>();
    keyring->save(calDAVReference, "old password");
    auto store = std::make_shared<AppSettingsStore>(rig.folder.path() / "home");
    AppSettings settings = AppSettings::defaultSettings();
    auto calDAV = calDAVSettings(settings.automation);
    calDAV.config.url = "https://dav.test/";
    calDAV.config.username = "ann";
    calDAV.passwordKeychainRef = calDAVReference;
    setCalDAVSettings(settings.automation, calDAV);
    store->save(settings);

    auto d = rig.dependencies();
    d.appSettingsStore = store;
    d.keychainStore = keyring;
    test::RigViewModel model(rig, d);
    auto loaded = model.refresh();
    ASSERT_TRUE(waitUntil([&] { return loaded.isFinished(); }, 20000));
    EXPECT_EQ(model.settings().settingsCopy().caldavPassword, SettingsWorkingCopy::storedPasswordMask);

    SettingsWorkingCopy edited = model.settings().settingsCopy();
    edited.caldavPassword = "new password";
    edited.localApiKey = "new-api-key";
    // A port the settings' limits refuse: the save fails after the secrets were written and
    // before the settings are.
    edited.localHTTPAPIPort = 70000;
    model.settings().setSettingsCopy(edited);
    const auto fileBefore = readFileIfExists(store->settingsFileURL());
    model.saveSettings();
    ASSERT_TRUE(waitUntil([&] { return !model.settings().isSavingSettings(); }, 20000));
    EXPECT_TRUE(test::statusIsError(model));
    EXPECT_EQ(keyring->load(calDAVReference), "old password");
    EXPECT_EQ(readFileIfExists(store->settingsFileURL()), fileBefore);
    EXPECT_TRUE(model.settings().hasUnsavedSettings());

    edited.localHTTPAPIPort = 47823;
    model.settings().setSettingsCopy(edited);
    model.saveSettings();
    ASSERT_TRUE(waitUntil([&] { return !model.settings().isSavingSettings(); }, 20000));
    EXPECT_EQ(test::statusText(model), "Saved.");
    EXPECT_EQ(keyring->load(calDAVReference), "new password");
    const auto apiReference = localHTTPAPISettings(store->load(*rig.logger).automation).apiKeyKeychainRef;
    ASSERT_TRUE(apiReference);
    EXPECT_EQ(keyring->load(*apiReference), "new-api-key");
    keyring->remove(calDAVReference);
    keyring->remove(*apiReference);
}

}  // namespace
}  // namespace corvane
