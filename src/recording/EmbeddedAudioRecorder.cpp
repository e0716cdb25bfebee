#include "recording/EmbeddedAudioRecorder.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>

#include "core/logging/LoggingService.hpp"
#include "recording/EmbeddedRecorderError.hpp"
#include "recording/RecordingFormatters.hpp"
#include "recording/audio/PulseConnection.hpp"

namespace corvane {

namespace {

constexpr const char* kSystemSourcePrefix = "system audio via ";
constexpr std::string_view kRecordingComponent = "Recording";
constexpr const char* kServerAway = "while the audio server was away";
constexpr const char* kStreamEnded = "while the audio server had ended the stream";
constexpr const char* kStreamStarved = "while the audio server sent the stream no audio";
// At the stop, a stream this long without audio lost it, whatever the watch found: twice the
// starved look's limit, so that neither a source handing over seconds at once nor a monitor's late
// first audio counts.
constexpr auto kQuietAtStop = std::chrono::seconds(4);

std::shared_ptr<LoggingService> orShared(std::shared_ptr<LoggingService> log) {
    return log ? std::move(log) : LoggingService::shared();
}

}  // namespace

EmbeddedAudioRecorder::EmbeddedAudioRecorder(std::filesystem::path micURL, std::filesystem::path systemURL,
                                             bool microphoneVoiceProcessingEnabled,
                                             std::shared_ptr<LoggingService> log,
                                             AudioServerReconnection reconnection)
    : log_(orShared(std::move(log))),
      reconnection_(reconnection),
      gaps_(log_),
      microphoneRecorder_(std::move(micURL), microphoneVoiceProcessingEnabled, log_),
      systemRecorder_(std::move(systemURL), log_) {
    const auto tellSilence = [this](CaptureTrack track) {
        return [this, track](SilenceCause cause, std::chrono::steady_clock::time_point from, double seconds,
                             std::chrono::steady_clock::time_point silentSince) {
            if (cause == SilenceCause::lost) {
                gaps_.lost(track, from, seconds);
            } else {
                gaps_.restarted(track, from, seconds, silentSince, cause == SilenceCause::restart);
            }
        };
    };
    systemRecorder_.setSilenceHandler(tellSilence(CaptureTrack::system));
    microphoneRecorder_.setSilenceHandler(tellSilence(CaptureTrack::microphone));
    if (const auto hook = reconnection_.beforeRestartStream) {
        systemRecorder_.setBeforeRestartStream([hook] { hook("system audio"); });
        microphoneRecorder_.setBeforeRestartStream([hook] { hook("microphone"); });
    }
}

EmbeddedAudioRecorder::~EmbeddedAudioRecorder() {
    stopWatchingConnections();
}

std::shared_ptr<PulseConnection> EmbeddedAudioRecorder::microphoneAccess() {
    try {
        auto connection =
            PulseConnection::shared(PulseConnection::kConnectLimit, PulseConnection::Share::microphone);
        if (connection->source(connection->serverDefaults().sourceName)) return connection;
    } catch (const PulseAudioError&) {
    }
    return nullptr;
}

void EmbeddedAudioRecorder::start() {
    // Kept through the start: the microphone takes it up, where one let go here would make it
    // connect anew.
    const auto connection = microphoneAccess();
    if (!connection) throw EmbeddedRecorderError(EmbeddedRecorderError::Code::microphoneAccessDenied);
    // Counted before the tracks connect, so that no loss after their start goes unseen.
    const std::uint64_t lossesSeen = PulseConnection::lossCount();
    // One time line for both tracks: each places its first buffer on it, however long its own
    // start took (an echo canceller can take seconds), so both hear a moment at the same place.
    origin_ = std::chrono::steady_clock::now();
    gaps_.reset(origin_);
    gaveUp_ = false;
    starvedTakeUps_ = {};
    // Started again, it records devices anew: its descriptions ask the server again.
    stopped_ = false;
    try {
        systemRecorder_.start(origin_);
        microphoneRecorder_.start(origin_);
        connectionWatch_ =
            std::jthread([this, lossesSeen](std::stop_token stop) { watchConnections(stop, lossesSeen); });
    } catch (...) {
        const std::exception_ptr first = std::current_exception();
        try {
            systemRecorder_.stop();
        } catch (...) {
            // The first failure is the one the caller needs to see.
        }
        microphoneRecorder_.stop();
        std::rethrow_exception(first);
    }
}

void EmbeddedAudioRecorder::stop() {
    // Both tracks end at the moment the stop was asked for, however long each waits for the
    // server's last audio: drained one after the other, the second would run on past the
    // meeting. A track still without its audio holds silence up to then, and its gap is told.
    const auto now = std::chrono::steady_clock::now();
    stopped_ = true;
    stopWatchingConnections();
    // A track the watch never looked at while it had no audio (the watch waited meanwhile on the
    // other track's server, or on a canceller's) is told all the same, from where its audio ended.
    const auto tellQuiet = [&](auto& track, CaptureTrack which) {
        const auto heard = track.lastAudioAt();
        if (!heard || now - *heard < kQuietAtStop || gaps_.openSince(which)) return;
        gaps_.open(which, std::min(*heard, track.quietSince().value_or(*heard)), kStreamStarved);
    };
    tellQuiet(systemRecorder_, CaptureTrack::system);
    tellQuiet(microphoneRecorder_, CaptureTrack::microphone);
    // Neither runs on while the other waits for its server's last audio.
    microphoneRecorder_.endAt(now);
    systemRecorder_.endAt(now);
    microphoneRecorder_.stop(now);
    // After both tracks: their last streams may still tell of silence as they end.
    try {
        systemRecorder_.stop(now);
    } catch (...) {
        gaps_.closeAtEnd(now);
        throw;
    }
    gaps_.closeAtEnd(now);
}

void EmbeddedAudioRecorder::stopWatchingConnections() {
    if (!connectionWatch_.joinable()) return;
    connectionWatch_.request_stop();
    connectionWatch_.join();
    serverAway_ = false;
}

std::optional<std::string> EmbeddedAudioRecorder::tracksLost() {
    if (auto lost = systemRecorder_.connectionLost()) return lost;
    return microphoneRecorder_.connectionLost();
}

std::optional<std::string> EmbeddedAudioRecorder::streamsEnded() {
    if (auto ended = systemRecorder_.streamEnded()) return ended;
    return microphoneRecorder_.streamEnded();
}

void EmbeddedAudioRecorder::watchConnections(std::stop_token stop, std::uint64_t lossesSeen) {
    std::uint64_t changesSeen = PulseConnection::deviceChangeCount();
    while (!stop.stop_requested()) {
        // Woken by the server's word of a device change as well: a new default output is
        // followed within moments, not at some later look.
        PulseConnection::waitForLossOrChange(lossesSeen, changesSeen, stop, reconnection_.interval);
        if (stop.stop_requested()) return;
        changesSeen = PulseConnection::deviceChangeCount();
        if (PulseConnection::lossCount() == lossesSeen) {
            followDefaultDevices(stop);
            takeUpStarvedTracks(stop);
            continue;
        }
        lossesSeen = PulseConnection::lossCount();
        // Another connection of this process (a permission check's, say) may have been the one.
        if (const auto lost = tracksLost()) {
            reconnect(*lost, true, stop);
            // A wait that gave up waited out every loss counted meanwhile: each track has a
            // connection of its own, and the second to hear of the same server's end can count it
            // after the wait began. Counted anew, it would take the interruption back at once.
            if (gaveUp_) lossesSeen = PulseConnection::lossCount();
        } else if (const auto ended = streamsEnded()) {
            // A restarted server can first offer a placeholder device and end its streams when
            // the real one appears; waiting for the watchdog's next check would lose that time.
            reconnect(*ended, false, stop);
        }
    }
}

void EmbeddedAudioRecorder::followDefaultDevices(std::stop_token stop) {
    try {
        if (systemRecorder_.followDefaultOutput()) {
            log_->log("The system audio follows the default output to " +
                          systemRecorder_.outputDeviceDescription() + ".",
                      LoggingService::LogLevel::info, kRecordingComponent);
            outputFollowFailure_.clear();
        }
    } catch (const std::exception& error) {
        // Said once for each new reason.
        if (outputFollowFailure_ != error.what())
            log_->log(
                "The system audio could not follow the default output yet: " + std::string(error.what()),
                LoggingService::LogLevel::info, kRecordingComponent);
        outputFollowFailure_ = error.what();
        // The old stream ended at the switch: taken up as any stream the server ended.
        if (const auto ended = streamsEnded()) reconnect(*ended, false, stop);
    }
    try {
        if (microphoneRecorder_.followDefaultInput())
            log_->log("The microphone follows the default input to " +
                          microphoneRecorder_.inputDeviceDescription() + ".",
                      LoggingService::LogLevel::info, kRecordingComponent);
    } catch (const std::exception&) {
        // The new input went again before its stream was made: a stream to take up as any other.
        if (const auto ended = streamsEnded()) reconnect(*ended, false, stop);
    }
}

void EmbeddedAudioRecorder::takeUpStarvedTracks(std::stop_token stop) {
    const auto takeUp = [&](auto& track, CaptureTrack which, const char* name) {
        StarvedTakeUp& retry = starvedTakeUps_[which == CaptureTrack::system ? 0 : 1];
        if (retry.pending) {
            // Taken up meanwhile (a reconnection, the watchdog): its new stream ends the gap.
            if (!track.connectionLost() && !track.streamEnded()) {
                retry = {};
                return;
            }
            if (std::chrono::steady_clock::now() < retry.nextAt) return;
        } else {
            if (!track.streamStarved()) return;
            const auto now = std::chrono::steady_clock::now();
            const auto quiet = std::min(now, track.quietSince().value_or(now));
            gaps_.open(which, quiet, kStreamStarved);
            log_->log(std::string("The ") + name + " stream has had no audio from the audio server since " +
                          formatSeconds(std::chrono::duration<double>(quiet - origin_).count()) +
                          " into the recording; it is made anew.",
                      LoggingService::LogLevel::warn, kRecordingComponent);
        }
        try {
            // The gap ends where the new stream's first audio is placed, which it tells.
            track.restartCapture();
            if (retry.pending) {
                log_->log(std::string("The ") + name + " stream was made anew after " +
                              std::to_string(retry.attempts + 1) + " attempts.",
                          LoggingService::LogLevel::info, kRecordingComponent);
                // The server answers again: the other track, maybe waiting for the same, need not
                // wait out its own pause.
                for (StarvedTakeUp& other : starvedTakeUps_) other.nextAt = {};
            }
            retry = {};
        } catch (const std::exception& error) {
            // A server that answers nothing, or makes no stream while its session manager is away,
            // may do so again any moment: tried again until it does, without a connection or a
            // moment's work of its own meanwhile. Said once for each new reason.
            if (retry.failure != error.what())
                log_->log("The " + std::string(name) + " stream could not be made anew: " + error.what() +
                              "; it is tried again.",
                          LoggingService::LogLevel::info, kRecordingComponent);
            retry.failure = error.what();
            retry.pending = true;
            ++retry.attempts;
            // Growing to no more than a second: an attempt on a server that answers nothing waits
            // as long by itself, so that one that answers again is found within moments.
            retry.wait = std::clamp(retry.wait * 2, reconnection_.interval, 2 * reconnection_.interval);
            retry.nextAt = std::chrono::steady_clock::now() + retry.wait;
        }
    };
    takeUp(systemRecorder_, CaptureTrack::system, "system audio");
    if (!stop.stop_requested()) takeUp(microphoneRecorder_, CaptureTrack::microphone, "microphone");
}

void EmbeddedAudioRecorder::reconnect(const std::string& lost, bool serverAway, std::stop_token stop) {
    // A loss after an earlier wait that gave up (and a capture the watchdog restarted since) is
    // waited for anew.
    gaveUp_ = false;
    serverAway_ = serverAway;
    const auto lostAt = std::chrono::steady_clock::now();
    // The server's absence is what the window limits; a server that answers again and then
    // goes once more is given the whole window anew.
    bool wasAway = serverAway;
    auto serverAwaySince = lostAt;
    const char* during = serverAway ? kServerAway : kStreamEnded;
    log_->log(lost + "; reconnecting.", LoggingService::LogLevel::warn, kRecordingComponent);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::string failure;
    bool longWaitTold = false;
    // Whether a track's gap, when it opens, starts where the track went quiet: at the first attempt;
    // with the server gone, also at a later one for the track whose connection heard of it only
    // then (each track has a connection of its own), as the server took both at once.
    bool systemQuietFirst = true;
    bool microphoneQuietFirst = true;
    // Each track on its own: one without a device must not keep the other from its own. Each
    // places its new stream's first buffer on the recording's time line, so the two stay
    // together whichever comes back first and whatever its restart takes; an attempt that
    // fails still fills the track with silence up to its moment.
    const auto takeUp = [&](auto& track, CaptureTrack which, std::chrono::steady_clock::time_point since) {
        try {
            if (!track.connectionLost() && !track.streamEnded()) return;
            if (which == CaptureTrack::system) systemQuietFirst = false;
            if (which == CaptureTrack::microphone) microphoneQuietFirst = false;
            gaps_.open(which, since, during);
            // The gap ends where the new stream's first audio is placed, which it tells.
            track.restartCapture();
        } catch (const std::exception& error) {
            // Said once for each new reason, so that the log shows what the wait is for.
            if (failure != error.what())
                log_->log("Not back yet: " + std::string(error.what()), LoggingService::LogLevel::info,
                          kRecordingComponent);
            failure = error.what();
        }
    };
    // Each gap from where its track went quiet: the server tells of a lost device, and the watch
    // hears of it, a while after the last audio. A server gone took both at once: one gap.
    const auto quietAt = [&](auto& track) { return std::min(lostAt, track.quietSince().value_or(lostAt)); };
    auto systemQuiet = quietAt(systemRecorder_);
    auto microphoneQuiet = quietAt(microphoneRecorder_);
    if (serverAway) systemQuiet = microphoneQuiet = std::min(systemQuiet, microphoneQuiet);
    for (int attempt = 1;; ++attempt) {
        const auto attemptAt = std::chrono::steady_clock::now();
        if (attempt > 1 && !serverAway) systemQuietFirst = microphoneQuietFirst = false;
        takeUp(systemRecorder_, CaptureTrack::system, systemQuietFirst ? systemQuiet : attemptAt);
        takeUp(microphoneRecorder_, CaptureTrack::microphone,
               microphoneQuietFirst ? microphoneQuiet : attemptAt);
        const bool away = tracksLost().has_value();
        if (!away && !streamsEnded()) {
            log_->log((serverAway ? "Reconnected to the audio server after "
                                  : "Restarted the ended capture after ") +
                          std::to_string(attempt) + " attempt(s); recording goes on in the same tracks.",
                      LoggingService::LogLevel::info, kRecordingComponent);
            serverAway_ = false;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (away && !wasAway) serverAwaySince = now;
        wasAway = away;
        serverAway_ = away;
        if (away && now - serverAwaySince >= reconnection_.window) break;
        const bool longWait = now - lostAt >= reconnection_.window;
        if (longWait && !away && !longWaitTold) {
            // The track holds silence meanwhile and is taken up whenever its device returns.
            log_->log("Still waiting for a device to record: " + (failure.empty() ? lost : failure),
                      LoggingService::LogLevel::warn, kRecordingComponent);
            longWaitTold = true;
        }
        std::unique_lock lock(mutex);
        wake.wait_for(
            lock, stop,
            longWait ? std::max(reconnection_.interval, reconnection_.longInterval) : reconnection_.interval,
            [] { return false; });
        if (stop.stop_requested()) break;
    }
    serverAway_ = false;
    if (stop.stop_requested()) return;
    log_->log("The audio server did not come back: " + (failure.empty() ? lost : failure),
              LoggingService::LogLevel::error, kRecordingComponent);
    // What is still lost is now the capture's interruption.
    gaveUp_ = true;
    if (interrupted_) interrupted_();
}

std::vector<std::string> EmbeddedAudioRecorder::captureGapWarnings() {
    return gaps_.warnings();
}

void EmbeddedAudioRecorder::setInterruptionHandler(std::function<void()> handler) {
    interrupted_ = std::move(handler);
}

std::vector<TrackWithoutAudio> EmbeddedAudioRecorder::tracksWithoutAudio() {
    // A track lacks its audio exactly while its gap is open: from where its audio ended to where
    // a stream places audio again.
    auto tracks = gaps_.openGaps();
    for (auto& track : tracks) track.deviceStays = track.during == kStreamStarved;
    return tracks;
}

void EmbeddedAudioRecorder::setAudioLossHandler(std::function<void()> handler) {
    gaps_.setOpenGapsHandler(std::move(handler));
}

void EmbeddedAudioRecorder::setMicrophonePaused(bool paused) {
    microphoneRecorder_.setPaused(paused);
}

void EmbeddedAudioRecorder::setMicrophoneVoiceProcessingEnabled(bool enabled) {
    microphoneRecorder_.setVoiceProcessingEnabled(enabled);
}

void EmbeddedAudioRecorder::restartMicrophoneCapture() {
    microphoneRecorder_.restartCapture();
}

void EmbeddedAudioRecorder::restartSystemAudioCapture() {
    systemRecorder_.restartCapture();
}

void EmbeddedAudioRecorder::padMicrophoneSilence(double toDuration) {
    microphoneRecorder_.padSilence(toDuration);
}

std::string EmbeddedAudioRecorder::description(std::string& last, const std::function<std::string()>& read) {
    // While the server is away the devices read as gone; the watch must not take that for a
    // change of device and restart a capture the reconnection is taking up, also not in the
    // moment between the loss and the start of the reconnection. A device missing on a server
    // that answers reads as it is.
    const auto away = [this] { return serverAway_ || tracksLost(); };
    // A stopped recorder records no device any more: its stop's diagnostics tell the last ones it
    // recorded, without asking a server that may answer nobody (PipeWire without its session
    // manager keeps a new connection waiting for seconds).
    if (stopped_) {
        std::lock_guard lock(descriptionMutex_);
        return last.empty() ? std::string(kNoDevice) : last;
    }
    if (away()) {
        std::lock_guard lock(descriptionMutex_);
        if (!last.empty()) return last;
    }
    // Read without the lock: a query may wait on the server, and the meters ask every poll.
    std::string text = read();
    std::lock_guard lock(descriptionMutex_);
    // A read that failed because the server went while it ran is no device of its own.
    if (away()) return last.empty() ? text : last;
    last = text;
    return text;
}

bool EmbeddedAudioRecorder::followsDefaultInput() {
    return true;
}

bool EmbeddedAudioRecorder::followsDefaultOutput() {
    return true;
}

bool EmbeddedAudioRecorder::recordsDefaultOutput() {
    return systemRecorder_.recordsDefaultOutput();
}

std::string EmbeddedAudioRecorder::microphoneDiagnosticDescription() {
    return description(lastInputDescription_,
                       [this] { return microphoneRecorder_.inputDeviceDescription(); });
}

std::string EmbeddedAudioRecorder::systemOutputDiagnosticDescription() {
    return description(lastOutputDescription_, [this] { return systemRecorder_.outputDeviceDescription(); });
}

AudioLevelSnapshot EmbeddedAudioRecorder::audioLevels() {
    AudioLevelSnapshot snapshot;
    const std::string outputDevice = systemOutputDiagnosticDescription();
    snapshot.system = systemRecorder_.level();
    snapshot.microphone = microphoneRecorder_.level();
    snapshot.systemSource = kSystemSourcePrefix + outputDevice;
    snapshot.microphoneSource = microphoneDiagnosticDescription();
    snapshot.microphoneEchoCancellation = microphoneRecorder_.echoCancellationStatus();
    return snapshot;
}

std::optional<AudioOutputActivity> EmbeddedAudioRecorder::outputActivity() {
    return AudioOutputActivity{systemRecorder_.framesWritten(), microphoneRecorder_.framesWritten()};
}

std::vector<std::string> EmbeddedAudioRecorder::trackWriteWarnings() {
    std::vector<std::string> warnings;
    if (auto warning = systemRecorder_.writeWarning()) warnings.push_back(std::move(*warning));
    if (auto warning = microphoneRecorder_.writeWarning()) warnings.push_back(std::move(*warning));
    return warnings;
}

std::optional<CaptureInterruption> EmbeddedAudioRecorder::captureInterruption() {
    // Not while the server may still come back: only once the wait for it is over.
    if (!gaveUp_) return std::nullopt;
    const auto lost = tracksLost();
    if (!lost) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::min(gaps_.openSince(CaptureTrack::system).value_or(now),
                                gaps_.openSince(CaptureTrack::microphone).value_or(now));
    return CaptureInterruption{*lost, std::chrono::duration<double>(now - since).count()};
}

void EmbeddedAudioRecorder::prewarmSystemAudioCapture() {
    auto& cache = EmbeddedSystemAudioRecorder::displayCache();
    if (cache.cachedDisplay()) return;
    cache.refreshedDisplay(*PulseConnection::shared());
}

}  // namespace corvane
