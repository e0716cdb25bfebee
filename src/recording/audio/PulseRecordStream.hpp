#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/audio/AudioFormat.hpp"
#include "recording/audio/StreamStarvation.hpp"

struct pa_stream;

namespace corvane {

class PulseConnection;

// One record stream on a source, delivering interleaved float samples in the format it was
// asked for (the server converts), on the connection's loop thread. A gap the server reports,
// the wait for its first buffer and audio the server lost arrive as silence of their length, and
// audio its first reads hold beyond the time since it was asked for is left out, so a track keeps
// pace with the clock.
class PulseRecordStream {
  public:
    // Runs on the loop thread with the loop locked: must not call back into the connection.
    using DataHandler = std::function<void(std::span<const float> samples)>;
    // The stream ended without being asked to (server gone, source removed); the text says why.
    using FailureHandler = std::function<void(const std::string& reason)>;
    // Silence put into the stream in place of audio: the wait for its first buffer (`start`),
    // the whole of a stream that ended before its first buffer (`unplaced`), or audio the server
    // lost (`lost`), from `at` on the stream's time line. Runs on the loop thread, as the data
    // handler does.
    enum class Silence { start, unplaced, lost };
    using SilenceHandler =
        std::function<void(Silence kind, std::int64_t frames, std::chrono::steady_clock::time_point at)>;

    // Tests: what goes wrong with a read, as a busy machine or a server that loses audio does it.
    struct ReadFault {
        // The loop thread is held this long before the read: what the server sends meanwhile
        // comes late, and then a fragment per read.
        std::chrono::milliseconds stall{0};
        // Frames from this read on that never arrive, as audio the server lost.
        std::int64_t dropFrames = 0;
        // Reads from this one on that arrive as zeros until this many frames have, as PipeWire
        // hands over a new link's first moments.
        std::int64_t zeroFrames = 0;
        // The read is left for a later one, as by a server that has sent nothing yet.
        bool leftUnread = false;
        // Frames (zeros) this read holds beyond what the server sent, as a PulseAudio monitor
        // hands a new stream audio ahead of the clock at its first read.
        std::int64_t leadFrames = 0;
    };
    // Asked at every read of every stream, with the stream's name; empty: reads go as they come.
    using ReadFaults = std::function<ReadFault(std::string_view streamName)>;
    static void setReadFaults(ReadFaults faults);
    // Tests: whether the server turns down the stream of that name now being made, as PipeWire
    // does one kept on a source whose links are being rebuilt. Asked on the thread that makes the
    // stream, which it may hold as a server slow to answer would; empty: every stream is made.
    using StreamRefusals = std::function<bool(std::string_view streamName)>;
    static void setStreamRefusals(StreamRefusals refusals);

    struct Options {
        std::chrono::milliseconds fragment{100};
        // Keep the stream on its source: a removed source ends it instead of moving it.
        bool dontMove = false;
        // How long the server may take to set the stream up; a server that just came back can
        // take the request and answer it only much later.
        std::chrono::milliseconds readyLimit{5000};
        // Audio as it comes, before it is placed (held while its start, or the loss of a pause,
        // is judged): for a meter, which must not wait for that.
        DataHandler heard{};
    };

    // Connects and waits until the stream runs; throws PulseAudioError, also when it is not
    // running within the options' limit.
    PulseRecordStream(PulseConnection& connection, const std::string& streamName,
                      const std::string& sourceName, AudioFormat format, Options options, DataHandler onData,
                      FailureHandler onFailure, SilenceHandler onSilence = {});
    ~PulseRecordStream();

    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    AudioFormat format() const { return format_; }
    // Whether the stream has placed its first audio (its start's silence and what followed).
    bool placedAudio() const { return placedAudio_.load(); }
    // The server ended the running stream (its source removed, the server gone); takes the
    // connection's loop lock, so never from a stream callback.
    bool ended();
    // The running stream had audio and then has had none from the server for
    // `StreamStarvation::kLimit` while it stays connected (its source suspended, its links cut),
    // at this look and the one before: nothing else tells of that. May take the loop lock, so
    // never from a stream callback; looks come from one thread at a time.
    bool starved();
    // When the server last handed the stream audio (its making, before its first); any thread.
    std::chrono::steady_clock::time_point lastAudioAt() const { return starvation_.lastRead(); }

