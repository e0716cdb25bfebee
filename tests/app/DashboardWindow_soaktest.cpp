// Opens and closes the dashboard window, over and over, while its refreshes, level reads and
// meeting actions are on their way, some of them held past the window's end. Built to run under
// ThreadSanitizer and AddressSanitizer (ctest --preset tsan-soak, asan-soak); not in the default
// run.
#include <gtest/gtest.h>

#include <QPointer>
#include <random>

#include "app/DashboardWindowController.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardTestSupport.hpp"
#include "dashboard/MeetingActionsTestSupport.hpp"
#include "dashboard/MeetingFoldersTest.hpp"
#include "dashboard/RecentMeetingsLoader.hpp"
#include "support/QtApplication.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

namespace fs = std::filesystem;

constexpr int kCycles = 300;

// The file manager, asked from several workers at once.
class QuietWorkspace final : public DesktopWorkspace {
  public:
    bool openDocument(const fs::path&) override { return true; }
    bool showItemInFileManager(const fs::path&) override { return true; }
};

class DashboardWindowSoak : public test::MeetingFoldersTest {
  protected:
    // No worker may be left held at the gate, nor still on its way out of it, when it goes.
    ~DashboardWindowSoak() override {
        levelGate_.open();
        dashboard::workers()->waitForDone();
    }

    test::Gate levelGate_;
    std::shared_ptr<QuietWorkspace> workspace_ = std::make_shared<QuietWorkspace>();
    std::shared_ptr<test::FakeClipboard> clipboard_ = std::make_shared<test::FakeClipboard>();
    std::shared_ptr<test::FakeConfirmation> confirmation_ = std::make_shared<test::FakeConfirmation>();
    std::shared_ptr<InAppNotificationStore> notifications_ = std::make_shared<InAppNotificationStore>();
    fs::path day_ = storage_->meetingsDirectoryURL() / "2024-05-14";

    DashboardDependencies dependencies() {
        DashboardDependencies d = rig_.dependencies();
        d.storageService = storage_;
        d.jobRepository = jobs_;
        d.loadRecentMeetings = [this] {
            rig_.meetingsGate.pass();
            return sharedRows(RecentMeetingsLoader::load(*storage_, *jobs_));
        };
        d.audioLevelsProvider = [this] {
            levelGate_.pass();
            return AudioLevelSnapshot{};
        };
        d.workspace = workspace_;
        d.clipboard = clipboard_;
        d.meetingDeleteConfirmation = confirmation_;
        return d;
    }

    // A meeting folder with its job, as the list shows it.
    RecentMeeting meeting(const std::string& name, int index) {
        fs::create_directories(day_ / name);
        test::saveMeetingJob(*jobs_, "job-" + std::to_string(index), "completed", name,
                             std::chrono::seconds(index));
        for (const auto& row : RecentMeetingsLoader::load(*storage_, *jobs_))
            if (row.folderURL == day_ / name) return row;
        ADD_FAILURE() << "no row for " << name;
        return {};
    }
};

TEST_F(DashboardWindowSoak, OpeningAndClosingWhileWorkIsInFlightLeavesNothingBehind) {
    std::mt19937 random(48);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    std::unique_ptr<DashboardWindowController> open;
    int opened = 0;
    int destroyed = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // Loads held at a gate stay held across windows; a later cycle lets them through.
        test::Gate* gates[] = {&rig_.meetingsGate, &rig_.permissions->gate, &rig_.appStateGate, &levelGate_};
        for (auto* gate : gates) {
            if (chance(15))
                gate->close();
            else if (chance(50))
                gate->open();
        }

        open = std::make_unique<DashboardWindowController>(
            std::make_unique<DashboardViewModel>(dependencies()), notifications_,
            [&] { DashboardWindowController::dispose(std::move(open)); });
        ++opened;
        QObject::connect(open.get(), &QObject::destroyed, [&destroyed] { ++destroyed; });
        QPointer<QWidget> window = open->window();
        DashboardViewModel& model = open->viewModel();
        open->show();

        model.refresh();
        if (chance(30)) model.recheckPermissions();
        if (chance(30)) model.checkForUpdates(true);
        const RecentMeeting row =
            meeting("2024-05-14_09-" + std::to_string(10 + cycle % 40) + "_m_5m", cycle);
        switch (random() % 4) {
            case 0:
                model.showInFileManager(row);
                break;
            case 1:
                model.renameMeeting(row, "Soak " + std::to_string(cycle));
                break;
            case 2:
                model.deleteMeeting(row);
                break;
            default:
                model.repeatSummary(row);
                break;
        }
        test::settle(static_cast<int>(random() % 40));

        // Closed as the user closes it; now and then the next one opens before the event loop
        // has run again.
        window->close();
        if (!chance(10)) test::settle(static_cast<int>(random() % 5));
        ASSERT_FALSE(open) << "cycle " << cycle;
    }

    for (auto* gate : {&rig_.meetingsGate, &rig_.permissions->gate, &rig_.appStateGate, &levelGate_})
        gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return destroyed == opened; }, 120000))
        << destroyed << " of " << opened << " windows went";
    bool settled = false;
    dashboard::whenSettled([&] { settled = true; });
    EXPECT_TRUE(test::waitUntil([&] { return settled; }, 60000));
}

}  // namespace
}  // namespace corvane
