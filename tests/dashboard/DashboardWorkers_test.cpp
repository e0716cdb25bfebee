// The hand-over from the dashboard's workers to the GUI thread.
#include "dashboard/DashboardWorkers.hpp"

#include <gtest/gtest.h>

#include <QThread>
#include <functional>
#include <stdexcept>

#include "dashboard/DashboardTestSupport.hpp"

namespace corvane {
namespace {

const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new test::QtCoreApplicationEnvironment);

using test::Gate;
using test::waitUntil;

// Each way the dashboard starts work, held at `gate`; the future counts as finished once it is.
struct Start {
    const char* name;
    std::function<QFuture<void>(Gate&, std::function<void()> finishedOn)> start;
};

// A continuation without a context runs on the thread that finishes its future: it shows which
// thread that is. Attached while the work is held, it runs once the work has been let through.
const Start kStarts[] = {
    {"runLoad",
     [](Gate& gate, std::function<void()> finishedOn) {
         return dashboard::runLoad(0,
                                   [&gate] {
                                       gate.pass();
                                       return 1;
                                   })
             .then([finishedOn](int) { finishedOn(); });
     }},
    {"runAttempt",
     [](Gate& gate, std::function<void()> finishedOn) {
         return dashboard::runAttempt<int>([&gate] {
                    gate.pass();
                    return 1;
                })
             .then([finishedOn](const dashboard::Attempt<int>&) { finishedOn(); });
     }},
    {"run",
     [](Gate& gate, std::function<void()> finishedOn) {
         return dashboard::run(dashboard::workers(), [&gate] { gate.pass(); }).then([finishedOn] {
             finishedOn();
         });
     }},
};

// Qt 6.4 may run a continuation twice when it is attached on one thread while another finishes
// its future (the second run starts a moved-from promise and crashes the GUI thread), so no
// future the dashboard attaches to may be finished by a worker.
TEST(DashboardWorkers, EveryWayOfStartingWorkFinishesItsFutureOnTheApplicationThread) {
    for (const auto& start : kStarts) {
        SCOPED_TRACE(start.name);
        Gate gate(false);
        QThread* finishedOn = nullptr;
        int runs = 0;
        QFuture<void> done = start.start(gate, [&] {
            finishedOn = QThread::currentThread();
            ++runs;
        });
        ASSERT_TRUE(waitUntil([&] { return gate.arrivals() == 1; }));
        gate.open();
        ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
        EXPECT_EQ(finishedOn, QCoreApplication::instance()->thread());
        test::settle(20);
        EXPECT_EQ(runs, 1);
    }
}

TEST(DashboardWorkers, WorkThatThrowsStillSettlesItsFutureWithTheFailure) {
    bool settled = false;
    QFuture<int> failed =
        dashboard::run(dashboard::workers(), []() -> int { throw std::runtime_error("disk gone"); });
    dashboard::whenSettled([&] { settled = true; });
    ASSERT_TRUE(waitUntil([&] { return failed.isFinished(); }));
    EXPECT_THROW(failed.result(), std::runtime_error);
    EXPECT_TRUE(waitUntil([&] { return settled; }));
}

// A closed window's objects go only once nothing is on its way to them, chains included: work
// a continuation starts counts before the work that ran it is done.
TEST(DashboardWorkers, WhenSettledWaitsForWorkInFlightAndTheWorkItsContinuationsStart) {
    Gate first(false), second(false);
    QObject context;
    bool secondLanded = false;
    dashboard::runLoad(0, [&first] {
        first.pass();
        return 1;
    }).then(&context, [&](int) {
        dashboard::runLoad(0, [&second] {
            second.pass();
            return 2;
        }).then(&context, [&](int) { secondLanded = true; });
    });
    bool settled = false;
    dashboard::whenSettled([&] { settled = true; });

    first.open();
    ASSERT_TRUE(waitUntil([&] { return second.arrivals() == 1; }));
    test::settle(20);
    EXPECT_FALSE(settled);
    second.open();
    ASSERT_TRUE(waitUntil([&] { return settled; }));
    EXPECT_TRUE(secondLanded);
}

TEST(DashboardWorkers, WhenSettledWithNothingInFlightWaitsForTheEventLoop) {
    bool settled = false;
    dashboard::whenSettled([&] { settled = true; });
    EXPECT_FALSE(settled);
    EXPECT_TRUE(waitUntil([&] { return settled; }));
}

}  // namespace
}  // namespace corvane
