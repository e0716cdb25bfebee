/*
 * Opens client connections to the audio server, runs blocking requests over them and keeps
 * process-wide counts of losses and device changes. A request takes the loop's lock, starts an
 * asynchronous operation and hands it to `await`, which sleeps in `waitLocked` until a callback on
 * the loop's thread signals. That thread holds the same lock while it runs callbacks, so
 * per-connection flags and query results need no lock of their own. The counts outlive any single
 * connection: they are shared statics, and threads outside the loop can sleep on them in
 * `waitForLossOrChange`. Shared connections are kept only weakly, in one slot per share, and last
 * as long as someone holds them.
 */
#include "recording/audio/PulseConnection.hpp"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/permissions/AudioServerQuery.hpp"

namespace corvane {

namespace {

// Lives on the stack of `waitLocked`; the timer's callback reaches it by pointer, so the timer
// must be freed before it goes out of scope.
struct Deadline {
    pa_threaded_mainloop* mainloop = nullptr;
    bool passed = false;
};

constexpr const char* kSharedClientName = "Corvane";
// Loading an echo canceller can take the server seconds; it is asked for only by the user.
constexpr std::chrono::milliseconds kModuleLimit{5000};

// Changed under the lock in `losses()` because waiters test it there; atomic so that
// `deviceChangeCount()` can read it without that lock.
std::atomic<std::uint64_t> deviceChanges{0};
std::atomic<std::uint64_t> sourceAdditions{0};
std::atomic<std::uint64_t> connectionsOpened{0};
std::atomic<bool> defaultsHeldBack{false};

// Connections lost so far; waiters are woken at each, and at each device change.
struct Losses {
    std::mutex mutex;
    // The `_any` variant, since only its waits accept a stop token.
    std::condition_variable_any changed;
    std::uint64_t count = 0;
};

Losses& losses() {
    static Losses instance;
    return instance;
}

// The connections `shared()` hands out while anyone holds them, one for each share.
struct SharedSlot {
    std::mutex mutex;
    // Weak, so that the slot never keeps a connection open by itself: once the last holder lets
    // go, the next `shared()` finds it empty and connects anew.
    std::weak_ptr<PulseConnection> current;
};

SharedSlot& sharedSlot(PulseConnection::Share share) {
    static SharedSlot system;
    static SharedSlot microphone;
    return share == PulseConnection::Share::microphone ? microphone : system;
}

bool contextUsable(pa_context* context) {
    const pa_context_state_t state = pa_context_get_state(context);
    return PA_CONTEXT_IS_GOOD(state);
}

AudioFormat formatOf(const pa_sample_spec& spec) {
    return AudioFormat{static_cast<int>(spec.rate), static_cast<int>(spec.channels)};
}

// Filled in by the info callbacks while the asking thread waits; `device` stays empty when the
// server reports no match.
struct DeviceQuery {
    pa_threaded_mainloop* mainloop = nullptr;
    std::optional<PulseDevice> device;
};

template <typename Info>
void fillDevice(DeviceQuery& query, const Info* info) {
    // Everything is copied, because the library's info structure and its strings are valid only
    // during the callback.
    PulseDevice device;
    device.name = info->name ? info->name : "";
    device.description = info->description ? info->description : "";
    device.format = formatOf(info->sample_spec);
    query.device = std::move(device);
}

// The library calls this once for each entry with `eol` 0, then once more with a nonzero `eol` at
// the end of the list or on an error. Only that last call signals. The waiter cannot run before
// the loop's thread gives up the lock after dispatching, and by then the operation is marked done.
void sinkInfoCallback(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto& query = *static_cast<DeviceQuery*>(userdata);
    if (eol == 0 && info != nullptr) {
        fillDevice(query, info);
        query.device->monitorSourceName = info->monitor_source_name ? info->monitor_source_name : "";
        return;
    }
    pa_threaded_mainloop_signal(query.mainloop, 0);
}

void sourceInfoCallback(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto& query = *static_cast<DeviceQuery*>(userdata);
    if (eol == 0 && info != nullptr) {
        fillDevice(query, info);
        query.device->isMonitor = !isMicrophoneSource(*info);
        return;
    }
    pa_threaded_mainloop_signal(query.mainloop, 0);
}

}  // namespace

PulseLoopLock::PulseLoopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
    // Not to be taken on the loop's own thread, so code reached from a callback must work without
    // this guard: the lock is held there already.
    pa_threaded_mainloop_lock(mainloop_);
}