    // Waits, at most `limit`, until the audio delivered covers the time from the stream's start
    // to `endAt`, then delivers nothing more; a stream the server had sent nothing for as long
    // as makes it starved is not waited for. A server may hold a monitor's audio back for as
    // long as its rewind window (up to two seconds on PulseAudio); disconnecting at once would
    // lose the end of the recording.
    void drain(std::chrono::milliseconds limit, std::chrono::steady_clock::time_point endAt);
    // Delivers nothing past `endAt` from now on, without waiting for what comes before it.
    void endAt(std::chrono::steady_clock::time_point endAt);
    // How many of the frames delivered last were zeros.
    std::int64_t trailingSilence();

  private:
    static void onRead(pa_stream* stream, std::size_t length, void* userdata);
    static void onState(pa_stream* stream, void* userdata);
    // Silence before the audio waiting to be read where the clock shows some missing.
    void placeQueuedAudio(double elapsed, std::int64_t queuedFrames);
    // Hands over the start gap and the audio held until it was known.
    void settleStart();
    // A drain or a stop has set where the stream ends.
    bool stopComing();
    // Hands over frames of `samples` (silence when null), no further than a drain allows; says
    // how many went.
    std::int64_t deliver(const float* samples, std::int64_t frames);
    // Silence in place of audio the server lost, told where it lands.
    void deliverLost(std::int64_t frames);
    // How much the loss window now ending lost against the usual shortfall (0 for none); starts
    // the next.
    std::int64_t judgeLossWindow();
    // `lost` frames of silence, then the audio held since a pause.
    void placeHeld(std::int64_t lost);

    // What the tests' faults make of this read: drops frames still to be lost from `frames`
    // at `samples` (null while they arrive as zeros) and says how many are left to hand over.
    std::int64_t applyFaults(const float*& samples, std::int64_t frames);

    PulseConnection& connection_;
    const std::string name_;
    AudioFormat format_;
    DataHandler onData_;
    DataHandler onHeard_;
    FailureHandler onFailure_;
    SilenceHandler onSilence_;
    std::int64_t framesToDrop_ = 0;  // the loop thread's alone, as is the next one
    std::int64_t framesToZero_ = 0;
    bool leftUnread_ = false;  // by the tests' faults: under the loop lock
    pa_stream* stream_ = nullptr;
    bool ready_ = false;

    // The loop thread's alone (frames; seconds since `readyAt_`): the start's least shortfall
    // and the audio held meanwhile, how far behind the clock the stream usually is, and the
    // least it was in the current window.
    bool startSettled_ = false;
    std::atomic<bool> placedAudio_{false};
    double firstReadAt_ = 0;
    double settleAt_ = 0;      // from when on the start may be placed
    bool readerHeld_ = false;  // a pause among the first reads put `settleAt_` off
    std::optional<std::int64_t> startGap_;
    std::vector<float> held_;
    bool pauseHeld_ = false;  // `held_` holds what came since a pause
    std::optional<std::int64_t> usualShortfall_;
    double lossWindowFrom_ = 0;
    double lastReadAt_ = 0;
    std::int64_t leastShortfall_ = std::numeric_limits<std::int64_t>::max();

    std::mutex deliveryMutex_;
    std::condition_variable deliveryProgress_;
    std::chrono::steady_clock::time_point readyAt_;
    std::int64_t framesDelivered_ = 0;
    // Past the limit a stop set: no audio of the track, but no loss of the server's either.
    std::int64_t framesCut_ = 0;
    std::int64_t trailingSilence_ = 0;
    std::optional<std::int64_t> frameLimit_;
    bool failed_ = false;
    StreamStarvation starvation_;
    bool starvedBefore_ = false;  // the last look's, on the looking thread
};

}  // namespace corvane
