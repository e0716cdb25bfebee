/*
 * Builds the adapter in the constructor and lets a test drive it step by step: the factory hands
 * out FakeRecorders and keeps them, poll() releases the watchdog's wait, and state changes are
 * collected for reportedStates(). Factory calls and states also go into the shared event log, so a
 * test can check their order against what the doubles record. The two lists have a mutex each, as
 * the adapter's callbacks may run off the test's thread.
 */
#pragma once
// One recording adapter over in-memory doubles, fake time and fake recorders, shared by the
// adapter's and the watchdog's tests.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "recording/RecordingAdapter.hpp"
#include "recording/RecordingTestDoubles.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

class RecordingAdapterFixture : public ::testing::Test {
  public:
    // makeAdapter() leaves the watchdog's interval at its default, so this must equal that default
    // for the sleeper to find the wait.
    static constexpr auto kPoll = std::chrono::seconds(60);

    explicit RecordingAdapterFixture(bool notify = true) : withNotifications(notify) { makeAdapter(); }

    // May be called again to put a new adapter over the same jobs, storage and settings, as after
    // a relaunch.
    void makeAdapter() {
        // Destroys the old adapter first; the assignment below would otherwise build the new one
        // while the old still ran.
        adapter.reset();
        RecordingAdapter::Options options;
        options.recorderFactory = [this](const MeetingPaths& paths) -> std::shared_ptr<AudioRecording> {
            events->add("recorder:make");
            // Read at each call, so a test can set or clear it after the adapter exists. A failed
            // call is still logged but adds no recorder.
            if (factoryFailure) std::rethrow_exception(factoryFailure);
            auto made = std::make_shared<FakeRecorder>(paths, events);
            if (prepareRecorder) prepareRecorder(*made);
            // Locked only after the hook has run, so the hook may call recorder() without a
            // deadlock.
            std::lock_guard lock(recordersMutex);
            recorders.push_back(made);
            return made;
        };
        options.sleeper = sleeper;
        options.clock = clock;
        adapter = std::make_unique<RecordingAdapter>(
            storage, settings, jobs, log,
            [this](AppState state) {
                std::lock_guard lock(statesMutex);
                states.push_back(state);
                events->add("state");
            },
            withNotifications ? notifications : nullptr, options);
    }

    // The recorder made last.
    FakeRecorder& recorder() {
        // Needs at least one recorder made. The reference stays good after the lock is released,
        // because `recorders` shares ownership.
        std::lock_guard lock(recordersMutex);
        return *recorders.back();
    }
    std::vector<AppState> reportedStates() {
        std::lock_guard lock(statesMutex);
        return states;
    }
    std::chrono::system_clock::time_point now() const { return clock->now(); }
    // Runs one watchdog poll; false when the watchdog did not come back to wait.
    bool poll() { return sleeper->step(kPoll); }
    bool awaitWatchdog() { return sleeper->awaitWaiter(kPoll); }

    // Declared first, so the folder outlives the storage and log that use it.
    TempDir dir;
    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(std::chrono::system_clock::from_time_t(1'797'000'000));
    std::shared_ptr<GatedSleeper> sleeper = std::make_shared<GatedSleeper>(*clock);
    std::shared_ptr<TestStorageService> storage = std::make_shared<TestStorageService>(dir.path(), events);
    std::shared_ptr<InMemoryJobRepository> jobs = std::make_shared<InMemoryJobRepository>(events);
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<CapturingLog> log = std::make_shared<CapturingLog>(dir / "logs");
    std::shared_ptr<NotificationService> notifications = makeRecordingNotifications(events, log);
    bool withNotifications = true;
    std::exception_ptr factoryFailure;
    std::function<void(FakeRecorder&)> prepareRecorder;
    std::mutex recordersMutex;
    std::vector<std::shared_ptr<FakeRecorder>> recorders;
    std::mutex statesMutex;
    std::vector<AppState> states;
    std::unique_ptr<RecordingAdapter> adapter;  // last: stopped before the doubles go
};

}  // namespace corvane::test
