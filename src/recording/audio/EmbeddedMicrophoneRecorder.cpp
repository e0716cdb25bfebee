#include "recording/audio/EmbeddedMicrophoneRecorder.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/logging/LoggingService.hpp"
#include "recording/AudioRecording.hpp"
#include "recording/EmbeddedRecorderError.hpp"
#include "recording/audio/AudioDeviceGraph.hpp"
#include "recording/audio/PulseConnection.hpp"
#include "recording/audio/PulseRecordStream.hpp"

namespace corvane {

namespace {

constexpr const char* kStreamName = "Corvane microphone";
constexpr const char* kCheckClientName = "Corvane default input check";
constexpr const char* kEchoCancelModule = "module-echo-cancel";
constexpr const char* kLogComponent = "Recording";
constexpr const char* kNoInput = "No audio input source is available for the microphone.";
constexpr std::chrono::milliseconds kFragment{250};
constexpr std::chrono::milliseconds kDrainLimit{2500};
constexpr std::chrono::milliseconds kCancellerAppearLimit{2000};
constexpr std::chrono::milliseconds kCancellerPoll{20};
constexpr std::chrono::milliseconds kLinkRetryPause{200};
// Never the system track's connection (see `PulseConnection::Share`).
constexpr auto kShare = PulseConnection::Share::microphone;

std::string echoCancelSourceName() {
    return "corvane_echo_cancel_" + std::to_string(::getpid());
}

std::string describe(const PulseDevice& device) {
    return device.description + " [" + device.name + "]";
}

// Unloads a canceller of ours and waits until its source is gone: PulseAudio answers before the
// module is, and a canceller made next under the same name would find this one's source still
// listed and take it for its own.
void unloadCanceller(PulseConnection& connection, std::uint32_t module) {
    connection.unloadModule(module);
    const auto giveUpAt = std::chrono::steady_clock::now() + kCancellerAppearLimit;
    while (connection.source(echoCancelSourceName()) && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(kCancellerPoll);
}

}  // namespace

struct EmbeddedMicrophoneRecorder::Engine {
    std::shared_ptr<PulseConnection> connection;
    VoiceProcessing voiceProcessing;
    std::unique_ptr<PulseRecordStream> stream;

