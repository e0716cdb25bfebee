// The settings pane end to end, in process: the real widgets over the dashboard's view model,
// the real settings file, a real Secret Service (gnome-keyring on a private session bus), a real
// CalDAV server (Radicale on 127.0.0.1) and a loopback OpenAI-compatible server. What is typed
// and saved comes back in a new view model on the same file and keyring, and the file holds no
// secret.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "automation/LocalHTTPAPISettings.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/keychain/LibsecretSecretStore.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "localapi/LocalAPIHandlers.hpp"
#include "localapi/LocalAPIListener.hpp"
#include "localapi/LocalAPIRoutes.hpp"
#include "localapi/LocalAPITestSupport.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/KeyringTestSuite.hpp"
#include "support/OpenAICompatibleServerDouble.hpp"
#include "support/QtApplication.hpp"
#include "support/RadicaleServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/settings/CalDAVSettingsView.hpp"
#include "views/settings/OpenAICompatibleSettingsView.hpp"
#include "views/settings/SettingsCategoryTabs.hpp"
#include "views/settings/SettingsPane.hpp"
#include "views/settings/SettingsSaveFooter.hpp"
#include "views/settings/SettingsViewRegistry.hpp"
#include "views/settings/SummarySettingsGroup.hpp"

extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

using test::waitUntil;

const std::string kCalDAVPassword = "radicale pw 7f3c";
const std::string kProviderKey = "sk-e2e-4b9d1a";
const std::string kProviderModel = "gpt-e2e";

// The dashboard's view model, its settings pages and the pane, as the window holds them.
struct SettingsWindow {
    SettingsWindow(DashboardDependencies dependencies)
        : viewModel(std::move(dependencies)),
          navigation(std::make_shared<InAppNotificationStore>(), DashboardPane::settings),
          pane(navigation, viewModel.settings(), views) {
        pane.resize(900, 1000);
        pane.show();
    }
    bool load() {
        auto loaded = viewModel.refresh();
        return waitUntil([&] { return loaded.isFinished(); }, 20000) && !viewModel.settings().needsLoad();
    }
    CalDAVSettingsView* calendarTab() {
        pane.tabs()->tab(SettingsCategory::calendar)->click();
        return qobject_cast<CalDAVSettingsView*>(pane.group(SettingsCategory::calendar));
    }
    SummarySettingsGroup* summaryTab() {
        pane.tabs()->tab(SettingsCategory::summary)->click();
        return qobject_cast<SummarySettingsGroup*>(pane.group(SettingsCategory::summary));
    }
    bool save() {
        if (!pane.saveFooter()->saveButton()->isVisible() || !pane.saveFooter()->saveButton()->isEnabled())
            return false;
        pane.saveFooter()->saveButton()->click();
        return waitUntil([&] { return !viewModel.settings().isSavingSettings(); }, 20000) &&
               test::statusText(viewModel) == "Saved." && !viewModel.settings().hasUnsavedSettings();
    }

    DashboardViewModel viewModel;
    DashboardNavigation navigation;
    SettingsViewRegistry views = SettingsViewRegistry::standard();
    SettingsPane pane;
};

void type(QLineEdit* field, const std::string& text) {
    ASSERT_TRUE(field->isEnabled()) << field->accessibleName().toStdString();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(text));
}

bool checkFinished(const SummarySettingsGroup& summary) {
    const QString text = summary.resultText()->text();
    return !text.isEmpty() && text != "Checking provider\u2026";
}

class SettingsEndToEnd : public test::KeyringTestSuite {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(radicale.makeCalendars({"work", "home"}));
        rig.clock->set(std::chrono::system_clock::now());
    }

    DashboardDependencies dependencies() {
        auto d = rig.dependencies();
        d.appSettingsStore = store;
        d.keychainStore = keyring;
        return d;
    }

    test::RadicaleServer radicale;
    test::OpenAICompatibleServerDouble provider{kProviderKey};
    test::DashboardRig rig;
    std::shared_ptr<AppSettingsStore> store = std::make_shared<AppSettingsStore>(rig.folder.path() / "home");
    std::shared_ptr<LibsecretSecretStore> keyring = std::make_shared<LibsecretSecretStore>();
};

