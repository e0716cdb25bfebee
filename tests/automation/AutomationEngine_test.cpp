/*
 * Drives the automation engine with scripted sources and checks the exact order of what happens.
 * The sources' starts and stops and the fixture's resolver and handler callbacks append to one
 * shared list of strings, guarded by one mutex because the engine's consumers append while a test
 * reads. A test emits events into a source's stream, waits until the list has the expected length,
 * then compares it with the expected sequence. The last test uses an event stream directly,
 * without an engine.
 */
#include "automation/AutomationEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "automation/AutomationTestSupport.hpp"
#include "automation/LocalHTTPAPISource.hpp"

namespace corvane {
namespace {
using A = AutomationAction;
using test::eventually;
using test::ScriptedSource;

// Every call the engine makes, in order: sources' starts and stops, resolves and handled actions.
class EngineTest : public ::testing::Test {
  protected:
    std::shared_ptr<ScriptedSource> source(const std::string& name,
                                           AutomationSourceID id = AutomationSourceID::calDAV) {
        return std::make_shared<ScriptedSource>(id, name, calls, callsMutex);
    }
    static AutomationEventKind::Value failure(const std::string& message) {
        return AutomationEventKind::SourceFailed{message};
    }
    void note(const std::string& call) {
        std::lock_guard lock(*callsMutex);
        calls->push_back(call);
    }
    // Returns a copy taken under the lock, so a test can search or compare it while consumers keep
    // appending.
    std::vector<std::string> recorded() {
        std::lock_guard lock(*callsMutex);
        return *calls;
    }
    // Each "failure" event resolves into `actionsPerEvent` log actions named after it.
    std::unique_ptr<AutomationEngine> engine(std::vector<std::shared_ptr<AutomationSource>> sources,
                                             int actionsPerEvent = 1) {
        // Both callbacks capture the fixture, so the engine must not outlive it; the tests hold it
        // in a local variable, which is destroyed first.
        return std::make_unique<AutomationEngine>(
            std::move(sources),
            [this, actionsPerEvent](const AutomationEvent& event) {
                // std::get throws std::bad_variant_access for another kind of event, so tests
                // using this engine may emit only what failure() builds.
                const auto& message = std::get<AutomationEventKind::SourceFailed>(event.kind.value).message;
                note("resolve " + message);
                std::vector<A> actions;
                for (int i = 1; i <= actionsPerEvent; ++i) {
                    // The suffix counts from 1: "e1" with three actions gives "e1#1", "e1#2" and
                    // "e1#3", which makes their order visible in the list.
                    actions.push_back(A{A::Log{message + "#" + std::to_string(i)}});
                }
                return actions;
            },
            [this](const A& action) { note("handle " + std::get<A::Log>(action.value).message); });
    }

    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> callsMutex = std::make_shared<std::mutex>();
};

TEST_F(EngineTest, SourcesStartInOrderEachConsumedBeforeTheNextStartsAndStopCancelsFirst) {
    auto a = source("A");
    auto b = source("B");
    auto c = source("C");
    // ScriptedSource notes its start before it calls onStart, so "A:start" is in the list before
    // a1 exists.
    a->onStart = [&] { a->emit(failure("a1")); };
    // A's consumer must already run while B starts.
    b->onStart = [&] {
        EXPECT_TRUE(eventually([&] {
            const auto seen = recorded();
            return std::find(seen.begin(), seen.end(), "handle a1#1") != seen.end();
        }));
    };
    // By the time the sources stop, no consumer takes another event.
    a->onStop = [&] { c->emit(failure("late")); };
    auto running = engine({a, b, c});

    running->start();
    // Starting a running engine must change nothing; starting the sources again would push the
    // count below past five.
    running->start();
    // A's consumer may handle a1 before or after B's start is noted (B's start waits for it
    // either way); the rest is ordered.
    auto started = recorded();
    // Three starts plus the resolve and the handling of a1 make five. The assertion ends the test
    // on a mismatch, because front() and back() need a list that is not empty.
    ASSERT_EQ(started.size(), 5u);
    const auto at = [&](const std::string& call) {
        return std::find(started.begin(), started.end(), call) - started.begin();
    };
    EXPECT_EQ(started.front(), "A:start");
    EXPECT_LT(at("resolve a1"), at("handle a1#1"));
    EXPECT_EQ(started.back(), "C:start");

    running->stop();
    started.insert(started.end(), {"A:stop", "B:stop", "C:stop"});
    // A's stop hook emits into C's stream, so a consumer of C that was still running could add
    // "resolve late". The exact match allows only the three stops, in the order of the starts.
    EXPECT_EQ(recorded(), started);
    // A finished stream still hands out what it holds and then returns nothing, so next() cannot
    // wait here even if "late" was lost.
    c->events()->finish();
    const auto left = c->events()->next();
    ASSERT_TRUE(left) << "the event yielded after the cancel stays in the stream";
    EXPECT_EQ(std::get<AutomationEventKind::SourceFailed>(left->kind.value).message, "late");
}

TEST_F(EngineTest, EveryActionOfOneEventIsHandledBeforeTheNextEventIsResolved) {
    auto a = source("A");
    // Both events are queued before the engine starts, so e2 is already waiting while e1's actions
    // are handled.
    a->emit(failure("e1"));
    a->emit(failure("e2"));
    auto running = engine({a}, 3);
    running->start();
    // One start, then one resolve and three handled actions for each of two events: 1 + 2 * (1 +
    // 3) = 9.
    ASSERT_TRUE(eventually([&] { return recorded().size() == 9; }));
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"A:start", "resolve e1", "handle e1#1", "handle e1#2", "handle e1#3",
                                        "resolve e2", "handle e2#1", "handle e2#2", "handle e2#3"}));
    running->stop();
}