    ~Engine() {
        stream.reset();
        if (!connection || !(voiceProcessing.moduleIndex || voiceProcessing.loadGivenUp)) return;
        try {
            // A load given up on may have come up since: it is ours all the same.
            std::optional<std::uint32_t> module = voiceProcessing.moduleIndex;
            if (!module) module = connection->deviceGraph().moduleOfSource(echoCancelSourceName());
            if (module) unloadCanceller(*connection, *module);
        } catch (const PulseAudioError&) {
            // The server is gone, and the module with it.
        }
    }
};

EmbeddedMicrophoneRecorder::EmbeddedMicrophoneRecorder(std::filesystem::path outputURL,
                                                       bool voiceProcessingEnabled,
                                                       std::shared_ptr<LoggingService> log)
    : outputURL_(std::move(outputURL)),
      log_(std::move(log)),
      writer_(outputURL_, {"microphone", "microphone_degraded: "}, *log_),
      voiceProcessingEnabled_(voiceProcessingEnabled) {}

EmbeddedMicrophoneRecorder::~EmbeddedMicrophoneRecorder() {
    stop();
}

EmbeddedMicrophoneRecorder::VoiceProcessing EmbeddedMicrophoneRecorder::configureVoiceProcessing(
    PulseConnection& connection, bool enabled) {
    const PulseConnection::Defaults defaults = connection.serverDefaults();
    // Without an input of its own a server offers a sink's monitor as its default source (PipeWire
    // does so while it finds its devices after a restart): that is the other people, recorded
    // already on the system track, never the user's voice.
    const std::optional<PulseDevice> input = connection.source(defaults.sourceName);
    if (!input || input->isMonitor) throw PulseAudioError(kNoInput);
    VoiceProcessing result;
    result.sourceName = defaults.sourceName;
    result.masterSourceName = defaults.sourceName;
    if (!enabled) {
        result.status = EchoCancellationStatus::disabled;
        return result;
    }
    const std::string sourceName = echoCancelSourceName();
    // PulseAudio's canceller turns the input's own volume down while a voice is loud and leaves it
    // there once unloaded: the user's microphone would stay quiet everywhere after a recording.
    // PipeWire's takes the argument and has no such control.
    std::string arguments =
        "source_name=" + sourceName + " sink_name=" + sourceName + "_sink aec_args=\"analog_gain_control=0\"";
    if (!defaults.sourceName.empty()) arguments += " source_master=" + defaults.sourceName;
    if (!defaults.sinkName.empty()) arguments += " sink_master=" + defaults.sinkName;
    bool loading = false;
    try {
        const AudioDeviceGraph graph = connection.deviceGraph();
        // The canceller plays what it cancels into the default output and listens to the default
        // input: an input made from that output (its monitor, a source built over it) would be
        // cancelled against itself, and PulseAudio hangs in that loop, both tracks with it.
        if (auto sink = graph.sinkFeeding(defaults.sourceName, defaults.sinkName)) {
            result.status = EchoCancellationStatus::bypassed;
            result.loopSinkName = std::move(*sink);
            return result;
        }
        // One of ours whose load was given up on (the server answered too late) and came up since
        // stands in this one's way under the same name.
        if (const auto stray = graph.moduleOfSource(sourceName)) unloadCanceller(connection, *stray);
        loading = true;
        result.moduleIndex = connection.loadModule(kEchoCancelModule, arguments);
        // PipeWire can answer the load before a connection that was already open lists the
        // new source; asked at once, the canceller would seem missing and the start fail.
        const auto giveUpAt = std::chrono::steady_clock::now() + kCancellerAppearLimit;
        while (!connection.source(sourceName) && std::chrono::steady_clock::now() < giveUpAt)
            std::this_thread::sleep_for(kCancellerPoll);
        result.sourceName = sourceName;
        result.status = EchoCancellationStatus::enabled;
    } catch (const PulseAudioError& error) {
        // The system log of a desktop session is our standard error (the journal keeps it).
        std::fprintf(stderr, "Corvane failed to enable microphone voice processing: %s\n", error.what());
        result.status = EchoCancellationStatus::unknown;
        // A server that did not answer the load in time may still carry it out.
        result.loadGivenUp = loading && !result.moduleIndex;
    }
    return result;
}

std::unique_ptr<EmbeddedMicrophoneRecorder::Engine> EmbeddedMicrophoneRecorder::makeEngine(
    std::shared_ptr<PulseConnection> connection, bool enabled) {
    auto engine = std::make_unique<Engine>();
    engine->connection = std::move(connection);
    engine->voiceProcessing = configureVoiceProcessing(*engine->connection, enabled);
    return engine;
}

void EmbeddedMicrophoneRecorder::start(std::chrono::steady_clock::time_point origin) {
    std::lock_guard engineLock(engineMutex_);
    bool enabled = false;
    {
        std::lock_guard lock(stateMutex_);
        enabled = voiceProcessingEnabled_;
    }
    std::unique_ptr<Engine> engine =
        makeEngine(PulseConnection::shared(PulseConnection::kConnectLimit, kShare), enabled);
    {
        std::lock_guard lock(stateMutex_);
        echoCancellationStatus_ = engine->voiceProcessing.status;
    }
    bypassTold_.clear();
    tellBypass(engine->voiceProcessing);
    const std::optional<PulseDevice> source = engine->connection->source(engine->voiceProcessing.sourceName);
    if (!source) throw PulseAudioError(kNoInput);
    const AudioFormat fileFormat{source->format.sampleRate, 1};

    writer_.open(fileFormat);
    {
        std::lock_guard lock(stateMutex_);
        fileFormat_ = fileFormat;
        writer_.resetFramesWritten();
        startedAt_ = origin;
        isRecording_ = true;
        isPaused_ = false;
    }
    try {
        startEngine(*engine, PulseRecordStream::Options{}.readyLimit);
    } catch (...) {
        {
            std::lock_guard lock(stateMutex_);
            isRecording_ = false;
            meter_.reset(AudioLevelMeter::TimePoint::clock::now());
            echoCancellationStatus_ = EchoCancellationStatus::unknown;
        }
        engine.reset();
        writer_.close();
        throw;
    }
    engine_ = std::move(engine);
    description_.forget();
}

void EmbeddedMicrophoneRecorder::startEngine(Engine& engine, std::chrono::milliseconds readyLimit,
                                             std::optional<TrackRestart> restart) {
    AudioFormat format;
    {
        std::lock_guard lock(stateMutex_);
        format = fileFormat_;
    }
    // The time before this stream, however long its setup took (a connection to a server that
    // came back, an echo canceller that takes seconds to appear), becomes silence: the stream's
    // first sample is captured now, and the track keeps its place against the system track.
    padThroughNow();
    {
        std::lock_guard lock(stateMutex_);
        streamEndReason_.clear();
    }
    const auto makeStream = [&] {
        // Asking for the file's own format lets the server do any conversion, also after a
        // switch to a device with another rate. Kept on its source: were it moved when the source
        // goes away, it could end up on a sink's monitor and record the other people.
        return std::make_unique<PulseRecordStream>(
            *engine.connection, kStreamName, engine.voiceProcessing.sourceName, format,
            PulseRecordStream::Options{kFragment, true, readyLimit,
                                       [this](std::span<const float> samples) { onHeard(samples); }},
            [this](std::span<const float> samples) { onAudio(samples); },
            [this](const std::string& reason) {
                std::lock_guard lock(stateMutex_);
                streamEndReason_ = reason;
            },
            trackSilence(silenceHandler_, format.sampleRate, restart));
    };
    try {
        try {
            engine.stream = makeStream();
        } catch (const PulseAudioError&) {
            // PipeWire can fail a stream kept on its source while that source's links are being
            // rebuilt (an echo canceller on it just went); a moment later it takes it.
            if (!engine.connection->usable() || !engine.connection->source(engine.voiceProcessing.sourceName))
                throw;
            std::this_thread::sleep_for(kLinkRetryPause);
            // The pause is the track's time too: the new stream counts only from its own start.
            padThroughNow();
            engine.stream = makeStream();
        }
    } catch (...) {
        std::lock_guard lock(stateMutex_);
        echoCancellationStatus_ = EchoCancellationStatus::unknown;
        throw;
    }
    std::lock_guard lock(stateMutex_);
    echoCancellationStatus_ = engine.voiceProcessing.status;
}

void EmbeddedMicrophoneRecorder::tellBypass(const VoiceProcessing& processing) {
    if (processing.status != EchoCancellationStatus::bypassed) {
        bypassTold_.clear();
        return;
    }
    // Once for each input and output while it lasts: a microphone made anew says nothing new.
    const std::string told = processing.sourceName + " " + processing.loopSinkName;
    if (told == bypassTold_) return;
    bypassTold_ = told;
    log_->log("Echo cancellation is off for the microphone " + processing.sourceName +
                  ": it records the output " + processing.loopSinkName +
                  ", which the canceller would play into, and would cancel itself.",
              LoggingService::LogLevel::warn, kLogComponent);
}

void EmbeddedMicrophoneRecorder::onHeard(std::span<const float> samples) {
    // As the audio comes: a stream holding its start back, or a source that hands over seconds at
    // once, keeps the meter alive all the same.
    std::lock_guard lock(stateMutex_);
    meter_.update(isPaused_ ? 0.0 : AudioLevelMeter::normalizedRMSLevel(samples),
                  AudioLevelMeter::TimePoint::clock::now());
}

void EmbeddedMicrophoneRecorder::onAudio(std::span<const float> samples) {
    bool paused = false;
    bool recording = false;
    AudioFormat format;
    {
        std::lock_guard lock(stateMutex_);
        paused = isPaused_;
        recording = isRecording_;
        format = fileFormat_;
    }
    if (!recording) return;
    std::vector<float> copy = paused ? std::vector<float>(samples.size(), 0.0f)
                                     : std::vector<float>(samples.begin(), samples.end());
    writer_.submit(std::move(copy), format);
}

void EmbeddedMicrophoneRecorder::drainEngine(std::chrono::steady_clock::time_point endAt) {
    bool recording = false;
    {
        std::lock_guard lock(stateMutex_);
        recording = isRecording_;
    }
    // A stream whose server went away, or that the server ended, delivers nothing more to wait for.
    if (recording && engine_ && engine_->stream && engine_->connection->usable() && !engine_->stream->ended())
        engine_->stream->drain(kDrainLimit, endAt);
}

void EmbeddedMicrophoneRecorder::stop(std::chrono::steady_clock::time_point endAt) {
    std::lock_guard engineLock(engineMutex_);
    drainEngine(endAt);
    // The stream's last audio (a start still held among it) is in before the silence up to the stop:
    // delivered after it, it would run the track past the stop.
    engine_.reset();
    padThrough(endAt);
    {
        std::lock_guard lock(stateMutex_);
        isRecording_ = false;
        meter_.reset(AudioLevelMeter::TimePoint::clock::now());
        isPaused_ = false;
        echoCancellationStatus_ = EchoCancellationStatus::unknown;
    }
    description_.forget();
    serverLost_.reset();
    lostReason_.clear();
    writer_.close();
}

void EmbeddedMicrophoneRecorder::endAt(std::chrono::steady_clock::time_point endAt) {
    std::lock_guard engineLock(engineMutex_);
    if (engine_ && engine_->stream) engine_->stream->endAt(endAt);
}

void EmbeddedMicrophoneRecorder::setPaused(bool paused) {
    std::lock_guard lock(stateMutex_);
    isPaused_ = paused;
    if (paused) meter_.reset(AudioLevelMeter::TimePoint::clock::now());
}

void EmbeddedMicrophoneRecorder::setVoiceProcessingEnabled(bool enabled) {
    bool wasRecording = false;
    {
        std::lock_guard lock(stateMutex_);
        if (enabled == voiceProcessingEnabled_) return;
        wasRecording = isRecording_;
        voiceProcessingEnabled_ = enabled;
    }
    if (wasRecording) {
        std::lock_guard engineLock(engineMutex_);
        restartLocked();
        return;
    }
    // Without a running capture nothing is loaded; the switch applies at the next start.
    std::lock_guard lock(stateMutex_);
    echoCancellationStatus_ = EchoCancellationStatus::unknown;
}

void EmbeddedMicrophoneRecorder::restartCapture() {
    std::lock_guard engineLock(engineMutex_);
    restartLocked();
}

void EmbeddedMicrophoneRecorder::restartLocked() {
    const auto restartedAt = std::chrono::steady_clock::now();
    bool enabled = false;
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_)
            throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneRestartUnsupported);
        meter_.reset(AudioLevelMeter::TimePoint::clock::now());
        echoCancellationStatus_ = EchoCancellationStatus::unknown;
        enabled = voiceProcessingEnabled_;
    }
    drainEngine(std::chrono::steady_clock::now());
    if (engine_ && engine_->connection && !engine_->connection->usable())
        lostReason_ = engine_->connection->lastError();
    engine_.reset();
    description_.forget();
    if (!writer_.hasOpenFile()) {
        throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneRestartUnsupported);
    }
    const TrackRestart restart{restartedAt, audioEnd()};
    writer_.resetConversion();
    // Also when no new stream can be made yet: the time so far still belongs to the track.
    padThroughNow();
    if (beforeRestartStream_) beforeRestartStream_();
    std::shared_ptr<PulseConnection> connection;
    try {
        connection = PulseConnection::shared(PulseConnection::kAttemptLimit, kShare);
    } catch (const std::exception& error) {
        // After the server went away, or with none answering, the capture waits for one.
        serverLost_ = lostReason_.empty() ? error.what() : lostReason_;
        throw;
    }
    // The server answers: a capture without a source to take up is another matter.
    serverLost_.reset();
    lostReason_.clear();
    std::unique_ptr<Engine> engine;
    try {
        engine = makeEngine(connection, enabled);
    } catch (const PulseAudioError&) {
        // No input on a connection that may show the server as it was when it came back: a new
        // one sees the input that has appeared since.
        engine = makeEngine(PulseConnection::renewShared(PulseConnection::kAttemptLimit, kShare), enabled);
    }
    tellBypass(engine->voiceProcessing);
    startEngine(*engine, PulseConnection::kAttemptLimit, restart);
    engine_ = std::move(engine);
    description_.forget();
    std::lock_guard lock(stateMutex_);
    meter_.reset(AudioLevelMeter::TimePoint::clock::now());
}