TEST_F(SettingsEndToEnd, WhatIsTypedAndSavedComesBackAndTheFileHoldsNoSecret) {
    const std::string calDAVURL = radicale.url("/dav");
    const std::string providerURL = provider.url();
    std::string providerID;
    {
        SettingsWindow window(dependencies());
        ASSERT_TRUE(window.load());

        // The calendar: the account, its check, the watched calendar and the autopilot.
        CalDAVSettingsView* calendar = window.calendarTab();
        ASSERT_NE(calendar, nullptr);
        ASSERT_TRUE(calendar->isVisible());
        if (!window.viewModel.settings().settingsCopy().calDAVEnabled) calendar->header()->toggle()->click();
        ASSERT_TRUE(window.viewModel.settings().settingsCopy().calDAVEnabled);
        type(calendar->urlField(), calDAVURL);
        type(calendar->usernameField(), "alice");
        type(calendar->passwordField(), kCalDAVPassword);
        EXPECT_EQ(window.viewModel.settings().settingsCopy().caldavPassword, kCalDAVPassword);
        ASSERT_TRUE(calendar->checkButton()->isEnabled());
        calendar->checkButton()->click();
        ASSERT_TRUE(
            waitUntil([&] { return window.viewModel.settings().calendarConnectionVerified(); }, 20000))
            << test::calendarStatusText(window.viewModel).value_or("");
        EXPECT_EQ(test::calendarStatusText(window.viewModel), "Found calendars: 2. Select one below.");
        ASSERT_TRUE(calendar->calendarMenuButton()->isEnabled());
        QAction* work = nullptr;
        for (auto* action : calendar->calendarMenuButton()->menu()->actions())
            if (action->text().endsWith("(work)")) work = action;
        ASSERT_NE(work, nullptr);
        work->trigger();
        EXPECT_EQ(window.viewModel.settings().settingsCopy().calDAVCalendarID, "work");
        EXPECT_TRUE(calendar->calendarMenuButton()->text().endsWith("(work)"));
        calendar->autopilotHeader()->toggle()->click();
        EXPECT_TRUE(window.viewModel.settings().settingsCopy().calendarAutopilotEnabled);
        ASSERT_TRUE(window.save()) << test::statusText(window.viewModel).value_or("");

        // A second provider entry: OpenAI-compatible, with its key, checked against the server.
        SummarySettingsGroup* summary = window.summaryTab();
        ASSERT_NE(summary, nullptr);
        // The provider block takes edits only while automatic summaries are on.
        if (!window.viewModel.settings().settingsCopy().summaryEnabled)
            summary->summarySwitch()->toggle()->click();
        ASSERT_TRUE(window.viewModel.settings().settingsCopy().summaryEnabled);
        const auto before = window.viewModel.settings().settingsCopy().summaryProviderEntries.size();
        const auto actions = summary->addMenuButton()->menu()->actions();
        ASSERT_FALSE(actions.isEmpty());
        ASSERT_EQ(actions[0]->text(), "OpenAI-compatible");
        actions[0]->trigger();
        const auto& entries = window.viewModel.settings().settingsCopy().summaryProviderEntries;
        ASSERT_EQ(entries.size(), before + 1);
        providerID = entries.back().id;
        auto* view = qobject_cast<OpenAICompatibleSettingsView*>(summary->providerView());
        ASSERT_NE(view, nullptr);
        type(view->apiURLField(), providerURL);
        type(view->modelField(), kProviderModel);
        type(view->apiKeyField(), kProviderKey);
        EXPECT_EQ(view->apiKeyField()->echoMode(), QLineEdit::Password);
        ASSERT_TRUE(summary->checkButton()->isEnabled());
        summary->checkButton()->click();
        ASSERT_TRUE(waitUntil([&] { return checkFinished(*summary); }, 30000));
        EXPECT_EQ(summary->resultText()->text(), "Connection OK. Model answered successfully.");
        ASSERT_TRUE(window.save()) << test::statusText(window.viewModel).value_or("");
    }

    // A new view model on the same file and keyring, as after a restart.
    SettingsWindow window(dependencies());
    ASSERT_TRUE(window.load());
    const SettingsWorkingCopy copy = window.viewModel.settings().settingsCopy();
    EXPECT_TRUE(copy.calDAVEnabled);
    EXPECT_EQ(copy.caldavURL, calDAVURL);
    EXPECT_EQ(copy.caldavUsername, "alice");
    EXPECT_EQ(copy.caldavPassword, SettingsWorkingCopy::storedPasswordMask);
    EXPECT_EQ(copy.calDAVCalendarID, "work");
    EXPECT_TRUE(copy.calendarAutopilotEnabled);
    EXPECT_TRUE(copy.summaryEnabled);
    const auto entry =
        std::ranges::find(copy.summaryProviderEntries, providerID, &SummaryProviderConfiguration::id);
    ASSERT_NE(entry, copy.summaryProviderEntries.end());
    EXPECT_EQ(entry->provider, SummaryProvider::openAICompatible);
    EXPECT_EQ(openAIAPIURL(*entry), providerURL);
    EXPECT_EQ(openAIModel(*entry), kProviderModel);
    EXPECT_EQ(copy.summaryProviderAPIKeys.at(providerID), kProviderKey);
    EXPECT_FALSE(window.viewModel.settings().hasUnsavedSettings());

    // The secrets are in the keyring under the references the file names.
    const AppSettings stored = store->load(*rig.logger);
    const auto calDAVReference = calDAVSettings(stored.automation).passwordKeychainRef;
    ASSERT_TRUE(calDAVReference);
    EXPECT_EQ(keyring->load(*calDAVReference), kCalDAVPassword);
    const auto keyReference = openAIAPIKeyKeychainRef(*entry);
    ASSERT_TRUE(keyReference);
    EXPECT_EQ(keyring->load(*keyReference), kProviderKey);

    // And they work from there: both checks pass with nothing typed again.
    CalDAVSettingsView* calendar = window.calendarTab();
    EXPECT_EQ(calendar->passwordField()->text().toStdString(), SettingsWorkingCopy::storedPasswordMask);
    EXPECT_EQ(calendar->selectedCalendarLabel(), "work");
    // A stored account with a chosen calendar counts as checked; Check lists the calendars again.
    EXPECT_TRUE(window.viewModel.settings().calendarConnectionVerified());
    EXPECT_FALSE(window.viewModel.settings().calendarSetupMessage());
    calendar->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !window.viewModel.settings().calendarCheck().isLoading; }, 20000));
    EXPECT_EQ(test::calendarStatusText(window.viewModel), "Found calendars: 2. Select one below.");
    EXPECT_TRUE(window.viewModel.settings().calendarConnectionVerified());
    EXPECT_TRUE(calendar->selectedCalendarLabel().endsWith("(work)"));
    SummarySettingsGroup* summary = window.summaryTab();
    bool selected = false;
    for (const auto& row : summary->providerRows())
        if (row.id == providerID) {
            row.select->click();
            selected = true;
        }
    ASSERT_TRUE(selected);
    auto* view = qobject_cast<OpenAICompatibleSettingsView*>(summary->providerView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->apiURLField()->text().toStdString(), providerURL);
    // The key comes back from the keyring into the working copy, shown only as dots.
    EXPECT_EQ(view->apiKeyField()->text().toStdString(), kProviderKey);
    EXPECT_EQ(view->apiKeyField()->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(summary->checkButton()->isEnabled());
    summary->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return checkFinished(*summary); }, 30000));
    EXPECT_EQ(summary->resultText()->text(), "Connection OK. Model answered successfully.");

    // The settings file names the secrets, never holds them.
    const auto file = readFileIfExists(store->settingsFileURL());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find(kCalDAVPassword), std::string::npos);
    EXPECT_EQ(file->find(kProviderKey), std::string::npos);
    EXPECT_NE(file->find(*calDAVReference), std::string::npos);
    EXPECT_NE(file->find(*keyReference), std::string::npos);
    if (!copy.localApiKey.empty()) {
        EXPECT_EQ(file->find(copy.localApiKey), std::string::npos);
    }

    keyring->remove(*calDAVReference);
    keyring->remove(*keyReference);
}