TEST_F(EngineTest, AFinishedStreamEndsItsConsumerAndTheOthersRunOn) {
    auto a = source("A");
    auto running = engine({std::make_shared<LocalHTTPAPISource>(), a});
    running->start();
    EXPECT_TRUE(running->isRunning());
    a->emit(failure("x"));
    // LocalHTTPAPISource does not write to the shared list, so the three entries are A's start and
    // the resolve and handling of x.
    EXPECT_TRUE(eventually([&] { return recorded().size() == 3; }));
    running->stop();
    EXPECT_FALSE(running->isRunning());

    // With no sources there is no consumer to end, yet start and stop must still return and leave
    // the engine not running.
    auto empty = engine({});
    empty->start();
    empty->stop();
    EXPECT_FALSE(empty->isRunning());
}

TEST_F(EngineTest, AfterStopAStartRunsAgainOverTheSameStreams) {
    auto a = source("A");
    auto running = engine({a});
    running->start();
    running->stop();
    // No consumer runs now, so the stream has to keep the event. It must be resolved only after
    // the second "A:start".
    a->emit(failure("queued while stopped"));
    running->start();
    ASSERT_TRUE(eventually([&] { return recorded().size() == 5; }));
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"A:start", "A:stop", "A:start", "resolve queued while stopped",
                                        "handle queued while stopped#1"}));
    running->stop();
}

TEST(AutomationEventStream, KeepsOrderFinishesAndNeverWaitsForAStoppedConsumer) {
    AutomationEventStream stream;
    stream.yield(AutomationEvent(AutomationSourceID::calDAV, {AutomationEventKind::SourceFailed{"1"}}));
    stream.yield(AutomationEvent(AutomationSourceID::calDAV, {AutomationEventKind::SourceFailed{"2"}}));
    std::stop_source stopped;
    stopped.request_stop();
    // Two events are waiting, but stop was already requested: next() must return nothing and must
    // not take "1", which the drain below still expects first.
    EXPECT_FALSE(stream.next(stopped.get_token()));
    stream.finish();
    // A yield after finish() is dropped, which is why "after" is missing from the drained list.
    stream.yield(AutomationEvent(AutomationSourceID::calDAV, {AutomationEventKind::SourceFailed{"after"}}));
    std::vector<std::string> drained;
    while (auto event = stream.next())
        drained.push_back(std::get<AutomationEventKind::SourceFailed>(event->kind.value).message);
    EXPECT_EQ(drained, (std::vector<std::string>{"1", "2"}));

    const AutomationEvent first(AutomationSourceID::calDAV, {AutomationEventKind::CalendarStopCheck{}});
    const AutomationEvent second(AutomationSourceID::calDAV, {AutomationEventKind::CalendarStopCheck{}});
    // The same source and kind must still give distinct ids, and the loop below pins that an id
    // holds no uppercase hex letters.
    EXPECT_NE(first.id, second.id);
    for (const auto& id : {first.id, second.id}) EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
}

}  // namespace
}  // namespace corvane