bool EmbeddedMicrophoneRecorder::followDefaultInput() {
    std::lock_guard engineLock(engineMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return false;
    }
    // Without a running stream the reconnection takes the default up anyway.
    if (!engine_ || !engine_->stream || !engine_->connection->usable() || engine_->stream->ended())
        return false;
    try {
        engine_->connection->watchDeviceChanges();
    } catch (const PulseAudioError&) {
        return false;
    }
    // Read before asking: a change while the server answers is looked at next time.
    const std::uint64_t additions = PulseConnection::sourceAdditionCount();
    const std::uint64_t count = PulseConnection::deviceChangeCount();
    const auto now = std::chrono::steady_clock::now();
    if (!defaultInputLook_.due(count, additions, now)) return false;
    // The look once the changes that brought an input have settled goes through a connection of
    // its own: PipeWire's pulse server can go on showing an open connection the old default input
    // long after a returning headset is the default again, and tell it no more. Only that one: a
    // connection costs the server far more than a question, and a recording whose inputs stay
    // opens none.
    const bool fresh = defaultInputLook_.settled(count, additions, now);
    try {
        std::shared_ptr<PulseConnection> asked = engine_->connection;
        if (fresh)
            asked = std::make_shared<PulseConnection>(kCheckClientName, PulseConnection::kAttemptLimit);
        const std::string defaultSource = asked->serverDefaults().sourceName;
        const VoiceProcessing& recorded = engine_->voiceProcessing;
        if (defaultSource.empty() || defaultSource == recorded.masterSourceName ||
            defaultSource == recorded.sourceName) {
            defaultInputLook_.looked(count, now, additions);
            return false;
        }
        // A monitor as the default is no input (see `configureVoiceProcessing`): the capture
        // stays where it is.
        const std::optional<PulseDevice> input = asked->source(defaultSource);
        if (!input || input->isMonitor) {
            defaultInputLook_.looked(count, now, additions);
            return false;
        }
        // The new stream, too, on a connection that sees the new default.
        if (fresh) PulseConnection::renewShared(PulseConnection::kAttemptLimit, kShare);
    } catch (const PulseAudioError&) {
        return false;
    }
    defaultInputLook_.looked(count, now, additions);
    restartLocked();
    return true;
}

