#include "recording/audio/PulseRecordStream.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "recording/audio/PulseConnection.hpp"

namespace corvane {

namespace {

// How long the first audio is held while the backlog of a stream read late comes in: the least
// shortfall against the clock seen meanwhile is the start gap.
constexpr double kStartSettle = 0.4;
// From this long after a stream's first read on, a held reader no longer holds its start back.
constexpr double kStartSettleLimit = 5.0;
// A stream that falls further behind the clock than it usually is, by more than this at every
// read for a whole window, has lost audio: single reads fall behind by up to a fragment, as the
// server sends in fragments.
constexpr double kLossThreshold = 0.2;
constexpr double kLossWindow = 1.0;
// Reads this far apart mean the reader was held up (a busy machine): what the server sent
// meanwhile comes in a burst over the next reads, so a window judged at the first of them would
// take late audio for lost. Reads come a fragment apart otherwise.
constexpr double kReaderPause = 0.6;
// A loop lock this slow to come is held by a callback, or the machine is that busy.
constexpr std::chrono::milliseconds kLoopHeld{100};

std::mutex faultsMutex;
std::shared_ptr<const PulseRecordStream::ReadFaults> readFaults;
std::shared_ptr<const PulseRecordStream::StreamRefusals> streamRefusals;

std::shared_ptr<const PulseRecordStream::ReadFaults> currentReadFaults() {
    std::lock_guard lock(faultsMutex);
    return readFaults;
}

PulseAudioError recordFailure(const std::string& sourceName, const std::string& why) {
    return PulseAudioError("Unable to record from " +
                           (sourceName.empty() ? std::string("the default source") : sourceName) + ": " +
                           why);
}

bool refused(const std::string& streamName) {
    std::shared_ptr<const PulseRecordStream::StreamRefusals> refusals;
    {
        std::lock_guard lock(faultsMutex);
        refusals = streamRefusals;
    }
    return refusals && (*refusals)(streamName);
}

}  // namespace

void PulseRecordStream::setReadFaults(ReadFaults faults) {
    std::lock_guard lock(faultsMutex);
    readFaults = faults ? std::make_shared<const ReadFaults>(std::move(faults)) : nullptr;
}

void PulseRecordStream::setStreamRefusals(StreamRefusals refusals) {
    std::lock_guard lock(faultsMutex);
    streamRefusals = refusals ? std::make_shared<const StreamRefusals>(std::move(refusals)) : nullptr;
}

PulseRecordStream::PulseRecordStream(PulseConnection& connection, const std::string& streamName,
                                     const std::string& sourceName, AudioFormat format, Options options,
                                     DataHandler onData, FailureHandler onFailure, SilenceHandler onSilence)
    : connection_(connection),
      name_(streamName),
      format_(format),
      onData_(std::move(onData)),
      onHeard_(std::move(options.heard)),
      onFailure_(std::move(onFailure)),
      onSilence_(std::move(onSilence)) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<std::uint32_t>(format.sampleRate);
    spec.channels = static_cast<std::uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) throw PulseAudioError("Invalid capture format for " + streamName + ".");
    if (refused(streamName)) throw recordFailure(sourceName, "the server refused the stream");

    PulseLoopLock lock(connection_.mainloop());
    stream_ = pa_stream_new(connection_.context(), streamName.c_str(), &spec, nullptr);
    if (stream_ == nullptr) {
        throw PulseAudioError("Unable to create the " + streamName + " stream: " + connection_.lastError());
    }
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_read_callback(stream_, onRead, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(std::chrono::microseconds(options.fragment).count()), &spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (options.dontMove) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);

    const char* device = sourceName.empty() ? nullptr : sourceName.c_str();
    // Set before connecting: the loop thread may deliver the first buffer while we still wait
    // for READY below, and the stream's time line starts here.
    readyAt_ = std::chrono::steady_clock::now();
    starvation_.read(readyAt_);
    std::string failure;
    if (pa_stream_connect_record(stream_, device, &attributes, flags) < 0) {
        failure = connection_.lastError();
    } else {
        const bool settled = connection_.waitLocked(
            [&] {
                const pa_stream_state_t state = pa_stream_get_state(stream_);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            options.readyLimit);
        if (!settled) {
            failure = "the server did not set the stream up in time";
        } else if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            failure = connection_.lastError();
        }
    }
    if (!failure.empty()) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        throw recordFailure(sourceName, failure);
    }
    ready_ = true;
}