PulseLoopLock::~PulseLoopLock() {
    pa_threaded_mainloop_unlock(mainloop_);
}

// A constructor that throws gets no destructor call, so each failure frees by hand what exists so
// far. Failures after the context is made are gathered in `failure` and share one cleanup at the
// end.
PulseConnection::PulseConnection(std::string_view clientName, std::chrono::milliseconds timeout) {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) throw PulseAudioError("Unable to create the audio server main loop.");
    // A string view need not end in a null character, which the C call requires, hence the
    // temporary string.
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), std::string(clientName).c_str());
    if (context_ == nullptr) {
        pa_threaded_mainloop_free(mainloop_);
        throw PulseAudioError("Unable to create an audio server context.");
    }
    pa_context_set_state_callback(context_, &PulseConnection::onStateChange, this);

    std::string failure;
    {
        PulseLoopLock lock(mainloop_);
        // Never start a server of our own: a missing server is the user's to fix, and a
        // spawned one would record nothing the user hears.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            failure = pa_strerror(pa_context_errno(context_));
        }
    }
    if (failure.empty() && pa_threaded_mainloop_start(mainloop_) < 0) failure = "the main loop did not start";
    if (failure.empty()) {
        PulseLoopLock lock(mainloop_);
        // The condition also holds once the context has failed, so a refusal ends the wait early
        // and `answered` is false only when the time ran out. The state is read again below to
        // tell success from refusal.
        const bool answered = waitLocked(
            [&] {
                const pa_context_state_t contextState = pa_context_get_state(context_);
                return contextState == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(contextState);
            },
            timeout);
        if (!answered) {
            failure = "the server did not answer in time";
        } else if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            failure = pa_strerror(pa_context_errno(context_));
        }
    }
    // The loop's lock has been released by here: stopping joins the loop's thread, which would
    // hang if that thread still needed a lock we held.
    if (!failure.empty()) {
        pa_threaded_mainloop_stop(mainloop_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(mainloop_);
        throw PulseAudioError("Audio server unavailable: " + failure);
    }
    connectionsOpened.fetch_add(1);
}

PulseConnection::~PulseConnection() {
    // Stopping first joins the loop's thread, so no callback can run while the members are torn
    // down. The callbacks are cleared before the disconnect, or its state change would be counted
    // as a loss. The loop goes last, as the context uses its API until it is released.
    pa_threaded_mainloop_stop(mainloop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(mainloop_);
}

// Runs on the loop's thread with the lock held, which is what guards the flags it touches.
void PulseConnection::onStateChange(pa_context* context, void* userdata) {
    auto& self = *static_cast<PulseConnection*>(userdata);
    // A watching connection that fails stops hearing of changes: what it described may be stale.
    if (self.countsStateChanges_) countDeviceChange();
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) self.wasReady_ = true;
    if (self.wasReady_ && !PA_CONTEXT_IS_GOOD(state)) {
        // Cleared so that one break counts once, even if the context passes through a second bad
        // state. A connection that never became ready counts no loss; its constructor throws
        // instead.
        self.wasReady_ = false;
        countLoss();
    }
    pa_threaded_mainloop_signal(self.mainloop_, 0);
}

void PulseConnection::countLoss() {
    auto& lost = losses();
    {
        std::lock_guard lock(lost.mutex);
        ++lost.count;
    }
    lost.changed.notify_all();
}

std::uint64_t PulseConnection::lossCount() {
    auto& lost = losses();
    std::lock_guard lock(lost.mutex);
    return lost.count;
}

void PulseConnection::countDeviceChange() {
    auto& lost = losses();
    {
        // Under the waiters' lock, so that none checks the count and then misses the wake.
        std::lock_guard lock(lost.mutex);
        deviceChanges.fetch_add(1);
    }
    lost.changed.notify_all();
}

bool PulseConnection::waitForLossOrChange(std::uint64_t lossesSeen, std::uint64_t changesSeen,
                                          std::stop_token stop, std::chrono::milliseconds limit) {
    auto& lost = losses();
    std::unique_lock lock(lost.mutex);
    // Both counts only grow, so a caller that reads them before looking at the devices misses
    // nothing: with `changesSeen` 7 and a count already at 8, this returns true at once. On a stop
    // or timeout the result is the condition's value at that moment.
    return lost.changed.wait_for(
        lock, stop, limit, [&] { return lost.count > lossesSeen || deviceChanges.load() > changesSeen; });
}