void EmbeddedMicrophoneRecorder::padThroughNow() {
    // The time between two streams becomes silence, so that what comes after keeps its place
    // against the system track.
    padThrough(std::chrono::steady_clock::now());
}

std::optional<std::chrono::steady_clock::time_point> EmbeddedMicrophoneRecorder::quietSince() {
    std::lock_guard lock(engineMutex_);
    if (!(engine_ && engine_->stream && engine_->stream->placedAudio())) return std::nullopt;
    return audioEnd();
}

std::chrono::steady_clock::time_point EmbeddedMicrophoneRecorder::audioEnd() {
    const auto written = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(writer_.secondsWritten()));
    std::lock_guard lock(stateMutex_);
    return startedAt_ + written;
}

std::optional<double> EmbeddedMicrophoneRecorder::secondsAt(std::chrono::steady_clock::time_point moment) {
    std::lock_guard lock(stateMutex_);
    if (!isRecording_) return std::nullopt;
    return std::chrono::duration<double>(moment - startedAt_).count();
}

void EmbeddedMicrophoneRecorder::padThrough(std::chrono::steady_clock::time_point moment) {
    const auto seconds = secondsAt(moment);
    if (!seconds) return;
    try {
        writer_.padSilence(*seconds);
    } catch (const std::exception&) {
        // A failed write is already on the track's warnings; the capture goes on.
    }
}