bool PulseRecordStream::ended() {
    PulseLoopLock lock(connection_.mainloop());
    return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
}

bool PulseRecordStream::starved() {
    const auto asked = std::chrono::steady_clock::now();
    if (!starvation_.starvedAt(asked)) {
        starvedBefore_ = false;
        return false;
    }
    // Taken only now, so that a running stream costs no lock.
    PulseLoopLock lock(connection_.mainloop());
    const auto now = std::chrono::steady_clock::now();
    // A loop held up (a busy machine, a long callback) has audio on its way that it has not
    // taken in yet, maybe not even from the socket: only a stream found starved at two looks,
    // with the loop free between them, is. One that has had no audio yet waits for its first
    // (a monitor's can take seconds), which its start's silence covers.
    const bool held = now - asked > kLoopHeld;
    const bool quiet = startGap_.has_value() && !held && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) &&
                       (leftUnread_ || pa_stream_readable_size(stream_) == 0) && starvation_.starvedAt(now);
    const bool starved = std::exchange(starvedBefore_, quiet) && quiet;
    // Starved while its first reads were held to place its start: what came is placed now, so
    // that the gap begins where it ends.
    if (starved && !startSettled_) settleStart();
    if (starved) placeHeld(0);
    return starved;
}

void PulseRecordStream::drain(std::chrono::milliseconds limit, std::chrono::steady_clock::time_point endAt) {
    this->endAt(endAt);
    std::unique_lock lock(deliveryMutex_);
    // A stream the server ended, or had stopped sending to already, delivers nothing more to wait
    // for. One that went quiet only just is waited for as any: a source that hands over seconds at
    // once reads that far apart, and a held loop's audio is still on its way.
    if (starvation_.starvedAt(std::chrono::steady_clock::now())) return;
    deliveryProgress_.wait_for(lock, limit, [this] { return framesDelivered_ >= *frameLimit_ || failed_; });
}

bool PulseRecordStream::stopComing() {
    std::lock_guard lock(deliveryMutex_);
    return frameLimit_.has_value();
}

void PulseRecordStream::endAt(std::chrono::steady_clock::time_point endAt) {
    std::lock_guard lock(deliveryMutex_);
    const double elapsed = std::max(0.0, std::chrono::duration<double>(endAt - readyAt_).count());
    frameLimit_ = static_cast<std::int64_t>(elapsed * format_.sampleRate);
}

std::int64_t PulseRecordStream::trailingSilence() {
    std::lock_guard lock(deliveryMutex_);
    return trailingSilence_;
}