// The pane over a file that other writers change and that cannot always be read: a change made
// through the local API (a real PUT on loopback) survives a save of something else, and a pane
// that opened while the file could not be read says so, saves nothing, and loads the file once
// it can be read.
TEST_F(SettingsEndToEnd, ASaveKeepsWhatTheAPIChangedAndNothingIsSavedOverAFileThatCouldNotBeRead) {
    const std::string apiKey = "e2e-local-api-key-5c1e";
    AppSettings initial = AppSettings::defaultSettings();
    auto api = localHTTPAPISettings(initial.automation);
    api.apiKeyKeychainRef = "corvane-e2e-local-api-key";
    setLocalHTTPAPISettings(initial.automation, api);
    initial.summary.speakerContext = "stored context";
    store->save(initial);
    keyring->save(*api.apiKeyKeychainRef, apiKey);
    auto handlers = std::make_shared<localapi::LocalAPIHandlers>(store, keyring, rig.logger);
    localapi::installLocalAPIRoutes(*handlers,
                                    localapi::LocalAPIRouteServices{.permissionService = rig.permissions});
    localapi::LocalAPIListener listener;
    listener.start(0, nullptr,
                   [&](const localapi::HTTPRequest& request) { return handlers->handle(request); });
    const std::uint16_t port = *listener.boundPort();
    {
        SettingsWindow window(dependencies());
        ASSERT_TRUE(window.load());
        EXPECT_FALSE(window.viewModel.settings().settingsCopy().summaryEnabled);

        // Another program switches summaries on and notifications off while the pane is open.
        const std::string answer = test::apiRequest(
            port, "PUT", "/settings", apiKey,
            R"({"summary": {"enabled": true}, "application": {"showNotifications": false}})");
        ASSERT_EQ(test::statusLineOf(answer), "HTTP/1.1 200 OK") << answer;
        // The next refresh shows it, and says so, before anything is saved.
        auto reread = window.viewModel.refresh();
        ASSERT_TRUE(waitUntil([&] { return reread.isFinished(); }, 20000));
        EXPECT_TRUE(window.viewModel.settings().settingsCopy().summaryEnabled);
        EXPECT_EQ(
            test::statusText(window.viewModel),
            "The settings file changed outside the dashboard: the pane shows what it holds now. Changed: "
            "Automatic summary, Enable notifications.");

        // The speaker context takes edits only while summaries show as on: edited in the copy.
        window.summaryTab();
        auto edited = window.viewModel.settings().settingsCopy();
        edited.summarySpeakerContext = "Ann leads the call";
        window.viewModel.settings().setSettingsCopy(edited);
        ASSERT_TRUE(window.save()) << test::statusText(window.viewModel).value_or("");
        const AppSettings saved = store->load(*rig.logger);
        EXPECT_EQ(saved.summary.speakerContext, "Ann leads the call");
        EXPECT_TRUE(saved.summary.enabled) << "the save put back what the API changed";
        EXPECT_FALSE(saved.application.showNotifications) << "the save put back what the API changed";
        EXPECT_TRUE(window.viewModel.settings().settingsCopy().summaryEnabled)
            << "the pane shows the file as saved";
    }
    listener.stop();

    // The file cannot be read (a folder in its place reads with an error, as EACCES or EIO would).
    const auto file = store->settingsFileURL();
    const auto aside = file.parent_path() / "settings.aside";
    std::filesystem::rename(file, aside);
    std::filesystem::create_directory(file);
    SettingsWindow window(dependencies());
    auto refreshed = window.viewModel.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }, 20000));
    EXPECT_FALSE(!window.viewModel.settings().needsLoad());
    // Told in the interface language, without the system's English or the file's path.
    const QString footer = window.pane.saveFooter()->message()->text();
    EXPECT_EQ(footer.toStdString(), "Settings could not be read: A folder stands where the file should be.");
    EXPECT_TRUE(window.pane.saveFooter()->message()->isVisible());
    auto typed = window.viewModel.settings().settingsCopy();
    typed.summarySpeakerContext = "typed while unreadable";
    window.viewModel.settings().setSettingsCopy(typed);
    EXPECT_FALSE(window.pane.saveFooter()->saveButton()->isVisible() &&
                 window.pane.saveFooter()->saveButton()->isEnabled());
    window.viewModel.saveSettings();
    EXPECT_TRUE(std::filesystem::is_directory(file)) << "nothing was saved over it";

    // An I/O error (a link to the unmapped first page of /proc/self/mem), in Russian.
    std::filesystem::remove(file);
    std::filesystem::create_symlink("/proc/self/mem", file);
    {
        test::ScopedEnvironment russian{{{"LANGUAGE", "ru"}}};
        ++_nl_msg_cat_cntr;  // gettext keeps what it looked up until told the language moved
        refreshed = window.viewModel.refresh();
        ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }, 20000));
        EXPECT_EQ(window.pane.saveFooter()->message()->text().toStdString(),
                  "Не удалось прочитать настройки: Диск сообщил об ошибке при чтении файла.");
    }
    ++_nl_msg_cat_cntr;

    // Readable again: the next refresh loads the stored settings and a save keeps them.
    std::filesystem::remove(file);
    std::filesystem::rename(aside, file);
    refreshed = window.viewModel.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }, 20000));
    ASSERT_TRUE(!window.viewModel.settings().needsLoad());
    EXPECT_FALSE(window.viewModel.settings().settingsReadError());
    EXPECT_EQ(window.viewModel.settings().settingsCopy().summarySpeakerContext, "Ann leads the call");
    EXPECT_TRUE(window.viewModel.settings().settingsCopy().summaryEnabled);
    window.calendarTab();
    auto copy = window.viewModel.settings().settingsCopy();
    copy.calendarAutopilotFilter = "all";
    window.viewModel.settings().setSettingsCopy(copy);
    ASSERT_TRUE(window.save()) << test::statusText(window.viewModel).value_or("");
    const AppSettings saved = store->load(*rig.logger);
    EXPECT_EQ(saved.summary.speakerContext, "Ann leads the call");
    EXPECT_TRUE(saved.summary.enabled);
    EXPECT_FALSE(saved.application.showNotifications);
    EXPECT_EQ(localHTTPAPISettings(saved.automation).apiKeyKeychainRef, api.apiKeyKeychainRef);
    EXPECT_EQ(calendarAutopilotSettings(saved.automation).filter, "all");
    keyring->remove(*api.apiKeyKeychainRef);
}

