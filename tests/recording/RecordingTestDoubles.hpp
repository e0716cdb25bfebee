#pragma once
// Doubles around the recording adapter: a scripted recorder, in-memory jobs and settings, a
// capturing log and a sleeper that lets a test run the watchdog one poll at a time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar/AutopilotSettings.hpp"
#include "core/common/Sleeper.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "core/notifications/NotificationService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageService.hpp"
#include "recording/AudioRecording.hpp"
#include "recording/WavFixture.hpp"
#include "support/FakeTime.hpp"

namespace corvane::test {

// One ordered record of what every double was asked to do, so that a test can check the order
// of steps across services ("recorder:start" before "job:recording").
class EventLog {
  public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> matching(const std::string& prefix) const {
        std::vector<std::string> result;
        for (const auto& e : events()) {
            if (e.starts_with(prefix)) result.push_back(e);
        }
        return result;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A failure the tests inject, with its own description.
struct InjectedFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A recorder whose frame counters, levels, devices and failures the test sets. At stop it leaves
// both track files behind, as a real recorder does.
class FakeRecorder final : public AudioRecording {
  public:
    FakeRecorder(MeetingPaths paths, std::shared_ptr<EventLog> events)
        : paths_(std::move(paths)), events_(std::move(events)) {}

    // Failures by operation name: "start", "stop", "pause", "restartMic", "restartSystem", "pad".
    void fail(const std::string& operation, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        failures_[operation] = std::move(error);
    }
    void setFrames(std::int64_t system, std::int64_t microphone) {
        std::lock_guard lock(mutex_);
        activity_ = AudioOutputActivity{system, microphone};
    }
    void addFrames(std::int64_t system, std::int64_t microphone) {
        std::lock_guard lock(mutex_);
        activity_.systemFramesWritten += system;
        activity_.microphoneFramesWritten += microphone;
    }
    void setReportsActivity(bool reports) {
        std::lock_guard lock(mutex_);
        reportsActivity_ = reports;
    }
    void setLevels(double system, double microphone) {
        std::lock_guard lock(mutex_);
        levels_.system = system;
        levels_.microphone = microphone;
    }
    void setDevices(std::string input, std::string output) {
        std::lock_guard lock(mutex_);
        input_ = std::move(input);
        output_ = std::move(output);
    }
    // Whether the recorder keeps the microphone on the default input itself, records the
    // default output already, and keeps the system capture on the default output itself.
    void setFollowsDevices(bool input, bool output, bool followsOutput = false) {
        std::lock_guard lock(mutex_);
        followsInput_ = input;
        recordsOutput_ = output;
        followsOutput_ = followsOutput;
    }
    void setWriteWarnings(std::vector<std::string> warnings) {
        std::lock_guard lock(mutex_);
        writeWarnings_ = std::move(warnings);
    }
    void setGapWarnings(std::vector<std::string> warnings) {
        std::lock_guard lock(mutex_);
        gapWarnings_ = std::move(warnings);
    }
    // The audio server went away; a restart of the system capture that does not fail brings
    // capture back.
    void loseAudioServer(std::string reason, double secondsWithoutAudio = 300) {
        std::lock_guard lock(mutex_);
        interruption_ = CaptureInterruption{std::move(reason), secondsWithoutAudio};
    }
    // The tracks without their audio from now on; the adapter hears of it as from a real recorder.
    void setTracksWithoutAudio(std::vector<TrackWithoutAudio> tracks) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            tracksWithoutAudio_ = std::move(tracks);
            handler = audioLossHandler_;
        }
        if (handler) handler();
    }
    // Run inside start() and stop(), before their failure is raised: a test can block there or
    // write the track files the way it needs them. By default stop writes two 5 s tones.
    std::function<void(const MeetingPaths&)> onStart;
    std::function<void(const MeetingPaths&)> onStop = [](const MeetingPaths& paths) {
        writeTone(paths.systemWavURL, 5);
        writeTone(paths.micWavURL, 5);
    };
    int count(const std::string& operation) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), operation));
    }
    std::vector<double> paddings() const {
        std::lock_guard lock(mutex_);
        return paddings_;
    }

    void start() override {
        if (onStart) onStart(paths_);
        call("start");
    }
    void stop() override {
        if (onStop) onStop(paths_);
        call("stop");
    }
    void setMicrophonePaused(bool paused) override { call(paused ? "pause" : "resume", "pause"); }
    void setMicrophoneVoiceProcessingEnabled(bool enabled) override {
        call(enabled ? "voiceOn" : "voiceOff");
    }
    void restartMicrophoneCapture() override { call("restartMic"); }
    void restartSystemAudioCapture() override {
        call("restartSystem");
        std::lock_guard lock(mutex_);
        interruption_.reset();
    }
    void padMicrophoneSilence(double toDuration) override {
        call("pad");
        std::lock_guard lock(mutex_);
        paddings_.push_back(toDuration);
    }
    bool followsDefaultInput() override {
        std::lock_guard lock(mutex_);
        return followsInput_;
    }
    bool followsDefaultOutput() override {
        std::lock_guard lock(mutex_);
        return followsOutput_;
    }
    bool recordsDefaultOutput() override {
        std::lock_guard lock(mutex_);
        return recordsOutput_;
    }
    std::string microphoneDiagnosticDescription() override {
        std::lock_guard lock(mutex_);
        return input_;
    }
    std::string systemOutputDiagnosticDescription() override {
        std::lock_guard lock(mutex_);
        return output_;
    }
    AudioLevelSnapshot audioLevels() override {
        std::lock_guard lock(mutex_);
        return levels_;
    }
    std::optional<AudioOutputActivity> outputActivity() override {
        std::lock_guard lock(mutex_);
        if (!reportsActivity_) return std::nullopt;
        return activity_;
    }
    std::vector<std::string> trackWriteWarnings() override {
        std::lock_guard lock(mutex_);
        return writeWarnings_;
    }
    std::optional<CaptureInterruption> captureInterruption() override {
        std::lock_guard lock(mutex_);
        return interruption_;
    }
    std::vector<std::string> captureGapWarnings() override {
        std::lock_guard lock(mutex_);
        return gapWarnings_;
    }
    std::vector<TrackWithoutAudio> tracksWithoutAudio() override {
        std::lock_guard lock(mutex_);
        return tracksWithoutAudio_;
    }
    void setAudioLossHandler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        audioLossHandler_ = std::move(handler);
    }

  private:
    void call(const std::string& operation, const std::string& failureKey = "") {
        std::exception_ptr failure;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(operation);
            const auto it = failures_.find(failureKey.empty() ? operation : failureKey);
            if (it != failures_.end()) failure = it->second;
        }
        events_->add("recorder:" + operation);
        if (failure) std::rethrow_exception(failure);
    }

    const MeetingPaths paths_;
    const std::shared_ptr<EventLog> events_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, std::exception_ptr> failures_;
    AudioOutputActivity activity_;
    bool reportsActivity_ = true;
    AudioLevelSnapshot levels_{.system = 0.5, .microphone = 0.5};
    bool followsInput_ = false;
    bool recordsOutput_ = false;
    bool followsOutput_ = false;
    std::string input_ = "Mic [mic.source]";
    std::string output_ = "Speakers [speakers]";
    std::vector<std::string> writeWarnings_;
    std::vector<std::string> gapWarnings_;
    std::optional<CaptureInterruption> interruption_;
    std::vector<double> paddings_;
    std::vector<TrackWithoutAudio> tracksWithoutAudio_;
    std::function<void()> audioLossHandler_;
};

