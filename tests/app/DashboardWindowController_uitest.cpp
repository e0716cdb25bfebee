#include <gtest/gtest.h>

#include <QPointer>

#include "app/DashboardWindowController.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "support/QtApplication.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// A continuation must not outlive the view model it runs on (Qt asserts on it, and in a release
// build a worker read the dying object): a closed window goes once its loads have landed.
TEST(DashboardWindowController, AClosedWindowGoesOnlyOnceTheLoadsItStartedHaveLanded) {
    test::DashboardRig rig;
    rig.meetingsGate.close();
    std::unique_ptr<DashboardWindowController> open;
    open = std::make_unique<DashboardWindowController>(
        std::make_unique<DashboardViewModel>(rig.dependencies()), std::make_shared<InAppNotificationStore>(),
        [&] { DashboardWindowController::dispose(std::move(open)); });
    QPointer<DashboardWindowController> controller = open.get();
    open->show();
    ASSERT_TRUE(test::waitUntil([&] { return rig.meetingsGate.arrivals() > 0; }));

    controller->window()->close();
    EXPECT_FALSE(open);
    test::settle(50);
    EXPECT_FALSE(controller.isNull()) << "went with a load still on its way";

    rig.meetingsGate.open();
    EXPECT_TRUE(test::waitUntil([&] { return controller.isNull(); }));
}

}  // namespace
}  // namespace corvane
