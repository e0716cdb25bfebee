#include "recording/audio/PulseRecordStream.hpp"

#include <pulse/pulseaudio.h>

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
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(
        static_cast<pa_usec_t>(std::chrono::microseconds(options.fragment).count()), &spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (options.dontMove) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);

    const char* device = sourceName.empty() ? nullptr : sourceName.c_str();
    std::string failure;
    if (pa_stream_connect_record(stream_, device, &attributes, flags) < 0) {
        failure = connection_.lastError();
    } else {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                failure = connection_.lastError();
                break;
            }
            pa_threaded_mainloop_wait(connection_.mainloop());
        }
    }
    if (!failure.empty()) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        throw PulseAudioError("Unable to record from " + (sourceName.empty() ? std::string("the default source") : sourceName) +
                              ": " + failure);
    }
    ready_ = true;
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
        const std::size_t samples = bytes / sizeof(float);
        if (data != nullptr) {
            self.onData_(std::span<const float>(static_cast<const float*>(data), samples));
        } else {
            const std::vector<float> silence(samples, 0.0f);  // a hole in the server's buffer
            self.onData_(silence);
        }
        pa_stream_drop(stream);
    }
}

void PulseRecordStream::onState(pa_stream* stream, void* userdata) {
    auto& self = *static_cast<PulseRecordStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (self.ready_ && !PA_STREAM_IS_GOOD(state) && self.onFailure_) {
        self.onFailure_(self.connection_.lastError());
    }
    pa_threaded_mainloop_signal(self.connection_.mainloop(), 0);
}

}  // namespace corvane