PulseRecordStream::~PulseRecordStream() {
    PulseLoopLock lock(connection_.mainloop());
    // Callbacks off first: our own disconnect is no failure, and no buffer may arrive after.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    // What was held at the start is audio of this stream all the same. A stream that read
    // nothing was silence from its start to its end, which is its start's silence all the same.
    if (startSettled_) {
        placeHeld(0);
    } else if (startGap_) {
        settleStart();
    } else if (!startSettled_ && onSilence_) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - readyAt_).count();
        onSilence_(Silence::unplaced, static_cast<std::int64_t>(elapsed * format_.sampleRate), readyAt_);
    }
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* userdata) {
    auto& self = *static_cast<PulseRecordStream*>(userdata);
    const auto channels = static_cast<std::size_t>(self.format_.channels);
    if (const auto faults = currentReadFaults()) {
        const ReadFault fault = (*faults)(self.name_);
        // Audio not yet sent, to the starved look as to the reader.
        self.leftUnread_ = fault.leftUnread;
        if (fault.leftUnread) return;
        if (fault.stall.count() > 0) std::this_thread::sleep_for(fault.stall);
        self.framesToDrop_ += fault.dropFrames;
        self.framesToZero_ += fault.zeroFrames;
        if (!self.startSettled_)
            self.held_.insert(self.held_.end(), static_cast<std::size_t>(fault.leadFrames) * channels, 0.0f);
    }
    const auto now = std::chrono::steady_clock::now();
    self.starvation_.read(now);
    const double elapsed = std::chrono::duration<double>(now - self.readyAt_).count();
    self.placeQueuedAudio(
        elapsed, static_cast<std::int64_t>(pa_stream_readable_size(stream) / sizeof(float) / channels));
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // No data: a hole in the server's buffer, handed over as silence.
        const auto* samples = static_cast<const float*>(data);
        const std::int64_t frames =
            self.applyFaults(samples, static_cast<std::int64_t>(bytes / sizeof(float) / channels));
        if (samples != nullptr && self.onHeard_)
            self.onHeard_(std::span<const float>(samples, static_cast<std::size_t>(frames) * channels));
        if (self.startSettled_ && samples == nullptr) {
            // A hole the server tells of is placed where it is, after what came before it.
            self.placeHeld(0);
            self.deliverLost(frames);
        } else if (self.startSettled_ && !self.pauseHeld_) {
            self.deliver(samples, frames);
        } else if (samples != nullptr) {
            self.held_.insert(self.held_.end(), samples,
                              samples + static_cast<std::size_t>(frames) * channels);
        } else {
            self.held_.insert(self.held_.end(), static_cast<std::size_t>(frames) * channels, 0.0f);
        }
        pa_stream_drop(stream);
    }
    // A coming stop places the start at once, but not before what a held reader has still to take
    // in: placed now, the start would stand late by the hold, within the drain's wait.
    if (!self.startSettled_ && (elapsed >= self.settleAt_ || (self.stopComing() && !self.readerHeld_)))
        self.settleStart();
    // A stop does not wait for the window: what it has seen places the audio held since the pause.
    if (self.pauseHeld_ && self.stopComing()) self.placeHeld(self.judgeLossWindow());
}

std::int64_t PulseRecordStream::applyFaults(const float*& samples, std::int64_t frames) {
    const std::int64_t dropped = std::min(framesToDrop_, frames);
    framesToDrop_ -= dropped;
    if (samples != nullptr) samples += static_cast<std::size_t>(dropped) * format_.channels;
    if (framesToZero_ > 0 && frames > dropped) {
        framesToZero_ = std::max<std::int64_t>(0, framesToZero_ - (frames - dropped));
        samples = nullptr;
    }
    return frames - dropped;
}