class InMemorySettingsStore final : public AppSettingsStoreProtocol {
  public:
    AppSettings load(LoggingService&) override {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    void save(const AppSettings& settings) override {
        if (failSave) throw std::runtime_error("disk full");
        {
            std::lock_guard lock(mutex_);
            settings_ = settings;
        }
        notifySaved(settings);
    }
    // While set, every save throws as a full disk would.
    std::atomic<bool> failSave = false;
    void setPreEndLead(std::int64_t seconds) {
        std::lock_guard lock(mutex_);
        auto autopilot = calendarAutopilotSettings(settings_.automation);
        autopilot.preEndNotificationSec = seconds;
        setCalendarAutopilotSettings(settings_.automation, autopilot);
    }

  private:
    std::mutex mutex_;
    AppSettings settings_;
};

// The real storage service under a private root, with a folder creation that can be made to fail.
class TestStorageService final : public StorageService {
  public:
    TestStorageService(const std::filesystem::path& root, std::shared_ptr<EventLog> events)
        : StorageService(std::make_shared<InMemorySettingsStore>(), std::make_shared<InMemorySecretStore>(),
                         root),
          events_(std::move(events)) {}
    bool failCreate = false;
    bool failCleanup = false;

    MeetingPaths createMeetingFolder(std::string_view jobId,
                                     std::chrono::system_clock::time_point startedAt) override {
        events_->add("storage:create");
        if (failCreate) throw InjectedFailure("disk full");
        return StorageService::createMeetingFolder(jobId, startedAt);
    }
    void cleanupTemporaryArtifacts(const MeetingPaths& paths) override {
        events_->add("storage:cleanup");
        if (failCleanup) throw InjectedFailure("cannot delete");
        StorageService::cleanupTemporaryArtifacts(paths);
    }

