/*
 * Polls a recording until it is stopped, ends or fails, restarting captures on the way and
 * reporting to the host what a restart did not cure. run takes first readings, then sleeps and
 * polls in turn. Each poll compares fresh readings with those kept from before: first the failures
 * that end the recording, then device changes, the system level, single stalled tracks and last a
 * recorder without any progress. The kept readings have no lock here and belong to the thread in
 * run; the wake object has its own, so other threads can cut a sleep short.
 */
#include "recording/RecordingWatchdog.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "recording/RecordingFormatters.hpp"
#include "recording/RecordingWarnings.hpp"

namespace corvane {
namespace {

using std::chrono::duration;
using std::chrono::nanoseconds;

constexpr std::string_view kComponent = "Recording";
// Only levels below this count as low; a level of exactly 0.01 does not.
constexpr double kLowSystemLevelThreshold = 0.01;
// Low polls needed in a row; a single louder one starts the count again.
constexpr int kLowSystemLevelWarningPolls = 3;
// Counted from the start of the session, not from the first low reading.
constexpr double kLowSystemLevelGraceSeconds = 120;

nanoseconds toNanoseconds(double seconds) {
    if (!(seconds > 0)) return nanoseconds(0);
    return nanoseconds(static_cast<std::int64_t>(std::min(seconds * 1e9, 9.2e18)));
}

}  // namespace

// What differs between the microphone's and the system track's stall handling: the words of
// the log lines and warnings, which counters, device and restart belong to the track, whether
// the microphone's silence is padded first, and when a track still needs marking degraded.
struct RecordingWatchdog::TrackRules {
    std::string_view outputName;  // starts the stall line
    std::string_view trackName;
    std::string_view otherTrack;
    std::string_view framesKey;
    std::string_view otherFramesKey;
    std::string_view deviceKey;
    std::string_view degradedCode;
    std::int64_t AudioOutputActivity::*frames;
    // The member pointers let one stall routine read, restart and report either track. frames and
    // otherFrames must name opposite counters: a stall is only recognised while the other one
    // grows.
    std::int64_t AudioOutputActivity::*otherFrames;
    void (AudioRecording::*restart)();
    void (RecordingWatchdogHost::*markDegraded)(const RecordingSession&, const std::string&);
    // Called anew for each log line, so the line written after a restart names the device found
    // then.
    std::function<std::optional<std::string>()> device;
    bool watched;         // the paused microphone is not expected to advance
    bool padsSilence;     // the microphone track is kept as long as the recording
    bool needsDegrading;  // once its restart was tried
};

// Ends the sleep under way, if there is one, and leaves a mark for the next. Without the mark a
// wake that arrives between two sleeps, while a poll is running, would reach only a finished wait
// and be lost.
void RecordingWatchdogWake::wake() {
    std::lock_guard lock(mutex_);
    pending_ = true;
    current_.request_stop();
}

// A stop source cannot be reset, so each sleep gets a new one. The returned copy shares its state
// with current_, which is how a later wake reaches the sleeper. A wake already marked stops the
// new source at once; several marked wakes count as one.
std::stop_source RecordingWatchdogWake::nextWait() {
    std::lock_guard lock(mutex_);
    current_ = std::stop_source();
    if (std::exchange(pending_, false)) current_.request_stop();
    return current_;
}

RecordingWatchdog::RecordingWatchdog(RecordingWatchdogHost& host, LoggingService& log, Clock& clock,
                                     Sleeper& sleeper, Intervals intervals, RecordingSession watched,
                                     std::shared_ptr<RecordingWatchdogWake> wake)
    : host_(host),
      log_(log),
      clock_(clock),
      sleeper_(sleeper),
      intervals_(intervals),
      watched_(std::move(watched)),
      wake_(std::move(wake)) {}

// Blocks the calling thread until the stop token fires, the host says the recording has ended, or
// a poll finds nothing left to watch.
void RecordingWatchdog::run(std::stop_token stop) {
    {
        // The baseline for the first poll: output written earlier is not taken for new progress,
        // and the stall clocks start now. The block also drops this pointer to the recorder before
        // the loop, so the watchdog does not keep it alive while it sleeps.
        const auto recorder = host_.currentRecorder();
        const auto now = clock_.now();
        lastProgress_ = outputProgress(recorder, watched_).amount;
        lastProgressAt_ = now;
        microphone_.lastProgressAt = now;
        system_.lastProgressAt = now;
        if (recorder) {
            lastActivity_ = recorder->outputActivity();
            host_.callRecorder(*recorder, [&](AudioRecording& r) {
                lastInputDevice_ = r.microphoneDiagnosticDescription();
                lastOutputDevice_ = r.systemOutputDiagnosticDescription();
            });
        }
    }
    while (!stop.stop_requested()) {
        if (wake_) {
            std::stop_source wait = wake_->nextWait();
            // Passes a stop of the whole watchdog on to this one sleep, at once if the stop was
            // already requested. It refers to wait, so it has to be declared after it and thereby
            // destroyed before it.
            const std::stop_callback forward(stop, [&wait] { wait.request_stop(); });
            sleeper_.sleepFor(toNanoseconds(intervals_.poll), wait.get_token());
        } else {
            sleeper_.sleepFor(toNanoseconds(intervals_.poll), stop);
        }
        // A sleep can end by time, by a wake or by a stop. Only the stop leaves here; a wake
        // simply leads to an early poll.
        if (stop.stop_requested()) return;
        const auto state = host_.watchState(watched_.jobId);
        if (state == RecordingWatchdogHost::WatchState::ended) return;
        // The start is still writing its job; a poll now could overtake it.
        if (state == RecordingWatchdogHost::WatchState::starting) continue;
        if (poll() == PollOutcome::end) return;
    }
}

// Empty means there is no recorder, not that there is no device. The answer is written through a
// reference to a local, so this relies on callRecorder running the callback before it returns, as
// the other questions to the recorder do.
std::optional<std::string> RecordingWatchdog::inputDevice(
    const std::shared_ptr<AudioRecording>& recorder) const {
    if (!recorder) return std::nullopt;
    std::string device;
    host_.callRecorder(*recorder, [&](AudioRecording& r) { device = r.microphoneDiagnosticDescription(); });
    return device;
}

std::optional<std::string> RecordingWatchdog::outputDevice(
    const std::shared_ptr<AudioRecording>& recorder) const {
    if (!recorder) return std::nullopt;
    std::string device;
    host_.callRecorder(*recorder, [&](AudioRecording& r) { device = r.systemOutputDiagnosticDescription(); });
    return device;
}

// One round of checks. The session is fetched anew because a change such as a pause makes a new
// value, while watched_ stays as it was at construction. When a device or stall check has
// restarted a capture, the round ends with next: the counters read here date from before the
// restart and would be misleading in the checks that follow.
RecordingWatchdog::PollOutcome RecordingWatchdog::poll() {
    const auto watchedNow = host_.watchedRecording(watched_.jobId);
    if (!watchedNow) return PollOutcome::end;
    const RecordingSession& current = watchedNow->session;
    const auto& recorder = watchedNow->recorder;

    const auto progress = outputProgress(recorder, current);
    const auto activity = recorder ? recorder->outputActivity() : std::nullopt;
    host_.logRecordingDiagnostics("Recording heartbeat", current, activity);
    if (recorder && failedBrokenRecorder(current, recorder)) return PollOutcome::end;

    const auto reading = readDevices(recorder);
    if (followedDeviceChange(current, recorder, reading)) return PollOutcome::next;

    const auto now = clock_.now();
    // Without counters no track can be compared with the other, and the row of low levels is
    // broken; what remains is the progress check, which can go by file sizes.
    if (!activity) {
        lowSystemLevelPolls_ = 0;
    } else {
        watchSystemLevel(current, *activity, reading, now);
        // Needs an earlier reading to compare with; when there is none, this round only stores its
        // own below.
        if (lastActivity_ && restartedAStalledTrack(current, recorder, *activity, now))
            return PollOutcome::next;
    }

    if (failedHungRecorder(progress, now)) return PollOutcome::end;
    lastActivity_ = activity;
    return PollOutcome::next;
}

// Returns true once the host has been told of a failure that ends the recording. The recorder must
// not be null. Only the first write warning is passed on, and a write failure is looked for before
// captures are restarted, since a new capture would not mend the file.
bool RecordingWatchdog::failedBrokenRecorder(const RecordingSession& current,
                                             const std::shared_ptr<AudioRecording>& recorder) {
    // A track that cannot be written loses everything from here on: stop with what is there.
    if (const auto failed = recorder->trackWriteWarnings(); !failed.empty()) {
        host_.failTrackWrite(current, failed.front());
        return true;
    }
    if (const auto lost = lostTheAudioServer(current, recorder)) {
        host_.failLostAudioServer(current, *lost);
        return true;
    }
    return false;
}

// Without a recorder both names stay empty, which the comparisons take as unknown and not as a
// change.
RecordingWatchdog::DeviceReading RecordingWatchdog::readDevices(
    const std::shared_ptr<AudioRecording>& recorder) const {
    DeviceReading reading;
    if (recorder) {
        reading.input = inputDevice(recorder);
        reading.output = outputDevice(recorder);
        reading.levels = recorder->audioLevels();
    }
    return reading;
}

// Returns true when a restart was tried, whether or not it worked, and false when the names are
// the same, unknown or already followed by the recorder. An input change is handled first and
// restarts the system audio as well, so the output is then not compared separately.
bool RecordingWatchdog::followedDeviceChange(const RecordingSession& current,
                                             const std::shared_ptr<AudioRecording>& recorder,
                                             const DeviceReading& reading) {
    const auto& input = reading.input;
    const auto& output = reading.output;
    // A changed input device: the microphone capture still listens to the old one, unless the
    // recorder moved it there itself.
    if (!current.microphonePaused && lastInputDevice_ && input && *lastInputDevice_ != *input) {
        if (!askRecorder(recorder, &AudioRecording::followsDefaultInput)) {
            followInputDeviceChange(current, recorder, *input, output);
            return true;
        }
        log("The recorder moved the microphone of job " + current.jobId + " from " + *lastInputDevice_ +
                " to " + *input + " itself; nothing to restart.",
            Level::info);
        // It takes an input up again when one comes; meanwhile the track holds silence.
        if (*input == AudioRecording::kNoDevice && !current.microphoneDegraded)
            host_.markMicrophoneDegraded(current, "microphone_degraded: microphone input device " +
                                                      *lastInputDevice_ +
                                                      " went away; no input is recorded until one returns");
    }
    // Also reached with a paused microphone, where a new name is only remembered. An unknown name
    // leaves the last known one in place, so a gap in the answers does not hide a change.
    if (input) lastInputDevice_ = input;

    if (lastOutputDevice_ && output && *lastOutputDevice_ != *output) {
        const std::string change = "output device changed from " + *lastOutputDevice_ + " to " + *output;
        // A recorder that follows the output itself has moved, or is moving, to it: a restart
        // would only cut the track.
        if (!askRecorder(recorder, &AudioRecording::followsDefaultOutput) &&
            !askRecorder(recorder, &AudioRecording::recordsDefaultOutput)) {
            restartSystemAudioCapture(current, change);
            // Read again after the restart, so that a device that moved once more in the meantime
            // is not taken for a second change at the next poll. The name is kept even if the
            // restart failed: that failure is reported once and not repeated each round.
            lastOutputDevice_ = recorder ? outputDevice(recorder) : output;
            return true;
        }
        log("The system audio of job " + current.jobId + " is recorded from the new default already (" +
                change + "); nothing to restart.",
            Level::info);
    }
    if (output) lastOutputDevice_ = output;
    return false;
}

// Puts a yes-or-no question to the recorder through the host; no recorder counts as no.
bool RecordingWatchdog::askRecorder(const std::shared_ptr<AudioRecording>& recorder,
                                    bool (AudioRecording::*question)()) const {
    if (!recorder) return false;
    bool answer = false;
    host_.callRecorder(*recorder, [&](AudioRecording& r) { answer = (r.*question)(); });
    return answer;
}

// Restarts the microphone and then the system audio after the input device changed.
// lastInputDevice_ must hold the old name. A microphone that fails to restart is marked degraded
// and does not keep the system audio from its own restart.
void RecordingWatchdog::followInputDeviceChange(const RecordingSession& current,
                                                const std::shared_ptr<AudioRecording>& recorder,
                                                const std::string& input,
                                                const std::optional<std::string>& output) {
    const std::string previous = *lastInputDevice_;
    // Before the restart, so that the silence covers the time up to now and the new device's audio
    // comes after it.
    padMicrophoneSilenceThroughNow(current);
    std::string newInput;
    try {
        if (recorder) host_.callRecorder(*recorder, [](AudioRecording& r) { r.restartMicrophoneCapture(); });
        newInput = recorder ? inputDevice(recorder).value_or(input) : input;
        // Gives the new capture a full stall interval of its own, and takes its counters as the
        // new baseline.
        microphone_.lastProgressAt = clock_.now();
        lastActivity_ = recorder ? recorder->outputActivity() : std::nullopt;
        log("Restarted microphone capture for job " + current.jobId + " after input device changed from " +
                previous + " to " + newInput + ".",
            Level::info);
        // The one restart allowed for a stall is granted again, since an earlier failure belonged
        // to the old device.
        microphone_.restartAttempted = false;
        microphone_.stallHandled = false;
    } catch (const std::exception& e) {
        host_.markMicrophoneDegraded(current, "microphone_degraded: microphone input device changed from " +
                                                  previous + " to " + input +
                                                  ", but restart failed: " + e.what());
        // The clock starts over here too, or the stall check could act on the same failure
        // straight away. The flags are left alone, so a restart already used up stays used up.
        microphone_.lastProgressAt = clock_.now();
        newInput = input;
    }
    restartSystemAudioCapture(current, "input device changed from " + previous + " to " + input);
    lastInputDevice_ = newInput;
    lastOutputDevice_ = recorder ? outputDevice(recorder) : output;
}

// Warns once per watchdog when the system track is being written but stays almost silent. Levels
// of 0.004, 0.006 and 0.009 in three polls after the first 120 seconds give the warning at the
// third; a 0.02 in between sets the count back to zero. The text starts with the words
// toldLostAudio looks for, so it is not counted as lost audio.
void RecordingWatchdog::watchSystemLevel(const RecordingSession& current, const AudioOutputActivity& activity,
                                         const DeviceReading& reading, TimePoint now) {
    if (activity.systemFramesWritten > 0 &&
        duration<double>(now - current.startedAt).count() >= kLowSystemLevelGraceSeconds &&
        reading.levels.system < kLowSystemLevelThreshold) {
        lowSystemLevelPolls_ += 1;
        if (lowSystemLevelPolls_ >= kLowSystemLevelWarningPolls && !systemLevelWarned_) {
            host_.markSystemAudioDegraded(current,
                                          std::string(RecordingWarnings::lowSystemLevel) +
                                              " (level=" + formatLevel(reading.levels.system) +
                                              ", outputDevice=" + reading.output.value_or("unknown") + ").");
            systemLevelWarned_ = true;
        }
    } else {
        lowSystemLevelPolls_ = 0;
    }
}

// Checks the microphone, then the system audio, by the same routine. A successful microphone
// restart returns at once, because it has replaced lastActivity_ and the system track can no
// longer be compared with this reading.
bool RecordingWatchdog::restartedAStalledTrack(const RecordingSession& current,
                                               const std::shared_ptr<AudioRecording>& recorder,
                                               const AudioOutputActivity& activity, TimePoint now) {
    // The microphone stopped while system audio goes on.
    const TrackRules microphoneRules{
        .outputName = "Microphone",
        .trackName = "microphone",
        .otherTrack = "system audio",
        .framesKey = "micFrames",
        .otherFramesKey = "systemFrames",
        .deviceKey = "inputDevice",
        .degradedCode = "microphone_degraded",
        .frames = &AudioOutputActivity::microphoneFramesWritten,
        .otherFrames = &AudioOutputActivity::systemFramesWritten,
        .restart = &AudioRecording::restartMicrophoneCapture,
        .markDegraded = &RecordingWatchdogHost::markMicrophoneDegraded,
        .device = [&] { return inputDevice(recorder); },
        .watched = !current.microphonePaused,
        .padsSilence = true,
        .needsDegrading = !current.microphoneDegraded,
    };
    if (restartedStalledTrack(microphoneRules, microphone_, current, recorder, activity, now)) return true;

    // System audio stopped while the microphone goes on: the meeting is still being recorded,
    // but without the other participants.
    const TrackRules systemRules{
        .outputName = "System audio",
        .trackName = "system audio",
        .otherTrack = "the microphone",
        .framesKey = "systemFrames",
        .otherFramesKey = "micFrames",
        .deviceKey = "outputDevice",
        .degradedCode = "system_audio_degraded",
        .frames = &AudioOutputActivity::systemFramesWritten,
        .otherFrames = &AudioOutputActivity::microphoneFramesWritten,
        .restart = &AudioRecording::restartSystemAudioCapture,
        .markDegraded = &RecordingWatchdogHost::markSystemAudioDegraded,
        .device = [&] { return outputDevice(recorder); },
        .watched = true,
        .padsSilence = false,
        .needsDegrading = !system_.stallHandled,
    };
    return restartedStalledTrack(systemRules, system_, current, recorder, activity, now);
}

// Judges the recorder as a whole: progress is any growth of the total, so one live track is
// enough. Returns true only when nothing grew for the hung interval and the host has no recorder
// that reports counters. One that still reports them is left running.
bool RecordingWatchdog::failedHungRecorder(const RecorderOutputProgress& progress, TimePoint now) {
    if (progress.amount > lastProgress_) {
        lastProgress_ = progress.amount;
        lastProgressAt_ = now;
        stallLogged_ = false;
        return false;
    }
    const double stall = duration<double>(now - lastProgressAt_).count();
    if (stall < intervals_.hung) return false;
    // Asked again here, as the recorder may have gone since the poll began.
    const auto recorderNow = host_.currentRecorder();
    if (!recorderNow || !recorderNow->outputActivity()) {
        host_.failHungRecorder(watched_, stall);
        return true;
    }
    // One line for each stall: the flag is cleared above as soon as output grows again.
    if (!stallLogged_) {
        log("Recorder output has not advanced for " + formatWholeSeconds(stall) + " seconds (" +
                progress.detail + "). Continuing because embedded recording can be silent.",
            Level::warn);
        stallLogged_ = true;
    }
    return false;
}

// Returns true only after a restart that did not throw. The steps escalate: with a hung interval
// of 30 seconds, a microphone without new frames is restarted at about 30, and if it still brings
// none it is marked degraded at about 60, since the restart set the clock back. lastActivity_ must
// be set.
bool RecordingWatchdog::restartedStalledTrack(const TrackRules& rules, TrackWatch& track,
                                              const RecordingSession& current,
                                              const std::shared_ptr<AudioRecording>& recorder,
                                              const AudioOutputActivity& activity, TimePoint now) {
    const auto& last = *lastActivity_;
    if (activity.*rules.frames > last.*rules.frames) {
        track.lastProgressAt = now;
        // New frames close the stall, so a later one is logged again. restartAttempted stays set:
        // a track that stalls once more is marked degraded without another restart.
        track.stallHandled = false;
        return false;
    }
    const double stall = duration<double>(now - track.lastProgressAt).count();
    // The other track must have grown since the last reading. If both stand still the fault is not
    // in one capture, and failedHungRecorder decides.
    if (!rules.watched || activity.*rules.otherFrames <= last.*rules.otherFrames || stall < intervals_.hung)
        return false;

    const auto seconds = formatWholeSeconds(stall);
    if (!track.stallHandled) {
        log(std::string(rules.outputName) + " output has not advanced for " + seconds + " seconds while " +
                std::string(rules.otherTrack) + " is still being recorded (" + std::string(rules.framesKey) +
                "=" + std::to_string(activity.*rules.frames) + ", " + std::string(rules.otherFramesKey) +
                "=" + std::to_string(activity.*rules.otherFrames) + ", " + std::string(rules.deviceKey) +
                "=" + rules.device().value_or("unavailable") + ").",
            Level::warn);
    }
    const std::string stopped = std::string(rules.degradedCode) + ": " + std::string(rules.trackName) +
                                " capture stopped advancing while " + std::string(rules.otherTrack) +
                                " continued";
    if (!track.restartAttempted) {
        // The gap is filled before the capture comes back, or later speech would sit too early in
        // the track.
        if (rules.padsSilence) padMicrophoneSilenceThroughNow(current);
        try {
            if (recorder) host_.callRecorder(*recorder, [&](AudioRecording& r) { (r.*rules.restart)(); });
            track.lastProgressAt = clock_.now();
            // Read after the restart, so that the next poll measures growth from here.
            lastActivity_ = recorder ? recorder->outputActivity() : std::nullopt;
            track.restartAttempted = true;
            log("Restarted " + std::string(rules.trackName) + " capture for job " + current.jobId +
                    " after " + seconds + " seconds without " + std::string(rules.trackName) +
                    " output growth (" + std::string(rules.deviceKey) + "=" +
                    rules.device().value_or("unavailable") + ").",
                Level::warn);
            return true;
        } catch (const std::exception& e) {
            (host_.*rules.markDegraded)(current, stopped + "; restart failed: " + e.what());
            // A failed restart uses up the attempt as well. Setting stallHandled keeps later polls
            // from logging the same stall, and the system track from being marked a second time.
            track.lastProgressAt = clock_.now();
            track.restartAttempted = true;
            track.stallHandled = true;
        }
        return false;
    }
    if (rules.needsDegrading) {
        if (rules.padsSilence) padMicrophoneSilenceThroughNow(current);
        (host_.*rules.markDegraded)(current, stopped + " after restart attempt");
    }
    track.stallHandled = true;
    return false;
}

// Empty when nothing was lost or when the restart brought the audio back; otherwise the
// interruption with which the caller ends the recording. There is one attempt per call, and an
// exception from the system audio restart skips the microphone's. The recorder must not be null.
std::optional<CaptureInterruption> RecordingWatchdog::lostTheAudioServer(
    const RecordingSession& session, const std::shared_ptr<AudioRecording>& recorder) {
    const auto lost = recorder->captureInterruption();
    if (!lost) return std::nullopt;
    log("Recording job " + session.jobId + " lost its audio: " + lost->reason + ".", Level::error);
    // A server that came back (a restarted sound service) takes both captures again.
    try {
        host_.callRecorder(*recorder, [](AudioRecording& r) {
            r.restartSystemAudioCapture();
            r.restartMicrophoneCapture();
        });
    } catch (const std::exception& e) {
        log("Unable to restart capture for job " + session.jobId + ": " + e.what(), Level::error);
        return lost;
    }
    // A restart can return without an exception and still leave the capture interrupted, so the
    // recorder is asked once more and the newer reason is handed on.
    if (auto still = recorder->captureInterruption()) return still;
    lastActivity_ = recorder->outputActivity();
    log("Restarted system audio and microphone capture for job " + session.jobId + " after " + lost->reason +
            ".",
        Level::warn);
    return std::nullopt;
}

// Measures progress in frames when the recorder reports them, and otherwise by the size of both
// track files. Only growth matters to the caller, so the unit appears just in the text for the
// log: files of 4096 and 1024 bytes give 5120 and "size=5120 bytes".
RecorderOutputProgress RecordingWatchdog::outputProgress(const std::shared_ptr<AudioRecording>& recorder,
                                                         const RecordingSession& session) const {
    if (recorder) {
        if (const auto activity = recorder->outputActivity()) {
            return {activity->framesWritten(), "frames=" + std::to_string(activity->framesWritten())};
        }
    }
    std::int64_t total = 0;
    for (const auto& file : {session.paths.systemWavURL, session.paths.micWavURL}) {
        std::error_code error;
        // The overload with an error code does not throw for a file that is not there yet; such a
        // file adds nothing to the total.
        const auto size = std::filesystem::file_size(file, error);
        if (!error && size > 0) total += static_cast<std::int64_t>(size);
    }
    return {total, "size=" + std::to_string(total) + " bytes"};
}

// Turns a failed restart into a warning on the job and does not pass it on, so callers carry on
// either way. Without a recorder it does nothing. The reason is put after the word "after" in both
// messages.
void RecordingWatchdog::restartSystemAudioCapture(const RecordingSession& session,
                                                  const std::string& reason) {
    const auto recorder = host_.currentRecorder();
    if (!recorder) return;
    try {
        host_.callRecorder(*recorder, [](AudioRecording& r) { r.restartSystemAudioCapture(); });
        log("Restarted system audio capture for job " + session.jobId + " after " + reason + ".",
            Level::info);
    } catch (const std::exception& e) {
        host_.markSystemAudioDegraded(
            session,
            "system_audio_degraded: system audio capture restart failed after " + reason + ": " + e.what());
    }
}

void RecordingWatchdog::padMicrophoneSilenceThroughNow(const RecordingSession& session) {
    // The time since the recording started, not the length of the gap: for a microphone that died
    // at 60 seconds and is padded at 90, the value passed is 90.
    const double elapsed = duration<double>(clock_.now() - session.startedAt).count();
    if (const auto recorder = host_.currentRecorder()) {
        try {
            host_.callRecorder(*recorder, [&](AudioRecording& r) { r.padMicrophoneSilence(elapsed); });
        } catch (const std::exception& e) {
            // Only logged, so that the restart or the warning that follows the padding still takes
            // place.
            log("Unable to pad microphone output with silence for job " + session.jobId + ": " + e.what(),
                Level::warn);
            return;
        }
    }
    log("Padded microphone output with silence through " + formatSeconds(elapsed) + " for job " +
            session.jobId + ".",
        Level::warn);
}

void RecordingWatchdog::log(const std::string& message, Level level) const {
    log_.log(message, level, kComponent);
}

}  // namespace corvane