bool PulseConnection::waitLocked(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) return true;
    Deadline deadline{mainloop_, false};
    // The library wants an absolute time in microseconds on its own clock: a limit of 2000 ms
    // becomes now plus 2,000,000. The timer fires on the loop's thread, which can only happen
    // while the wait below has released the lock.
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(limit.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            auto& passed = *static_cast<Deadline*>(userdata);
            passed.passed = true;
            pa_threaded_mainloop_signal(passed.mainloop, 0);
        },
        &deadline);
    bool finished = done();
    // A signal wakes whoever waits on this loop, whatever it was meant for, so the condition is
    // checked after each wake. When it holds just as the limit passes, the wait still counts as
    // finished.
    while (!finished && !deadline.passed) {
        pa_threaded_mainloop_wait(mainloop_);
        finished = done();
    }
    // Freed while the lock is held, so its callback can neither be running nor fire later with a
    // pointer to the dead `deadline`.
    if (timer != nullptr) pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
    return finished;
}

std::shared_ptr<PulseConnection> PulseConnection::shared(std::chrono::milliseconds timeout, Share share) {
    auto& slot = sharedSlot(share);
    // Held while connecting, so that callers arriving together get one connection instead of
    // opening one each; the later ones may wait as long as the first one's `timeout`.
    std::lock_guard lock(slot.mutex);
    if (auto existing = slot.current.lock(); existing && existing->usable()) return existing;
    auto made = std::make_shared<PulseConnection>(kSharedClientName, timeout);
    slot.current = made;
    return made;
}

std::shared_ptr<PulseConnection> PulseConnection::renewShared(std::chrono::milliseconds timeout,
                                                              Share share) {
    auto& slot = sharedSlot(share);
    std::lock_guard lock(slot.mutex);
    // Made before the slot is touched: if the connection fails and throws, the slot still points
    // to the old one.
    auto made = std::make_shared<PulseConnection>(kSharedClientName, timeout);
    slot.current = made;
    return made;
}

bool PulseConnection::usable() {
    PulseLoopLock lock(mainloop_);
    return contextUsable(context_);
}

// Takes no lock itself; call it with the loop's lock held, or another request could replace the
// error first.
std::string PulseConnection::lastError() const {
    return pa_strerror(pa_context_errno(context_));
}

// Takes over the caller's reference to `operation` and releases it on each path. A null operation
// means the request could not even be sent.
void PulseConnection::await(pa_operation* operation, std::string_view what, std::chrono::milliseconds limit) {
    if (operation == nullptr) {
        throw PulseAudioError("Audio server request failed (" + std::string(what) + "): " + lastError());
    }
    const bool answered = waitLocked(
        [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING || !contextUsable(context_); },
        limit);
    const pa_operation_state_t state = pa_operation_get_state(operation);
    // Once cancelled, the operation no longer calls back, so a late answer cannot write into a
    // query on a stack frame that is gone. The server may carry out the request all the same.
    if (state == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (state == PA_OPERATION_DONE) return;
    // Checked before the timeout, so that a broken connection is reported as lost whatever else
    // went wrong.
    if (!contextUsable(context_))
        throw PulseAudioError("Audio server connection lost (" + std::string(what) + "): " + lastError());
    if (!answered) throw PulseAudioError("Audio server did not answer in time (" + std::string(what) + ").");
    throw PulseAudioError("Audio server request failed (" + std::string(what) + "): " + lastError());
}

void PulseConnection::watchDeviceChanges() {
    PulseLoopLock lock(mainloop_);
    // Set only after the subscription was answered, so a call that threw can be repeated on the
    // same connection.
    if (watchingDeviceChanges_) return;
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t event, uint32_t, void*) {
            // The event packs the kind of object and what happened to it into one value, so each
            // part is masked out on its own. Additions are counted before the general change, so
            // that a waiter woken by the change already sees the addition.
            if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE &&
                (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
                sourceAdditions.fetch_add(1);
            countDeviceChange();
        },
        nullptr);
    // Set before waiting for the answer, so that a connection breaking during the subscription is
    // counted as a change too.
    countsStateChanges_ = true;
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    await(pa_context_subscribe(
              context_, mask,
              [](pa_context*, int, void* userdata) {
                  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
              },
              mainloop_),
          "subscribe");
    watchingDeviceChanges_ = true;
    // Whatever was read before the subscription took effect may already be stale, an input
    // that came meanwhile among it.
    sourceAdditions.fetch_add(1);
    countDeviceChange();
}

