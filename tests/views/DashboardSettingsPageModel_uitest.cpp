// The settings pages over the dashboard's own view model: the working copy, the unsaved state
// and the actions the view model already serves.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>

#include "dashboard/DashboardTestSupport.hpp"
#include "dashboard/MeetingActionsTestSupport.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "support/QtApplication.hpp"
#include "views/settings/DashboardSettingsPageModel.hpp"
#include "views/settings/SettingsViewRegistry.hpp"
#include "views/settings/SettingsWidgets.hpp"
#include "views/settings/SummarySettingsGroup.hpp"

namespace corvane {
namespace {

// GoogleTest takes ownership of the environment and deletes it, so the pointer is not freed here.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Member order matters: the view model's initializer reads rig and clipboard, and the page model
// is built on the view model, so reordering them would use members not yet constructed.
// Destruction runs the other way, page model first.
class DashboardSettingsPageModelTest : public ::testing::Test {
  protected:
    // The refresh is asynchronous. A failed ASSERT here makes GoogleTest skip the test body, so no
    // test edits a working copy that has not been loaded.
    void SetUp() override {
        auto loaded = viewModel.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return loaded.isFinished(); }));
        ASSERT_TRUE(viewModel.hasLoadedSettings());
    }

    test::DashboardRig rig;
    std::shared_ptr<test::FakeClipboard> clipboard = std::make_shared<test::FakeClipboard>();
    DashboardViewModel viewModel{[this] {
        auto dependencies = rig.dependencies();
        dependencies.clipboard = clipboard;
        return dependencies;
    }()};
    DashboardSettingsPageModel model{viewModel};
};

TEST_F(DashboardSettingsPageModelTest, PagesEditTheViewModelsWorkingCopy) {
    EXPECT_FALSE(model.hasUnsavedSettings());
    QSignalSpy changed(&model, &SettingsPageModel::changed);
    const SettingsViewRegistry views = SettingsViewRegistry::standard();
    SummarySettingsGroup group(model, views);
    const bool before = viewModel.settingsCopy().summaryEnabled;
    group.summarySwitch()->toggle()->click();
    EXPECT_EQ(viewModel.settingsCopy().summaryEnabled, !before);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(model.hasUnsavedSettings());
    EXPECT_EQ(group.summarySwitch()->statusLabel()->text(), before ? "Disabled" : "Enabled");

    // Clicking back to the first value clears the unsaved state, so that state has to follow the
    // values themselves and not the mere fact that something was edited.
    group.summarySwitch()->toggle()->click();
    EXPECT_FALSE(model.hasUnsavedSettings());
}

TEST_F(DashboardSettingsPageModelTest, ItReadsTheRegistriesAndServesTheClipboard) {
    const auto all = model.automationSourceRegistryIDs();
    EXPECT_NE(std::find(all.begin(), all.end(), AutomationSourceID::calDAV), all.end());
    const auto withViews = model.automationSourceModuleIDs();
    EXPECT_NE(std::find(withViews.begin(), withViews.end(), AutomationSourceID::windowObserver),
              withViews.end());
    EXPECT_EQ(model.summaryProviderRegistry().modules().size(), 3u);

    model.copyToPasteboard("X-API-Key: k");
    EXPECT_EQ(clipboard->text, "X-API-Key: k");
}

TEST_F(DashboardSettingsPageModelTest, SaveAndProviderActionsRunTheViewModelsOperations) {
    model.editSettingsCopy([](SettingsWorkingCopy& copy) { copy.summarySpeakerContext = "Ann leads"; });
    ASSERT_TRUE(model.hasUnsavedSettings());
    model.saveSettings();
    ASSERT_TRUE(
        test::waitUntil([&] { return !viewModel.isSavingSettings() && !model.hasUnsavedSettings(); }));
    // Loads from the store again, so the text must have reached it and not just the view model's
    // copy.
    EXPECT_EQ(rig.settings->load(*rig.logger).summary.speakerContext, "Ann leads");

    const std::size_t entries = viewModel.settingsCopy().summaryProviderEntries.size();
    // With one entry to start, the new one lands at index 1 and the move by -1 puts it at index 0,
    // which is entries - 1. With none there would be no neighbour to pass, and the unsigned
    // entries - 1 would wrap around.
    ASSERT_GE(entries, 1u);
    model.addSummaryProviderConfiguration(SummaryProvider::commandLine);
    ASSERT_EQ(viewModel.settingsCopy().summaryProviderEntries.size(), entries + 1);
    // Copied, since the move and the removal below change the list the id is read from.
    const std::string added = viewModel.settingsCopy().summaryProviderEntries.back().id;
    EXPECT_EQ(model.selectedSummaryProviderConfigurationID(), added);
    model.moveSummaryProviderConfiguration(added, -1);
    EXPECT_EQ(viewModel.settingsCopy().summaryProviderEntries.at(entries - 1).id, added);
    model.removeSummaryProviderConfiguration(added);
    EXPECT_EQ(viewModel.settingsCopy().summaryProviderEntries.size(), entries);
}

}  // namespace
}  // namespace corvane