// A save refused because the file could not be read says so in red until the file reads again,
// whether a refresh saw the file unreadable in between or not; then the edit is still there to
// save.
TEST_F(SettingsEndToEnd, ASaveRefusedWhileTheFileCannotBeReadIsNoLongerSaidOnceItReads) {
    for (const bool refreshedMeanwhile : {true, false}) {
        SCOPED_TRACE(refreshedMeanwhile ? "refreshed while unreadable" : "readable before a refresh");
        AppSettings initial = AppSettings::defaultSettings();
        initial.summary.speakerContext = "stored context";
        store->save(initial);
        SettingsWindow window(dependencies());
        ASSERT_TRUE(window.load());
        window.calendarTab();
        auto copy = window.viewModel.settings().settingsCopy();
        copy.calendarAutopilotFilter = "all";
        window.viewModel.settings().setSettingsCopy(copy);

        const auto file = store->settingsFileURL();
        const auto aside = file.parent_path() / "settings.aside";
        std::filesystem::rename(file, aside);
        std::filesystem::create_directory(file);
        const QLabel* footer = window.pane.saveFooter()->message();
        ASSERT_TRUE(window.pane.saveFooter()->saveButton()->isEnabled());
        window.pane.saveFooter()->saveButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !window.viewModel.settings().isSavingSettings(); }, 20000));
        EXPECT_EQ(footer->text().toStdString(),
                  "Settings could not be read: A folder stands where the file should be.");
        EXPECT_TRUE(footer->isVisible());
        EXPECT_TRUE(test::statusIsError(window.viewModel));
        if (refreshedMeanwhile) {
            auto refreshed = window.viewModel.refresh();
            ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }, 20000));
            EXPECT_EQ(footer->text().toStdString(),
                      "Settings could not be read: A folder stands where the file should be.");
        }

        std::filesystem::remove(file);
        std::filesystem::rename(aside, file);
        auto refreshed = window.viewModel.refresh();
        ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }, 20000));
        EXPECT_FALSE(footer->isVisible()) << footer->text().toStdString();
        EXPECT_FALSE(test::statusText(window.viewModel)) << *test::statusText(window.viewModel);
        EXPECT_EQ(window.viewModel.settings().settingsCopy().calendarAutopilotFilter, "all");
        ASSERT_TRUE(window.save()) << test::statusText(window.viewModel).value_or("");
        EXPECT_EQ(calendarAutopilotSettings(store->load(*rig.logger).automation).filter, "all");
    }
}

}  // namespace
}  // namespace corvane
