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

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

class DashboardSettingsPageModelTest : public ::testing::Test {
  protected:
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

    QSignalSpy requested(&model, &SettingsPageModel::copyToPasteboardRequested);
    model.copyToPasteboard("X-API-Key: k");
    EXPECT_EQ(clipboard->text, "X-API-Key: k");
    EXPECT_EQ(requested.count(), 1);

    // What the view model does not serve yet goes out as a request.
    QSignalSpy save(&model, &SettingsPageModel::saveSettingsRequested);
    model.saveSettings();
    EXPECT_EQ(save.count(), 1);
}

}  // namespace
}  // namespace corvane