void PulseRecordStream::placeQueuedAudio(double elapsed, std::int64_t queuedFrames) {
    // How far the audio waiting to be read falls short of the clock: read now, the track would
    // end that much before the time since the stream was asked for. Reads fall short by what the
    // server still holds for us, so only the least shortfall over a while counts. Over the first
    // moments it is the start gap (a monitor's first buffer comes late), taken as silence, also
    // when the stream was read late and its backlog comes in one fragment per read; counted
    // from the first read alone, that backlog would push the track late. Later a window whose
    // least shortfall grew beyond the usual is audio the server lost (a queue that overflowed
    // while we were slow, a graph that skipped cycles under load): it becomes silence, or
    // everything after it would come early.
    const double rate = format_.sampleRate;
    std::int64_t covered = queuedFrames + static_cast<std::int64_t>(held_.size()) / format_.channels;
    {
        std::lock_guard lock(deliveryMutex_);
        // Audio a coming stop cut off still came: the server lost none of it.
        covered += framesDelivered_ + framesCut_;
    }
    const auto shortfall = static_cast<std::int64_t>(elapsed * rate) - covered;
    if (!startSettled_) {
        const double sinceLastRead = elapsed - lastReadAt_;
        if (!startGap_) {
            firstReadAt_ = elapsed;
            settleAt_ = elapsed + kStartSettle;
        } else if (sinceLastRead > kReaderPause && elapsed - firstReadAt_ < kStartSettleLimit) {
            // The reader was held up, and what the server sent meanwhile comes over the next
            // reads: a start placed before they have would be late by as long as the reader was
            // held. As after a pause later on, a window of reads takes them in.
            settleAt_ = std::max(settleAt_, elapsed + kLossWindow);
            readerHeld_ = true;
        }
        lastReadAt_ = elapsed;
        startGap_ = std::min(startGap_.value_or(shortfall), shortfall);
        return;
    }
    const double sinceLastRead = elapsed - std::exchange(lastReadAt_, elapsed);
    if (sinceLastRead > kReaderPause) {
        // Audio a pause lost (a source suspended for a moment, a graph that stalled) went missing
        // where the audio before it stopped: what comes from now on is held until the window has
        // told how much, so that its silence goes in there and this audio keeps its place after
        // it. A window another pause cuts short is not judged, as ever.
        placeHeld(0);
        pauseHeld_ = true;
        leastShortfall_ = std::numeric_limits<std::int64_t>::max();
        lossWindowFrom_ = elapsed;
        return;
    }
    leastShortfall_ = std::min(leastShortfall_, shortfall);
    if (elapsed - lossWindowFrom_ < kLossWindow) return;
    const std::int64_t lost = judgeLossWindow();
    lossWindowFrom_ = elapsed;
    placeHeld(lost);
}

std::int64_t PulseRecordStream::judgeLossWindow() {
    std::int64_t lost = 0;
    if (leastShortfall_ == std::numeric_limits<std::int64_t>::max()) return lost;
    if (!usualShortfall_) {
        usualShortfall_ = leastShortfall_;
    } else if (leastShortfall_ - *usualShortfall_ >
               static_cast<std::int64_t>(kLossThreshold * format_.sampleRate)) {
        lost = leastShortfall_ - *usualShortfall_;
    } else {
        usualShortfall_ = std::min(*usualShortfall_, leastShortfall_);
    }
    leastShortfall_ = std::numeric_limits<std::int64_t>::max();
    return lost;
}

void PulseRecordStream::placeHeld(std::int64_t lost) {
    if (lost > 0) deliverLost(lost);
    if (!pauseHeld_) return;
    pauseHeld_ = false;
    std::vector<float> held;
    held.swap(held_);
    deliver(held.data(), static_cast<std::int64_t>(held.size()) / format_.channels);
}

void PulseRecordStream::settleStart() {
    startSettled_ = true;
    lossWindowFrom_ = firstReadAt_ + kStartSettle;
    lastReadAt_ = lossWindowFrom_;
    std::vector<float> held;
    held.swap(held_);
    // A PulseAudio monitor can hand a new stream a quarter of a second more audio than the time
    // since it was asked for, at its first read. Placed from that moment, the lead would run past
    // the clock, beyond what a drain or a stop can take back: the stream after a switch would
    // start that much late, and the track end that much long. The lead goes, so that this
    // stream's audio stands where the least shortfall of its first reads puts it, as that of a
    // stream that comes late does.
    const auto lead = std::min<std::int64_t>(std::max<std::int64_t>(-startGap_.value_or(0), 0),
                                             static_cast<std::int64_t>(held.size()) / format_.channels);
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(lead * format_.channels));
    // PipeWire hands a new link's first moments over as zeros before the source's own audio: as
    // much silence in the track as the wait for a first buffer. Zeros throughout are the source's
    // own silence (nothing plays), which no capture put there.
    const auto firstSound =
        std::find_if(held.begin(), held.end(), [](float sample) { return sample != 0.0f; });
    const std::int64_t leadingZeros =
        firstSound == held.end() ? 0
                                 : static_cast<std::int64_t>(firstSound - held.begin()) / format_.channels;
    if (onSilence_)
        onSilence_(Silence::start, std::max<std::int64_t>(startGap_.value_or(0), 0) + leadingZeros, readyAt_);
    if (startGap_ && *startGap_ > 0) deliver(nullptr, *startGap_);
    deliver(held.data(), static_cast<std::int64_t>(held.size()) / format_.channels);
    placedAudio_.store(true);
}

