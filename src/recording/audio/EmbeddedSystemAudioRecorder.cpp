#include "recording/audio/EmbeddedSystemAudioRecorder.hpp"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "core/logging/LoggingService.hpp"
#include "recording/AudioLevelMeter.hpp"
#include "recording/EmbeddedRecorderError.hpp"
#include "recording/RecordingErrors.hpp"
#include "recording/audio/PulseConnection.hpp"
#include "recording/audio/PulseRecordStream.hpp"

namespace corvane {

namespace {

constexpr const char* kStreamName = "Corvane system audio";
constexpr AudioFormat kCaptureFormat{48000, 2};
constexpr std::chrono::milliseconds kFragment{250};
constexpr std::chrono::milliseconds kDrainLimit{2500};

}  // namespace

EmbeddedSystemAudioRecorder::EmbeddedSystemAudioRecorder(std::filesystem::path outputURL,
                                                         std::shared_ptr<LoggingService> log)
    : outputURL_(std::move(outputURL)),
      log_(std::move(log)),
      writer_(outputURL_, {"system audio", "system_audio_degraded: "}, *log_) {}

EmbeddedSystemAudioRecorder::~EmbeddedSystemAudioRecorder() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        isRecording_ = false;
    }
    cleanup();
}

SystemAudioDisplayCache& EmbeddedSystemAudioRecorder::displayCache() {
    static SystemAudioDisplayCache cache;
    return cache;
}

void EmbeddedSystemAudioRecorder::start(std::chrono::steady_clock::time_point origin) {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        startedAt_ = origin;
    }
    restartedAt_.reset();
    writer_.openOnFirstBuffer();
    try {
        startCaptureWithRetry(true, PulseRecordStream::Options{}.readyLimit);
        // The first buffer may come seconds later; the file exists from the start.
        writer_.openIfPending(kCaptureFormat);
    } catch (...) {
        cleanup();
        throw;
    }
}

void EmbeddedSystemAudioRecorder::startCaptureWithRetry(bool resetFrames, std::chrono::milliseconds limit) {
    // The default sink is looked up afresh on every start: a cached monitor could belong to a
    // sink that is no longer the one the user hears. The lookup costs a few milliseconds here.
    connection_ = PulseConnection::shared(limit);
    try {
        startCapture(displayCache().refreshedDisplay(*connection_), resetFrames, limit);
    } catch (const PulseAudioError&) {
        // A restart tries again soon by itself: a second try here would only double its wait.
        if (!resetFrames) throw;
        displayCache().clear();
        connection_ = PulseConnection::shared(limit);
        startCapture(displayCache().refreshedDisplay(*connection_), resetFrames, limit);
    }
}

void EmbeddedSystemAudioRecorder::startCapture(const std::string& display, bool resetFrames,
                                               std::chrono::milliseconds readyLimit) {
    bool stoppedBefore = false;
    std::string reasonBefore;
    {
        std::lock_guard lock(stateMutex_);
        isRecording_ = true;
        if (resetFrames) writer_.resetFramesWritten();
        stoppedBefore = std::exchange(streamStoppedUnexpectedly_, false);
        reasonBefore = std::exchange(unexpectedStopReason_, {});
    }
    // The time without a stream, however long the restart took to get here (a server that came
    // back, a slow connection), becomes silence: the stream's first sample is captured now.
    if (!resetFrames) padThroughNow();
    try {
        // Kept on its monitor: were it moved when the sink goes away, it could end up on a
        // microphone and mix the user's voice into the system track.
        stream_ = std::make_unique<PulseRecordStream>(
            *connection_, kStreamName, display, kCaptureFormat,
            PulseRecordStream::Options{kFragment, true, readyLimit},
            [this](std::span<const float> samples) { onAudio(samples); },
            [this](const std::string& reason) { onStreamFailure(reason); },
            trackSilence(silenceHandler_, kCaptureFormat.sampleRate, restartedAt_));
        recordedMonitor_ = display;
    } catch (...) {
        std::lock_guard lock(stateMutex_);
        level_ = 0;
        // A failed restart keeps the recording, to be tried again; the stream that ended by
        // itself is still what a stop reports.
        if (resetFrames) isRecording_ = false;
        streamStoppedUnexpectedly_ = stoppedBefore;
        unexpectedStopReason_ = reasonBefore;
        throw;
    }
}

void EmbeddedSystemAudioRecorder::onAudio(std::span<const float> samples) {
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return;
        level_ = AudioLevelMeter::smoothed(level_, AudioLevelMeter::normalizedRMSLevel(samples));
    }
    writer_.submit(std::vector<float>(samples.begin(), samples.end()), kCaptureFormat);
}

void EmbeddedSystemAudioRecorder::onStreamFailure(const std::string& reason) {
    {
        std::lock_guard lock(stateMutex_);
        if (isRecording_) {
            streamStoppedUnexpectedly_ = true;
            unexpectedStopReason_ = reason;
        }
    }
    std::fprintf(stderr, "Corvane system audio stream stopped unexpectedly: %s\n", reason.c_str());
}

void EmbeddedSystemAudioRecorder::drainStream(std::chrono::steady_clock::time_point endAt) {
    bool running = false;
    {
        std::lock_guard lock(stateMutex_);
        running = isRecording_ && !streamStoppedUnexpectedly_;
    }
    if (stream_ && running) stream_->drain(kDrainLimit, endAt);
}