void EmbeddedMicrophoneRecorder::padSilence(double toDuration) {
    if (!std::isfinite(toDuration) || toDuration <= 0) return;
    std::lock_guard engineLock(engineMutex_);
    // A running stream keeps the track in step with the clock itself, also a restarted one that
    // has not placed its first audio yet: silence added now would land before audio still on its
    // way, putting it late by that much and the track past the other one's end.
    if (engine_ && engine_->stream && !engine_->stream->ended()) return;
    // Without one the track is brought up to the length asked for, but never past the present on
    // its own time line: the caller's figure counts from the session's start, a moment taken
    // before the recorder started, and would put the microphone ahead of the system track.
    if (const auto present = secondsAt(std::chrono::steady_clock::now()))
        writer_.padSilence(std::min(toDuration, *present));
}

double EmbeddedMicrophoneRecorder::level() {
    std::lock_guard lock(stateMutex_);
    if (isPaused_) return 0;
    return meter_.decayedAt(AudioLevelMeter::TimePoint::clock::now());
}

EchoCancellationStatus EmbeddedMicrophoneRecorder::echoCancellationStatus() {
    std::lock_guard lock(stateMutex_);
    return echoCancellationStatus_;
}

std::optional<std::string> EmbeddedMicrophoneRecorder::connectionLost() {
    std::lock_guard engineLock(engineMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return std::nullopt;
    }
    if (serverLost_) return "Audio server connection lost: " + *serverLost_;
    if (!engine_ || !engine_->connection || engine_->connection->usable()) return std::nullopt;
    return "Audio server connection lost: " + engine_->connection->lastError();
}

