#include "recording/audio/PulseRecordStream.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

#include "recording/audio/PulseConnection.hpp"

namespace corvane {

PulseRecordStream::PulseRecordStream(PulseConnection& connection, const std::string& streamName,
                                     const std::string& sourceName, AudioFormat format, Options options,
                                     DataHandler onData, FailureHandler onFailure)
    : connection_(connection), format_(format), onData_(std::move(onData)), onFailure_(std::move(onFailure)) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<std::uint32_t>(format.sampleRate);
    spec.channels = static_cast<std::uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) throw PulseAudioError("Invalid capture format for " + streamName + ".");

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
    // for READY below, and the start gap is measured from here.
    readyAt_ = std::chrono::steady_clock::now();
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
        throw PulseAudioError("Unable to record from " +
                              (sourceName.empty() ? std::string("the default source") : sourceName) + ": " +
                              failure);
    }
    ready_ = true;
}

bool PulseRecordStream::ended() {
    PulseLoopLock lock(connection_.mainloop());
    return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
}

void PulseRecordStream::drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(deliveryMutex_);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - readyAt_).count();
    frameLimit_ = static_cast<std::int64_t>(elapsed * format_.sampleRate);
    deliveryProgress_.wait_for(lock, limit, [this] { return framesDelivered_ >= *frameLimit_; });
}

PulseRecordStream::~PulseRecordStream() {
    PulseLoopLock lock(connection_.mainloop());
    // Callbacks off first: our own disconnect is no failure, and no buffer may arrive after.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* userdata) {
    auto& self = *static_cast<PulseRecordStream*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        const auto channels = static_cast<std::size_t>(self.format_.channels);
        auto frames = static_cast<std::int64_t>(bytes / sizeof(float) / channels);
        if (self.framesDelivered_ == 0) self.deliverStartGap(frames);
        {
            std::lock_guard lock(self.deliveryMutex_);
            if (self.frameLimit_)
                frames =
                    std::max<std::int64_t>(0, std::min(frames, *self.frameLimit_ - self.framesDelivered_));
            self.framesDelivered_ += frames;
        }
        const std::size_t samples = static_cast<std::size_t>(frames) * channels;
        if (samples > 0 && data != nullptr) {
            self.onData_(std::span<const float>(static_cast<const float*>(data), samples));
        } else if (samples > 0) {
            const std::vector<float> silence(samples, 0.0f);  // a hole in the server's buffer
            self.onData_(silence);
        }
        pa_stream_drop(stream);
        self.deliveryProgress_.notify_all();
    }
}

void PulseRecordStream::deliverStartGap(std::int64_t firstFrames) {
    // A monitor source starts delivering only after the server's render-ahead; the time before
    // its first buffer is silence, so that the track starts with the recording, not later.
    // The gap can never exceed the time since the stream was asked for, and it goes out in
    // pieces of at most a second so that no callback allocates more than that.
    const double elapsed =
        std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - readyAt_).count());
    std::int64_t gap = static_cast<std::int64_t>(elapsed * format_.sampleRate) - firstFrames;
    if (gap <= 0) return;
    const std::int64_t chunk = std::max(1, format_.sampleRate);
    const std::vector<float> silence(
        static_cast<std::size_t>(std::min(gap, chunk)) * static_cast<std::size_t>(format_.channels), 0.0f);
    while (gap > 0) {
        const std::int64_t frames = std::min(gap, chunk);
        {
            std::lock_guard lock(deliveryMutex_);
            framesDelivered_ += frames;
        }
        onData_(std::span<const float>(
            silence.data(), static_cast<std::size_t>(frames) * static_cast<std::size_t>(format_.channels)));
        gap -= frames;
    }
}

void PulseRecordStream::onState(pa_stream* stream, void* userdata) {
    auto& self = *static_cast<PulseRecordStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (self.ready_ && !PA_STREAM_IS_GOOD(state)) {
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
