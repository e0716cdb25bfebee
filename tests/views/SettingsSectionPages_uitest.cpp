// The settings pages over the dashboard's settings section: the working copy, the unsaved state,
// the actions it serves and its one status line.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "dashboard/MeetingActionsTestSupport.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "support/QtApplication.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/settings/SettingsCategoryTabs.hpp"
#include "views/settings/SettingsPane.hpp"
#include "views/settings/SettingsSaveFooter.hpp"
#include "views/settings/SettingsViewRegistry.hpp"
#include "views/settings/SummarySettingsGroup.hpp"

namespace corvane {
namespace {

// googletest takes ownership of the environment, so nothing here deletes it. The constant exists
// to run the registration during static initialization, ahead of the tests.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Members are built in declaration order and depend on it: the view model's initializer reads the
// rig and the clipboard, and the model reference needs the view model.
class SettingsSectionPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The refresh ends asynchronously, so the tests wait for the loaded settings. A fatal
        // failure here makes googletest skip the test body, so no test runs on settings that were
        // not loaded.
        auto loaded = viewModel.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return loaded.isFinished(); }));
        ASSERT_TRUE(!viewModel.settings().needsLoad());
    }

    test::DashboardRig rig;
    std::shared_ptr<test::FakeClipboard> clipboard = std::make_shared<test::FakeClipboard>();
    // The fake clipboard replaces the rig's before the view model is constructed; the shared
    // pointer lets a test read afterwards what was copied.
    DashboardViewModel viewModel{[this] {
        auto dependencies = rig.dependencies();
        dependencies.clipboard = clipboard;
        return dependencies;
    }()};
    SettingsSection& model = viewModel.settings();
};

TEST_F(SettingsSectionPagesTest, PagesEditTheViewModelsWorkingCopy) {
    EXPECT_FALSE(model.hasUnsavedSettings());
    QSignalSpy changed(&model, &SettingsPageModel::changed);
    const SettingsViewRegistry views = SettingsViewRegistry::standard();
    SummarySettingsGroup group(model, views);
    // The start value is read, not assumed, so the test holds for either default: from true, the
    // click must give false and the label "Disabled".
    const bool before = viewModel.settings().settingsCopy().summaryEnabled;
    group.summarySwitch()->toggle()->click();
    EXPECT_EQ(viewModel.settings().settingsCopy().summaryEnabled, !before);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(model.hasUnsavedSettings());
    EXPECT_EQ(group.summarySwitch()->statusLabel()->text(), before ? "Disabled" : "Enabled");

    // Switching back restores the loaded value, and the unsaved state must clear with it. A flag
    // that merely remembered an edit would fail here.
    group.summarySwitch()->toggle()->click();
    EXPECT_FALSE(model.hasUnsavedSettings());
}

TEST_F(SettingsSectionPagesTest, ItReadsTheRegistriesAndServesTheClipboard) {
    const auto all = model.automationSourceRegistryIDs();
    EXPECT_NE(std::find(all.begin(), all.end(), AutomationSourceID::calDAV), all.end());
    const auto withViews = model.automationSourceModuleIDs();
    EXPECT_NE(std::find(withViews.begin(), withViews.end(), AutomationSourceID::windowObserver),
              withViews.end());
    // The count is exact, so registering another summary provider module means updating it.
    EXPECT_EQ(model.summaryProviderRegistry().modules().size(), 3u);

    model.copyToPasteboard("X-API-Key: k");
    EXPECT_EQ(clipboard->text, "X-API-Key: k");
}

TEST_F(SettingsSectionPagesTest, SaveAndProviderActionsRunTheViewModelsOperations) {
    model.editSettingsCopy([](SettingsWorkingCopy& copy) { copy.summarySpeakerContext = "Ann leads"; });
    ASSERT_TRUE(model.hasUnsavedSettings());
    model.saveSettings();
    // Both conditions matter: the save has to end, and the working copy has to count as saved
    // again.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !viewModel.settings().isSavingSettings() && !model.hasUnsavedSettings(); }));
    // Loading from the rig's store shows that the text was written there and not just kept in the
    // working copy.
    EXPECT_EQ(rig.settings->load(*rig.logger).summary.speakerContext, "Ann leads");

    const std::size_t entries = viewModel.settings().settingsCopy().summaryProviderEntries.size();
    // The index entries - 1 below needs at least one existing entry, since the unsigned
    // subtraction would wrap at zero.
    ASSERT_GE(entries, 1u);
    model.addSummaryProviderConfiguration(SummaryProvider::commandLine);
    ASSERT_EQ(viewModel.settings().settingsCopy().summaryProviderEntries.size(), entries + 1);
    // The id is copied because the entries it comes from are reordered and shortened below.
    const std::string added = viewModel.settings().settingsCopy().summaryProviderEntries.back().id;
    EXPECT_EQ(model.summaryProviderList().selectedID, added);
    // An offset of -1 moves the entry one place towards the front: with one entry at the start,
    // the new one goes from index 1 to index 0, which is entries - 1.
    model.moveSummaryProviderConfiguration(added, -1);
    EXPECT_EQ(viewModel.settings().settingsCopy().summaryProviderEntries.at(entries - 1).id, added);
    model.removeSummaryProviderConfiguration(added);
    EXPECT_EQ(viewModel.settings().settingsCopy().summaryProviderEntries.size(), entries);
}

// One status line: a new outcome replaces the old one, a red import error never stands beside a
// green "Saved.", and opening another tab takes the line away.
TEST_F(SettingsSectionPagesTest, ANewOutcomeReplacesTheOldOneAndAnotherTabTakesItAway) {
    DashboardNavigation navigation(std::make_shared<InAppNotificationStore>(), DashboardPane::settings,
                                   SettingsCategory::app);
    const SettingsViewRegistry views = SettingsViewRegistry::standard();
    SettingsPane pane(navigation, model, views);
    pane.resize(900, 1000);
    pane.show();
    // Counts visible labels by the start of their text, so a line shown twice fails as well as a
    // missing one. Qt reports labels on a hidden page as not visible, so they don't count.
    const auto shown = [&pane](const QString& start) {
        int count = 0;
        for (const QLabel* label : pane.findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(start)) ++count;
        return count;
    };

    model.importSettingsConfig("/nonexistent/corvane-config.json");
    ASSERT_TRUE(test::waitUntil([&] { return !model.isImportingSettings(); }));
    EXPECT_EQ(shown("Failed to load config"), 1);
    // The edit gives the save something to store; without it there would be no unsaved state for
    // the wait below to see cleared.
    model.editSettingsCopy([](SettingsWorkingCopy& copy) { copy.summarySpeakerContext = "Ann leads"; });
    pane.saveFooter()->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isSavingSettings() && !model.hasUnsavedSettings(); }));
    EXPECT_EQ(shown("Saved."), 1);
    EXPECT_EQ(shown("Failed to load config"), 0) << "the import's error stays beside the save's outcome";

    model.regenerateLocalApiKey();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isRegeneratingLocalApiKey(); }));
    EXPECT_EQ(shown("API key updated."), 1);
    EXPECT_EQ(shown("Saved."), 0);
    // Navigation started on the app category, so this click is a real change of tab.
    pane.tabs()->tab(SettingsCategory::calendar)->click();
    EXPECT_EQ(shown("API key updated."), 0) << "the outcome follows the user to another tab";
    // The outcome must be gone from the model too, not just hidden with the page that showed it.
    EXPECT_FALSE(model.statusLine().text);
}

}  // namespace
}  // namespace corvane