void EmbeddedSystemAudioRecorder::cleanup() {
    stream_.reset();
    connection_.reset();
    serverLost_.reset();
    lostReason_.clear();
    writer_.close();
}

void EmbeddedSystemAudioRecorder::stop(std::chrono::steady_clock::time_point endAt) {
    std::lock_guard control(controlMutex_);
    drainStream(endAt);
    if (writer_.hasOpenFile()) padThrough(endAt);
    bool stoppedByItself = false;
    std::string reason;
    {
        std::lock_guard lock(stateMutex_);
        isRecording_ = false;
        level_ = 0;
        stoppedByItself = std::exchange(streamStoppedUnexpectedly_, false);
        reason = unexpectedStopReason_;
    }
    cleanup();
    if (stoppedByItself) throw RecorderAlreadyStoppedError(reason);
}

void EmbeddedSystemAudioRecorder::endAt(std::chrono::steady_clock::time_point endAt) {
    std::lock_guard control(controlMutex_);
    if (stream_) stream_->endAt(endAt);
}

void EmbeddedSystemAudioRecorder::restartCapture() {
    std::lock_guard control(controlMutex_);
    restartedAt_ = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_)
            throw EmbeddedRecorderError(EmbeddedRecorderError::Code::systemAudioRestartUnsupported);
    }
    drainStream(std::chrono::steady_clock::now());
    stream_.reset();
    if (connection_ && !connection_->usable()) lostReason_ = connection_->lastError();
    connection_.reset();
    writer_.resetConversion();
    // Also when no new stream can be made yet: the time so far still belongs to the track.
    padThroughNow();
    if (beforeRestartStream_) beforeRestartStream_();
    try {
        startCaptureWithRetry(false, PulseConnection::kAttemptLimit);
    } catch (const std::exception& error) {
        // After the server went away, or with none answering, the capture waits for one; a
        // device the server no longer has is another matter.
        if (!lostReason_.empty() || !connection_ || !connection_->usable())
            serverLost_ = lostReason_.empty() ? error.what() : lostReason_;
        throw;
    }
    serverLost_.reset();
    lostReason_.clear();
}

void EmbeddedSystemAudioRecorder::padThroughNow() {
    // The time without a stream (a removed sink, a server away, the restart itself) becomes
    // silence, so that what comes after keeps its place against the microphone.
    padThrough(std::chrono::steady_clock::now());
}

void EmbeddedSystemAudioRecorder::padThrough(std::chrono::steady_clock::time_point moment) {
    std::chrono::steady_clock::time_point startedAt;
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return;
        startedAt = startedAt_;
    }
    try {
        // A monitor may not have delivered anything yet (PulseAudio sends nothing from an idle
        // sink): the time before the restart still belongs to the track.
        if (!writer_.hasOpenFile()) writer_.open(kCaptureFormat);
        writer_.padSilence(std::chrono::duration<double>(moment - startedAt).count());
    } catch (const std::exception&) {
        // A failed write is already on the track's warnings, and a file that cannot be made
        // now is tried again with the next buffer; the capture goes on either way.
    }
}

std::optional<std::string> EmbeddedSystemAudioRecorder::connectionLost() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return std::nullopt;
    }
    if (serverLost_) return "Audio server connection lost: " + *serverLost_;
    if (!connection_ || connection_->usable()) return std::nullopt;
    return "Audio server connection lost: " + connection_->lastError();
}

std::optional<std::string> EmbeddedSystemAudioRecorder::streamEnded() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return std::nullopt;
    }
    // A broken connection is the server's loss, which `connectionLost` reports.
    if (serverLost_ || !connection_ || !connection_->usable()) return std::nullopt;
    if (stream_ && !stream_->ended()) return std::nullopt;
    std::lock_guard lock(stateMutex_);
    return "System audio stream ended: " +
           (unexpectedStopReason_.empty() ? std::string("no sink to record") : unexpectedStopReason_);
}

double EmbeddedSystemAudioRecorder::level() const {
    std::lock_guard lock(stateMutex_);
    return level_;
}

std::string EmbeddedSystemAudioRecorder::currentDefaultOutputDeviceDescription(PulseConnection* connection) {
    try {
        std::shared_ptr<PulseConnection> own;
        if (connection == nullptr) {
            own = PulseConnection::shared();
            connection = own.get();
        }
        const auto sink = connection->sink(connection->serverDefaults().sinkName);
        if (!sink) return "unknown";
        // A sink the server gives no description still names its part "unknown".
        return (sink->description.empty() ? "unknown" : sink->description) + " [" + sink->name + "]";
    } catch (const PulseAudioError&) {
        return "unknown";
    }
}

bool EmbeddedSystemAudioRecorder::recordsDefaultOutput() {
    std::lock_guard control(controlMutex_);
    if (!stream_ || !connection_ || !connection_->usable() || stream_->ended()) return false;
    try {
        const auto sink = connection_->sink(connection_->serverDefaults().sinkName);
        return sink && sink->monitorSourceName == recordedMonitor_;
    } catch (const PulseAudioError&) {
        return false;
    }
}

std::string EmbeddedSystemAudioRecorder::outputDeviceDescription() {
    std::lock_guard control(controlMutex_);
    PulseConnection* connection = connection_.get();
    return description_.get(connection, [&] { return currentDefaultOutputDeviceDescription(connection); });
}

}  // namespace corvane