void PulseRecordStream::deliverLost(std::int64_t frames) {
    std::int64_t from = 0;
    {
        std::lock_guard lock(deliveryMutex_);
        from = framesDelivered_;
    }
    // Only what lands before a coming stop is the track's: a hole past it is no part of the
    // recording.
    const std::int64_t placed = deliver(nullptr, frames);
    if (placed > 0 && onSilence_)
        onSilence_(
            Silence::lost, placed,
            readyAt_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(from) / format_.sampleRate)));
}

std::int64_t PulseRecordStream::deliver(const float* samples, std::int64_t frames) {
    // Silence goes out in pieces of at most a second, so that no callback allocates more.
    const auto channels = static_cast<std::size_t>(format_.channels);
    const std::int64_t piece =
        samples != nullptr ? frames : std::min<std::int64_t>(frames, format_.sampleRate);
    std::vector<float> silence;
    if (samples == nullptr)
        silence.assign(static_cast<std::size_t>(std::max<std::int64_t>(piece, 0)) * channels, 0.0f);
    std::int64_t delivered = 0;
    while (frames > 0) {
        std::int64_t count = std::min(frames, piece);
        {
            std::lock_guard lock(deliveryMutex_);
            if (frameLimit_)
                count = std::max<std::int64_t>(0, std::min(count, *frameLimit_ - framesDelivered_));
            framesDelivered_ += count;
            if (count == 0) framesCut_ += frames;
        }
        if (count == 0) break;
        const float* from = samples != nullptr ? samples : silence.data();
        {
            const auto values = static_cast<std::size_t>(count) * channels;
            const auto* lastSound =
                std::find_if(std::make_reverse_iterator(from + values), std::make_reverse_iterator(from),
                             [](float sample) { return sample != 0.0f; })
                    .base();
            const auto quiet = static_cast<std::int64_t>((from + values - lastSound) / channels);
            std::lock_guard lock(deliveryMutex_);
            trailingSilence_ = lastSound == from ? trailingSilence_ + count : quiet;
        }
        onData_(std::span<const float>(from, static_cast<std::size_t>(count) * channels));
        if (samples != nullptr) samples += static_cast<std::size_t>(count) * channels;
        frames -= count;
        delivered += count;
    }
    deliveryProgress_.notify_all();
    return delivered;
}

void PulseRecordStream::onState(pa_stream* stream, void* userdata) {
    auto& self = *static_cast<PulseRecordStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (self.ready_ && !PA_STREAM_IS_GOOD(state)) {
        // All it will hand over has come: placed now, so that the track's gap starts where it ends.
        if (!self.startSettled_ && self.startGap_) self.settleStart();
        self.placeHeld(0);
        {
            std::lock_guard lock(self.deliveryMutex_);
            self.failed_ = true;
        }
        self.deliveryProgress_.notify_all();
        if (self.onFailure_) self.onFailure_(self.connection_.lastError());
        // With the server gone the connection's loss is counted already: counted again, a late
        // stream would wake the watch anew after it had given up. After the handler, so that
        // whoever wakes finds the track's state set.
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(self.connection_.context())))
            PulseConnection::countLoss();
    }
    pa_threaded_mainloop_signal(self.connection_.mainloop(), 0);
}

}  // namespace corvane