std::uint64_t PulseConnection::deviceChangeCount() {
    return deviceChanges.load();
}

std::uint64_t PulseConnection::openedCount() {
    return connectionsOpened.load();
}

std::uint64_t PulseConnection::sourceAdditionCount() {
    return sourceAdditions.load();
}

void PulseConnection::holdDefaultsBack(bool held) {
    defaultsHeldBack = held;
}

PulseConnection::Defaults PulseConnection::serverDefaults() {
    struct Query {
        pa_threaded_mainloop* mainloop;
        Defaults defaults;
    } query{mainloop_, {}};
    PulseLoopLock lock(mainloop_);
    // Holding back takes effect only after this connection's first answer; until then there is
    // nothing to repeat and the server is asked.
    if (defaultsHeldBack && toldDefaults_) return *toldDefaults_;
    await(pa_context_get_server_info(
              context_,
              [](pa_context*, const pa_server_info* info, void* userdata) {
                  auto& q = *static_cast<Query*>(userdata);
                  if (info != nullptr) {
                      q.defaults.sinkName = info->default_sink_name ? info->default_sink_name : "";
                      q.defaults.sourceName = info->default_source_name ? info->default_source_name : "";
                  }
                  pa_threaded_mainloop_signal(q.mainloop, 0);
              },
              &query),
          "server info");
    // Kept even when nothing is held back, so that a hold begun later has an answer to repeat. A
    // request that throws leaves the earlier answer in place.
    toldDefaults_ = query.defaults;
    return query.defaults;
}

std::optional<PulseDevice> PulseConnection::device(const std::string& name, bool isSink) {
    // `serverDefaults()` gives an empty name for a missing default, so its result can be passed
    // straight in without a request being made.
    if (name.empty()) return std::nullopt;
    DeviceQuery query{mainloop_, std::nullopt};
    PulseLoopLock lock(mainloop_);
    pa_operation* operation =
        isSink ? pa_context_get_sink_info_by_name(context_, name.c_str(), sinkInfoCallback, &query)
               : pa_context_get_source_info_by_name(context_, name.c_str(), sourceInfoCallback, &query);
    await(operation, isSink ? "sink info" : "source info");
    // An unknown name is no exception: the callback ends the list without an entry, the operation
    // completes, and the caller gets no device.
    return query.device;
}

std::optional<PulseDevice> PulseConnection::sink(const std::string& name) {
    return device(name, true);
}

std::optional<PulseDevice> PulseConnection::source(const std::string& name) {
    return device(name, false);
}

std::uint32_t PulseConnection::loadModule(const std::string& name, const std::string& arguments) {
    struct Query {
        pa_threaded_mainloop* mainloop;
        std::uint32_t index;
    } query{mainloop_, PA_INVALID_INDEX};
    PulseLoopLock lock(mainloop_);
    await(pa_context_load_module(
              context_, name.c_str(), arguments.c_str(),
              [](pa_context*, std::uint32_t index, void* userdata) {
                  auto& q = *static_cast<Query*>(userdata);
                  q.index = index;
                  pa_threaded_mainloop_signal(q.mainloop, 0);
              },
              &query),
          "load module", kModuleLimit);
    // A refusal completes the operation as well, so `await` returns normally; only the index,
    // still or again invalid, tells that nothing was loaded.
    if (query.index == PA_INVALID_INDEX) {
        throw PulseAudioError("Audio server refused to load " + name + ": " + lastError());
    }
    return query.index;
}

void PulseConnection::unloadModule(std::uint32_t index) {
    PulseLoopLock lock(mainloop_);
    // Nothing but the wake is needed from the callback, so the loop itself is passed as its data.
    // The longer module limit applies here as it does to loading.
    await(pa_context_unload_module(
              context_, index,
              [](pa_context*, int, void* userdata) {
                  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
              },
              mainloop_),
          "unload module", kModuleLimit);
}

}  // namespace corvane
