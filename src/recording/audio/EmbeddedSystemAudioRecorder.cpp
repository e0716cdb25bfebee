#include "recording/audio/EmbeddedSystemAudioRecorder.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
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
constexpr std::chrono::milliseconds kSwitchTail{500};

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
    restart_.reset();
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
            PulseRecordStream::Options{kFragment, true, readyLimit,
                                       [this](std::span<const float> samples) { onHeard(samples); }},
            [this](std::span<const float> samples) { onAudio(samples); },
            [this](const std::string& reason) { onStreamFailure(reason); },
            trackSilence(silenceHandler_, kCaptureFormat.sampleRate, restart_));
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
    }
    writer_.submit(std::vector<float>(samples.begin(), samples.end()), kCaptureFormat);
}

void EmbeddedSystemAudioRecorder::onHeard(std::span<const float> samples) {
    // As the audio comes, not when a held start or pause is placed.
    std::lock_guard lock(stateMutex_);
    if (isRecording_)
        level_ = AudioLevelMeter::smoothed(level_, AudioLevelMeter::normalizedRMSLevel(samples));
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
    // The stream's last audio is in before the silence up to the stop, as the microphone's.
    stream_.reset();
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
    const auto restartedAt = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_)
            throw EmbeddedRecorderError(EmbeddedRecorderError::Code::systemAudioRestartUnsupported);
    }
    drainStream(std::chrono::steady_clock::now());
    stream_.reset();
    restart_ = TrackRestart{restartedAt, writer_.hasOpenFile() ? audioEnd() : restartedAt};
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

bool EmbeddedSystemAudioRecorder::followDefaultOutput() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return false;
    }
    // Without a running stream the reconnection takes the default up anyway.
    if (!stream_ || !connection_ || !connection_->usable() || stream_->ended()) return false;
    try {
        connection_->watchDeviceChanges();
    } catch (const PulseAudioError&) {
        return false;
    }
    // Read before asking: a change while the server answers is looked at next time.
    const std::uint64_t count = PulseConnection::deviceChangeCount();
    const auto now = std::chrono::steady_clock::now();
    // Only on the server's word: nothing is asked while the devices stay.
    if (!defaultOutputLook_.changed(count)) return false;
    std::string monitor;
    try {
        if (const auto sink = connection_->sink(connection_->serverDefaults().sinkName))
            monitor = sink->monitorSourceName;
    } catch (const PulseAudioError&) {
        return false;
    }
    if (monitor.empty() || monitor == recordedMonitor_) {
        defaultOutputLook_.looked(count, now);
        return false;
    }
    // Looked at only once it moved: a sink the server lists before its monitor can record is
    // tried again at the next look.
    switchTo(monitor);
    defaultOutputLook_.looked(count, now);
    return true;
}

void EmbeddedSystemAudioRecorder::switchTo(const std::string& monitor) {
    // The old stream's audio ends at the switch and the new one's is placed from where it is
    // asked for, as at any restart. Each stream places its audio on its own time line (its start
    // gap, its first reads' lead left out), so the order of the two no longer moves the track: a
    // new stream made while the old one still ran would land at the same place. Ending the old
    // one first keeps one stream per track, and nothing to hold back while the old one drains.
    // The user's sound has moved to the new output by then: the old monitor's audio past the
    // switch is no part of the meeting.
    const auto switchedAt = std::chrono::steady_clock::now();
    drainStream(switchedAt);
    // The server moves the sound away before it tells of the new default, so the old monitor's
    // last moments can be zeros: the switch's silence too, as far as a fragment or two.
    const double tailSeconds =
        std::min(static_cast<double>(stream_->trailingSilence()) / kCaptureFormat.sampleRate,
                 std::chrono::duration<double>(kSwitchTail).count());
    const auto tail = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(tailSeconds));
    stream_.reset();
    restart_ = TrackRestart{switchedAt, std::min(audioEnd(), switchedAt) - tail};
    description_.forget();
    writer_.resetConversion();
    if (beforeRestartStream_) beforeRestartStream_();
    try {
        startCapture(monitor, false, PulseConnection::kAttemptLimit);
    } catch (...) {
        // The capture has no stream now, which the watch takes up as one the server ended; the
        // silence up to here is the switch's own.
        if (silenceHandler_)
            silenceHandler_(
                SilenceCause::restartCutShort, switchedAt,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - switchedAt).count(),
                restart_->audioEndedAt);
        throw;
    }
}

std::optional<std::chrono::steady_clock::time_point> EmbeddedSystemAudioRecorder::quietSince() {
    std::lock_guard lock(controlMutex_);
    if (!(stream_ && stream_->placedAudio())) return std::nullopt;
    return audioEnd();
}

std::chrono::steady_clock::time_point EmbeddedSystemAudioRecorder::audioEnd() {
    const auto written = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(writer_.secondsWritten()));
    std::lock_guard lock(stateMutex_);
    return startedAt_ + written;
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

bool EmbeddedSystemAudioRecorder::streamStarved() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!isRecording_) return false;
    }
    return stream_ && connection_ && connection_->usable() && stream_->starved();
}

std::optional<std::chrono::steady_clock::time_point> EmbeddedSystemAudioRecorder::lastAudioAt() {
    std::lock_guard control(controlMutex_);
    if (!stream_) return std::nullopt;
    return stream_->lastAudioAt();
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
