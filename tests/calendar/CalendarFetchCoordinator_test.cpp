// The fetch cache's rules, as a table of call sequences over fake time, and joined loads on threads.
#include "calendar/CalendarFetchCoordinator.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "calendar/CalendarSyncError.hpp"
#include "support/FakeTime.hpp"

namespace corvane {
namespace {
using namespace std::chrono;
using Key = CalendarFetchCoordinator::SourceKey;

// A whole number of days after the epoch (20075), so midnight UTC; adding hours to it reads as a
// time of day.
const auto kDay = system_clock::time_point(hours(24 * 365 * 55));

CalendarEvent event(const std::string& uid, minutes start, minutes end) {
    CalendarEvent e;
    e.uid = e.originalUID = uid;
    e.startAt = kDay + start;
    e.endAt = kDay + end;
    return e;
}

// 09:00–10:00, 09:00–10:01, 12:00–13:00 and 17:00–18:00.
const std::vector<CalendarEvent> kEvents = {event("a", 9h, 10h), event("b", 9h, 10h + 1min),
                                            event("c", 12h, 13h), event("d", 17h, 18h)};

// Keys for two passwords differ only in the fingerprint, which is what keeps their cached results
// and failures apart in the last two scenarios.
Key key(const std::string& password = "right") {
    return Key{"https://dav.example/calendars/alice/work/", "alice", "work",
               CalendarFetchCoordinator::fingerprint("alice", password)};
}

// Joins the one-letter uids in result order, so "ab" means a and then b; an empty result gives "",
// hence the bare "cached:" in the table.
std::string uids(const std::vector<CalendarEvent>& events) {
    std::string out;
    for (const auto& e : events) out += e.uid;
    return out;
}

struct Step {
    // Counted from the step before, not from the start of the scenario.
    int secondsLater;
    int fromHour;
    int toHour;
    // In seconds, and given per call: the age of a cached entry is judged by the call that reads
    // it, not by the one that stored it.
    double ttl;
    std::string password = "right";
    bool loadFails = false;  // what the server would answer if asked
    // "loaded:<uids>", "cached:<uids>", "failed:<text>" or "suppressed:<text>".
    std::string expected;
};

// The steps share one coordinator and run in order; nothing carries over to the next scenario.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST(CalendarFetchCoordinator, CacheRules) {
    const std::string denied = "CalDAV request failed with HTTP 401.";
    // Worked through for "a success clears the failure": the failure at 0 s is exactly 10 s old at
    // the second step, so with a time to live of 10 it no longer counts and the load runs. The
    // range 9 to 12 gives a and b, as c only starts at 12:00. One second later 10 to 11 lies
    // inside that range and gives b alone, since a ends at 10:00. The last step reaches to 18:00,
    // which is not covered, so it loads instead of repeating the old failure.
    const std::vector<Scenario> scenarios = {
        {"covered range from a fresh result",
         {{0, 9, 18, 60, "right", false, "loaded:abcd"}, {30, 10, 11, 60, "right", false, "cached:b"}}},
        {"a result as old as the time to live is stale",
         {{0, 9, 18, 60, "right", false, "loaded:abcd"}, {30, 10, 11, 30, "right", false, "loaded:b"}}},
        {"a wider range is loaded again",
         {{0, 10, 11, 60, "right", false, "loaded:b"}, {1, 9, 11, 60, "right", false, "loaded:ab"}}},
        {"ends and starts on the range edge are left out",
         {{0, 9, 18, 60, "right", false, "loaded:abcd"},
          {0, 10, 12, 60, "right", false, "cached:b"},
          {0, 13, 17, 60, "right", false, "cached:"}}},
        {"a recent failure is repeated for any range, then retried",
         {{0, 9, 18, 60, "right", true, "failed:" + denied},
          {10, 1, 2, 60, "right", false, "suppressed:" + denied},
          {50, 9, 18, 60, "right", false, "loaded:abcd"}}},
        {"a success clears the failure; an uncovered range still loads",
         {{0, 9, 18, 10, "right", true, "failed:" + denied},
          {10, 9, 12, 10, "right", false, "loaded:ab"},
          {1, 10, 11, 60, "right", true, "cached:b"},
          {1, 9, 18, 60, "right", false, "loaded:abcd"}}},
        {"a failure keeps the older success for covered ranges",
         {{0, 9, 18, 60, "right", false, "loaded:abcd"},
          {0, 8, 18, 60, "right", true, "failed:" + denied},
          {1, 12, 13, 60, "right", true, "cached:c"},
          {1, 8, 9, 60, "right", true, "suppressed:" + denied}}},
        {"the last finished load replaces a wider cached range",
         {{0, 9, 18, 60, "right", false, "loaded:abcd"},
          {0, 8, 10, 60, "right", false, "loaded:ab"},
          {0, 12, 13, 60, "right", false, "loaded:c"}}},
        {"a time to live of 0 caches nothing",
         {{0, 9, 18, 0, "right", true, "failed:" + denied},
          {1, 9, 18, 0, "right", false, "loaded:abcd"},
          {1, 9, 18, 0, "right", false, "loaded:abcd"}}},
        {"a cached failure of a mistyped password does not fail the corrected one",
         {{0, 9, 18, 60, "wrong", true, "failed:" + denied},
          {1, 9, 18, 60, "right", false, "loaded:abcd"},
          {1, 9, 18, 60, "wrong", true, "suppressed:" + denied}}},
        {"a result fetched with the right password is not served to a wrong one",
         {{0, 9, 18, 60, "right", false, "loaded:abcd"}, {1, 9, 18, 60, "wrong", true, "failed:" + denied}}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Shared with the coordinator, so advancing it here ages what the coordinator has cached,
        // without real waiting.
        auto clock = std::make_shared<test::ManualClock>(kDay);
        CalendarFetchCoordinator coordinator(clock);
        int stepNumber = 0;
        for (const auto& step : scenario.steps) {
            SCOPED_TRACE("step " + std::to_string(++stepNumber));
            clock->advance(seconds(step.secondsLater));
            // Set only by the loader, so it shows whether the server would have been asked; the
            // returned events alone could not tell "loaded" from "cached".
            bool loaded = false;
            std::string outcome;
            try {
                const auto events =
                    coordinator.fetch(key(step.password), kDay + hours(step.fromHour),
                                      kDay + hours(step.toHour), duration<double>(step.ttl), [&] {
                                          loaded = true;
                                          if (step.loadFails) throw CalendarSyncError::requestFailed(401);
                                          // Returns all four events whatever the range, so an
                                          // outcome such as "loaded:b" proves that fetch itself
                                          // cuts the result to the range asked for.
                                          return kEvents;
                                      });
                outcome = (loaded ? "loaded:" : "cached:") + uids(events);
            } catch (const SuppressedCalendarFetchError& error) {
                // "loaded?" matches no expected text, so a suppressed error raised after the
                // loader ran fails the step.
                outcome = std::string(loaded ? "loaded?" : "suppressed:") + error.what();
                // The repeat carries the load's own error, not only its text.
                EXPECT_THROW(std::rethrow_exception(error.failure()), CalendarSyncError);
            } catch (const CalendarSyncError& error) {
                // Likewise "not loaded:" appears in no step: a plain calendar error must come from
                // a load made by this very call.
                outcome = std::string(loaded ? "failed:" : "not loaded:") + error.what();
            }
            EXPECT_EQ(outcome, step.expected);
        }
    }
}

// Counts the calls that have begun (each reads the clock first), so a test knows a caller has arrived.
class ArrivalClock final : public Clock {
  public:
    system_clock::time_point now() const override {
        // Counted before the time is returned, so a waiting test sees the caller while it is still
        // on its way into the coordinator.
        ++arrivals;
        return kDay;
    }
    // Counts are totals since the clock was made, and a call that loads reads the clock at its
    // start and again at its end; a new fetch in a test changes the number to wait for.
    void waitForArrivals(int count) const {
        while (arrivals < count) std::this_thread::yield();
        // From reading the clock to joining the running load takes the caller no time at all.
        std::this_thread::sleep_for(100ms);
    }
    // Mutable because now() is const, and atomic because several threads call it.
    mutable std::atomic<int> arrivals = 0;
};

TEST(CalendarFetchCoordinator, CallersInsideARunningLoadShareIt) {
    auto clock = std::make_shared<ArrivalClock>();
    CalendarFetchCoordinator coordinator(clock);
    // Opened by the loader, so the test knows that the first load is running before anyone else
    // calls.
    std::latch started(1);
    std::latch release(1);
    std::atomic<int> loads = 0;
    const auto slowLoad = [&] {
        ++loads;
        // The latch was made with a count of 1 and may not go below zero, so this loader must run
        // only once.
        started.count_down();
        release.wait();
        return kEvents;
    };
    std::vector<CalendarEvent> wide;
    std::thread first([&] { wide = coordinator.fetch(key(), kDay + 9h, kDay + 18h, 60s, slowLoad); });
    // Without this wait the joiner could arrive first and start its own load.
    started.wait();
    std::vector<CalendarEvent> inside;
    std::thread joiner([&] {
        // With no time to live, only the running load can answer without loading again.
        inside = coordinator.fetch(key(), kDay + 10h, kDay + 12h, 0s, [&] {
            ++loads;
            return std::vector<CalendarEvent>{};
        });
    });
    // A range the running load does not cover starts a load of its own, side by side.
    const auto outside = coordinator.fetch(key(), kDay + 8h, kDay + 12h, 60s, [&] {
        ++loads;
        return std::vector<CalendarEvent>{event("early", 8h, 9h)};
    });
    EXPECT_EQ(uids(outside), "early");
    clock->waitForArrivals(4);  // the first call, the joiner, and the outside call's start and end
    // Released only once the joiner has arrived; a later joiner with no time to live would find
    // nothing to share.
    release.count_down();
    first.join();
    joiner.join();
    EXPECT_EQ(uids(wide), "abcd");
    // The joiner gets the shared result cut to its own range, 10:00 to 12:00: a ends and c starts
    // on the edges, which leaves b.
    EXPECT_EQ(uids(inside), "b");
    EXPECT_EQ(loads, 2);
}

TEST(CalendarFetchCoordinator, AFailingLoadFailsEveryCallerWaitingForIt) {
    auto clock = std::make_shared<ArrivalClock>();
    CalendarFetchCoordinator coordinator(clock);
    std::latch started(1);
    std::latch release(1);
    std::thread first([&] {
        // The check stands inside the thread because an exception leaving a thread's function
        // would end the whole program.
        EXPECT_THROW(coordinator.fetch(key(), kDay + 9h, kDay + 18h, 60s,
                                       [&]() -> std::vector<CalendarEvent> {
                                           started.count_down();
                                           release.wait();
                                           throw CalendarSyncError::requestFailed(500);
                                       }),
                     CalendarSyncError);
    });
    started.wait();
    std::thread joiner([&] {
        try {
            // This loader would succeed, so an error here can only have come from the load that
            // was joined.
            coordinator.fetch(key(), kDay + 9h, kDay + 18h, 60s, [] { return kEvents; });
            ADD_FAILURE() << "joined load succeeded";
        } catch (const CalendarSyncError& error) {
            // The status shows that the joiner receives the first load's own error, not a general
            // one.
            EXPECT_EQ(error.status(), 500);
        }
    });
    // Two arrivals are the starts of both calls; the first cannot have read the clock at its end,
    // as its loader is still held.
    clock->waitForArrivals(2);
    release.count_down();
    first.join();
    joiner.join();
}

}  // namespace
}  // namespace corvane