bool EmbeddedMicrophoneRecorder::streamStarved() {
    std::lock_guard engineLock(engineMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return false;
    }
    return engine_ && engine_->stream && engine_->connection->usable() && engine_->stream->starved();
}

std::optional<std::chrono::steady_clock::time_point> EmbeddedMicrophoneRecorder::lastAudioAt() {
    std::lock_guard engineLock(engineMutex_);
    if (!engine_ || !engine_->stream) return std::nullopt;
    return engine_->stream->lastAudioAt();
}

std::optional<std::string> EmbeddedMicrophoneRecorder::streamEnded() {
    std::lock_guard engineLock(engineMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return std::nullopt;
    }
    // A broken connection is the server's loss, which `connectionLost` reports.
    if (serverLost_) return std::nullopt;
    if (engine_ && (!engine_->connection || !engine_->connection->usable())) return std::nullopt;
    if (engine_ && engine_->stream && !engine_->stream->ended()) return std::nullopt;
    std::lock_guard lock(stateMutex_);
    return "Microphone stream ended: " +
           (streamEndReason_.empty() ? std::string("no source to record") : streamEndReason_);
}

std::string EmbeddedMicrophoneRecorder::inputDeviceDescription() {
    std::lock_guard engineLock(engineMutex_);
    // What is recorded, never merely the default: a capture still on another input, or on
    // none, must not read as the input the user expects.
    if (!engine_ || !engine_->stream || !engine_->connection->usable() || engine_->stream->ended())
        return std::string(AudioRecording::kNoDevice);
    PulseConnection* connection = engine_->connection.get();
    return description_.get(connection, [&] {
        try {
            if (const auto source = connection->source(engine_->voiceProcessing.sourceName))
                return describe(*source);
        } catch (const PulseAudioError&) {
        }
        return std::string(AudioRecording::kNoDevice);
    });
}

}  // namespace corvane
