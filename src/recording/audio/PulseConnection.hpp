#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/Error.hpp"
#include "recording/audio/AudioFormat.hpp"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace corvane {

struct AudioDeviceGraph;

// The audio server did not answer, refused a request or dropped the connection.
class PulseAudioError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// A sink or source as the server describes it.
struct PulseDevice {
    std::string name;
    std::string description;
    AudioFormat format;             ///< the device's own rate and channel count
    std::string monitorSourceName;  ///< sinks only
    bool isMonitor = false;         ///< sources only: the monitor of a sink
};

// One client connection to the PulseAudio server (or PipeWire's pulse server) with its own
// threaded main loop. Queries block the caller until the server answers, at most
// `kRequestLimit`; they must not be made from a stream callback, which runs on the loop's thread.
class PulseConnection {
  public:
    // How long a query may wait for its answer. A server that just came back can take requests
    // and leave them unanswered (PipeWire while its session manager is busy); the library's own
    // limit is thirty seconds, far too long to keep a recording waiting.
    static constexpr std::chrono::milliseconds kRequestLimit{2000};
    // How long one attempt to take a capture up again may wait for the server to connect or to
    // set a stream up: a server that is not ready yet is tried again soon, and meanwhile the
    // tracks are kept in step with the clock.
    static constexpr std::chrono::milliseconds kAttemptLimit{1000};
    // How long a first connection may take.
    static constexpr std::chrono::milliseconds kConnectLimit{5000};

    // Connects without ever spawning a server; throws PulseAudioError when none answers.
    explicit PulseConnection(std::string_view clientName, std::chrono::milliseconds timeout = kConnectLimit);
    ~PulseConnection();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Who shares a connection. The microphone records on one of its own: on PipeWire's pulse
    // server a microphone built over the monitor that the same connection's system stream records
    // (a remapped source, an echo canceller) was seen to get nothing for seconds at a time, while
    // a stream on another connection heard all of it.
    enum class Share { system, microphone };
    // The connection of `share` while one is alive and still usable, else a new one: a track's
    // restarts, its queries and the start's own checks then keep to one connection. Throws
    // PulseAudioError when no server answers.
    static std::shared_ptr<PulseConnection> shared(std::chrono::milliseconds timeout = kConnectLimit,
                                                   Share share = Share::system);
    // A new connection, shared from now on; those who hold the old one keep it. PipeWire's pulse
    // server can go on showing a connection made while it started up the devices and defaults of
    // that moment long after a new connection sees the ones that came since.
    static std::shared_ptr<PulseConnection> renewShared(std::chrono::milliseconds timeout,
                                                        Share share = Share::system);
    // Still connected: a broken connection cannot recover and is replaced by a new one.
    bool usable();

    struct Defaults {
        std::string sinkName;    ///< empty when the server has no default sink
        std::string sourceName;  ///< empty when the server has no default source
    };
    Defaults serverDefaults();
    // Tests: while held, a connection that told the server's defaults once tells the same again,
    // as PipeWire's pulse server can show an open connection the defaults of an earlier moment
    // for good; a new connection sees them as they are.
    static void holdDefaultsBack(bool held);
    std::optional<PulseDevice> sink(const std::string& name);
    std::optional<PulseDevice> source(const std::string& name);
    // The server's devices and how they are built over one another, each list read at once.
    AudioDeviceGraph deviceGraph();
    // Has the server report changes of sinks, sources and its defaults from now on (once per
    // connection; later calls do nothing). Throws PulseAudioError when the server refuses.
    void watchDeviceChanges();
    // Grows whenever a watching connection starts, changes state or hears of a change: a
    // description read at one count still holds while the count is the same.
    static std::uint64_t deviceChangeCount();
    // Grows whenever a watching connection starts or hears of a new source (an input plugged
    // in, or back).
    static std::uint64_t sourceAdditionCount();
    // Connections this process has opened to the server.
    static std::uint64_t openedCount();
    // Grows whenever a connection of this process that was ready breaks (the server went
    // away or dropped it), or the server ends a running record stream on a connection that
    // stays (its source removed); our own disconnects do not count.
    static std::uint64_t lossCount();
    // Waits until `lossCount()` has passed `lossesSeen` or `deviceChangeCount()` has passed
    // `changesSeen`; false when `stop` or `limit` came first.
    static bool waitForLossOrChange(std::uint64_t lossesSeen, std::uint64_t changesSeen, std::stop_token stop,
                                    std::chrono::milliseconds limit);
    // The loaded module's index; throws PulseAudioError when the server refuses it.
    std::uint32_t loadModule(const std::string& name, const std::string& arguments);
    void unloadModule(std::uint32_t index);

    // With the loop locked: waits until `done` holds or `limit` has passed (false then).
    bool waitLocked(const std::function<bool()>& done, std::chrono::milliseconds limit);

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    // The server's text for the last failure on this connection.
    std::string lastError() const;

  private:
    friend class PulseRecordStream;
    static void countLoss();
    static void countDeviceChange();
    static void onStateChange(pa_context* context, void* userdata);
    // Waits with the loop locked until `operation` is done, the connection breaks or `limit`
    // has passed.
    void await(pa_operation* operation, std::string_view what,
               std::chrono::milliseconds limit = kRequestLimit);
    std::optional<PulseDevice> device(const std::string& name, bool isSink);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool watchingDeviceChanges_ = false;    // guarded by the loop's lock
    bool countsStateChanges_ = false;       // guarded by the loop's lock
    bool wasReady_ = false;                 // guarded by the loop's lock
    std::optional<Defaults> toldDefaults_;  // guarded by the loop's lock
};

// Holds the main loop's lock for a scope.
class PulseLoopLock {
  public:
    explicit PulseLoopLock(pa_threaded_mainloop* mainloop);
    ~PulseLoopLock();
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

  private:
    pa_threaded_mainloop* mainloop_;
};

}  // namespace corvane
