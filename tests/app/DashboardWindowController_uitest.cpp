/*
 * Drives real dashboard windows against a rig of test services to pin down what happens between a
 * close request and the controller's end. Each test keeps the controller in a local `open` pointer
 * and passes a callback that moves it into `dispose`, so an empty `open` means the close was
 * accepted, not that the controller is already destroyed. Saved settings are read back through the
 * rig, which outlives the windows.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "app/DashboardWindowController.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "dashboard/SettingsSection.hpp"
#include "support/QtApplication.hpp"

namespace corvane {
namespace {

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// A continuation must not outlive the view model it runs on (Qt asserts on it, and in a release
// build a worker read the dying object): a closed window goes once its loads have landed.
TEST(DashboardWindowController, AClosedWindowGoesOnlyOnceTheLoadsItStartedHaveLanded) {
    test::DashboardRig rig;
    rig.meetingsGate.close();
    std::unique_ptr<DashboardWindowController> open;
    // The callback captures `open` by reference and runs only on closing, when the assignment has
    // long filled it. Moving from it leaves it null.
    open = std::make_unique<DashboardWindowController>(
        std::make_unique<DashboardViewModel>(rig.dependencies()), std::make_shared<InAppNotificationStore>(),
        [&] { DashboardWindowController::dispose(std::move(open)); });
    // QPointer turns null when the object is destroyed, so it can watch the controller after
    // ownership has passed to `dispose`.
    QPointer<DashboardWindowController> controller = open.get();
    open->show();
    // Closing before a load has reached the gate would leave nothing in flight, and the test would
    // prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return rig.meetingsGate.arrivals() > 0; }));

    controller->window()->close();
    EXPECT_FALSE(open);
    test::settle(50);
    EXPECT_FALSE(controller.isNull()) << "went with a load still on its way";

    rig.meetingsGate.open();
    EXPECT_TRUE(test::waitUntil([&] { return controller.isNull(); }));
}

// Closing the window drops its working copy: edits not saved are asked about, and only a save
// that stored them, or the user's Discard, lets the window go.
TEST(DashboardWindowController, ClosingWithUnsavedSettingsAsksFirst) {
    using Choice = DashboardWindowController::UnsavedSettingsChoice;
    test::DashboardRig rig;
    std::unique_ptr<DashboardWindowController> open;
    open = std::make_unique<DashboardWindowController>(
        std::make_unique<DashboardViewModel>(rig.dependencies()), std::make_shared<InAppNotificationStore>(),
        [&] { DashboardWindowController::dispose(std::move(open)); });
    DashboardWindowController* controller = open.get();
    open->show();
    SettingsSection& settings = controller->viewModel().settings();
    ASSERT_TRUE(test::waitUntil([&] { return !settings.needsLoad(); }));
    // Holds one entry for each question put, so its size counts the closes that asked.
    std::vector<Choice> asked;
    Choice answer = Choice::cancel;
    controller->setUnsavedSettingsQuestion([&](QWidget*) {
        asked.push_back(answer);
        return answer;
    });
    SettingsWorkingCopy edited = settings.settingsCopy();
    edited.summarySpeakerContext = "typed";
    settings.setSettingsCopy(edited);

    controller->window()->close();
    EXPECT_TRUE(open) << "cancelled";
    EXPECT_TRUE(controller->window()->isVisible());

    // A save that fails keeps the window and its edits.
    rig.settings->failSaves = true;
    answer = Choice::save;
    controller->window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return !settings.isSavingSettings(); }));
    // A close that wrongly followed the failed save gets a chance to happen before the check.
    test::settle(20);
    EXPECT_TRUE(open) << "the save failed";
    EXPECT_TRUE(settings.hasUnsavedSettings());

    // The answer is still save and the edit is still in the working copy, so this close stores
    // "typed".
    rig.settings->failSaves = false;
    controller->window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return !open; }));
    EXPECT_EQ(rig.settings->load(*rig.logger).summary.speakerContext, "typed");
    // One question for each close: cancelled, failed save, stored save. Neither save outcome asks
    // again by itself.
    EXPECT_EQ(asked.size(), 3U);
}

TEST(DashboardWindowController, DiscardingClosesAndNothingUnsavedAsksNothing) {
    using Choice = DashboardWindowController::UnsavedSettingsChoice;
    test::DashboardRig rig;
    // Both passes share one rig, so the second window loads what the discard left stored.
    for (const bool edit : {true, false}) {
        std::unique_ptr<DashboardWindowController> open;
        open = std::make_unique<DashboardWindowController>(
            std::make_unique<DashboardViewModel>(rig.dependencies()),
            std::make_shared<InAppNotificationStore>(),
            [&] { DashboardWindowController::dispose(std::move(open)); });
        DashboardWindowController* controller = open.get();
        open->show();
        SettingsSection& settings = controller->viewModel().settings();
        ASSERT_TRUE(test::waitUntil([&] { return !settings.needsLoad(); }));
        int asked = 0;
        controller->setUnsavedSettingsQuestion([&](QWidget*) {
            ++asked;
            return Choice::discard;
        });
        if (edit) {
            SettingsWorkingCopy edited = settings.settingsCopy();
            edited.summarySpeakerContext = "thrown away";
            settings.setSettingsCopy(edited);
        }
        controller->window()->close();
        // Discard has nothing to wait for: `open` is empty as soon as `close()` returns, unlike
        // after a save.
        EXPECT_FALSE(open);
        EXPECT_EQ(asked, edit ? 1 : 0);
        EXPECT_EQ(rig.settings->load(*rig.logger).summary.speakerContext, "");
        test::settle(50);
    }
}

}  // namespace
}  // namespace corvane