  private:
    std::shared_ptr<EventLog> events_;
};

class InMemoryJobRepository final : public JobRepositoryProtocol {
  public:
    explicit InMemoryJobRepository(std::shared_ptr<EventLog> events) : events_(std::move(events)) {}
    std::vector<Job> load() override {
        std::lock_guard lock(mutex_);
        return jobs_;
    }
    void save(const std::vector<Job>& jobs) override {
        std::lock_guard lock(mutex_);
        jobs_ = jobs;
    }
    // While set, writes are lost as on a full disk.
    std::atomic<bool> failWrites = false;

    void upsert(const Job& job) override {
        events_->add("job:" + job.status);
        if (failWrites) return;
        std::lock_guard lock(mutex_);
        const auto it =
            std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == job.id; });
        if (it != jobs_.end()) {
            *it = job;
        } else {
            jobs_.push_back(job);
        }
    }
    std::optional<Job> get(std::string_view id) override {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == id; });
        if (it == jobs_.end()) return std::nullopt;
        return *it;
    }
    void remove(std::string_view id) override {
        std::lock_guard lock(mutex_);
        std::erase_if(jobs_, [&](const Job& j) { return j.id == id; });
    }

  private:
    std::shared_ptr<EventLog> events_;
    std::mutex mutex_;
    std::vector<Job> jobs_;
};

// Keeps every line in memory instead of writing app.log.
class CapturingLog final : public LoggingService {
  public:
    explicit CapturingLog(const std::filesystem::path& dir) : LoggingService(dir) {}
    void log(std::string_view message, LogLevel level, std::string_view component) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(toString(level)) + " [" + std::string(component) + "] " +
                         std::string(message));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Lines that contain `text`.
    std::vector<std::string> containing(const std::string& text) const {
        std::vector<std::string> result;
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) result.push_back(line);
        }
        return result;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A sleeper that blocks each wait until the test releases it, then moves the clock on by the
// requested time. Waits are told apart by their length (the watchdog's 60 s poll, the pre-end
// delay), so a test can run one poll at a time and then know that the poll is over.
class GatedSleeper final : public Sleeper {
  public:
    explicit GatedSleeper(ManualClock& clock) : clock_(clock) {}

    bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) override {
        std::unique_lock lock(mutex_);
        ++entered_[duration];
        ++waiting_[duration];
        changed_.notify_all();
        const bool released = changed_.wait(lock, stop, [&] { return permits_[duration] > 0; });
        --waiting_[duration];
        if (!released) return false;
        --permits_[duration];
        clock_.advance(duration);
        return true;
    }

    // Waits until some thread is waiting for `duration`.
    bool awaitWaiter(std::chrono::nanoseconds duration,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return waiting_[duration] > 0; });
    }
    // Lets one wait of `duration` end, and returns once that thread waits again (true) or the
    // timeout passed (false: the waiting task has ended).
    bool step(std::chrono::nanoseconds duration,
              std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return waiting_[duration] > 0; })) return false;
        const int before = entered_[duration];
        ++permits_[duration];
        changed_.notify_all();
        return changed_.wait_for(lock, timeout, [&] { return entered_[duration] > before; });
    }
    // Lets one wait of `duration` end without waiting for anything afterwards.
    void release(std::chrono::nanoseconds duration) {
        std::lock_guard lock(mutex_);
        ++permits_[duration];
        changed_.notify_all();
    }
    std::vector<std::chrono::nanoseconds> requests() const {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::nanoseconds> result;
        for (const auto& [duration, count] : entered_) {
            for (int i = 0; i < count; ++i) result.push_back(duration);
        }
        return result;
    }

  private:
    ManualClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::chrono::nanoseconds, int> entered_;
    std::map<std::chrono::nanoseconds, int> waiting_;
    std::map<std::chrono::nanoseconds, int> permits_;
};

// Waits for `condition`, with room for a loaded machine.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// The real notification service on the default settings (every category on), the permission granted and a
// delivery that records "notify:" + the body instead of reaching the desktop.
inline std::shared_ptr<NotificationService> makeRecordingNotifications(std::shared_ptr<EventLog> events,
                                                                       std::shared_ptr<LoggingService> log) {
    NotificationService::Hooks hooks;
    hooks.checkPermissionStatus = [] { return PermissionService::PermissionStatus::granted; };
    hooks.requestPermissionStatus = [] { return PermissionService::PermissionStatus::granted; };
    hooks.deliver = [events](const std::string&, const std::string& body) { events->add("notify:" + body); };
    return std::make_shared<NotificationService>(std::make_shared<InMemorySettingsStore>(),
                                                 std::make_shared<InAppNotificationStore>(), nullptr,
                                                 std::move(log), hooks);
}

}  // namespace corvane::test
