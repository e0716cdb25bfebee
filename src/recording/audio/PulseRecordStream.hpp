#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>

#include "recording/audio/AudioFormat.hpp"

struct pa_stream;

namespace corvane {

class PulseConnection;

/// One record stream on a source, delivering interleaved float samples in the format it was
/// asked for (the server converts), on the connection's loop thread. A gap the server reports
/// arrives as silence of its length, so a track never loses time.
class PulseRecordStream {
public:
    /// Runs on the loop thread with the loop locked: must not call back into the connection.
    using DataHandler = std::function<void(std::span<const float> samples)>;
    /// The stream ended without being asked to (server gone, source removed); the text says why.
    using FailureHandler = std::function<void(const std::string& reason)>;

    struct Options {
        std::chrono::milliseconds fragment{100};
        /// Keep the stream on its source: a removed source ends it instead of moving it.
        bool dontMove = false;
    };

    /// Connects and waits until the stream runs; throws PulseAudioError.
    PulseRecordStream(PulseConnection& connection, const std::string& streamName, const std::string& sourceName,
                      AudioFormat format, Options options, DataHandler onData, FailureHandler onFailure);
    ~PulseRecordStream();

    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    AudioFormat format() const { return format_; }

private:
    static void onRead(pa_stream* stream, std::size_t length, void* userdata);
    static void onState(pa_stream* stream, void* userdata);

    PulseConnection& connection_;
    AudioFormat format_;
    DataHandler onData_;
    FailureHandler onFailure_;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
};

}  // namespace corvane
