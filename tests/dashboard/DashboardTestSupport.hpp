#pragma once
// Fakes and a rig for the dashboard view model's tests: every outside service it reaches can
// be held at a gate, so a test decides when each load comes back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/updates/AppUpdateService.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/SettingsFields.hpp"
#include "dashboard/SettingsImportReader.hpp"
#include "dashboard/SettingsWriter.hpp"
#include "dashboard/SummaryProviderList.hpp"
#include "support/FakeHTTPTransport.hpp"
#include "support/FakeTime.hpp"
#include "support/QtCoreApplication.hpp"
#include "support/TempDir.hpp"

namespace corvane::test {

// Holds the callers that pass it until it opens, and counts them.
class Gate {
  public:
    explicit Gate(bool open = true) : open_(open) {}
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    int arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    int arrivals_ = 0;
};

class FakeJobRepository final : public JobRepositoryProtocol {
  public:
    std::vector<Job> load() override {
        gate.pass();
        std::lock_guard lock(mutex_);
        return jobs_;
    }
    void save(const std::vector<Job>& jobs) override {
        std::lock_guard lock(mutex_);
        jobs_ = jobs;
    }
    void upsert(const Job& job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
    }
    std::optional<Job> get(std::string_view) override { return std::nullopt; }
    void remove(std::string_view id) override {
        std::lock_guard lock(mutex_);
        std::erase_if(jobs_, [&](const Job& job) { return job.id == id; });
    }
    Gate gate;

  private:
    std::mutex mutex_;
    std::vector<Job> jobs_;
};

class FakeSettingsStore final : public AppSettingsStoreProtocol {
  public:
    AppSettings load(LoggingService&) override {
        gate.pass();
        ++loads;
        if (failReads) return AppSettings::defaultSettings();
        std::lock_guard lock(mutex_);
        return settings_;
    }
    // What a writer other than the dashboard (the local API) does to the file.
    void change(const std::function<void(AppSettings&)>& edit) {
        std::lock_guard lock(mutex_);
        edit(settings_);
    }
    // As the real store: a file that cannot be read gives the defaults to a plain load and
    // throws to a load for a change.
    AppSettings loadForChange(LoggingService& logger) override {
        if (failReads) {
            gate.pass();
            throw SettingsReadError("Permission denied");
        }
        return load(logger);
    }
    void save(const AppSettings& settings) override {
        // As a full disk or a read-only folder would; the tests run as root, for whom a
        // read-only mode refuses nothing.
        saveGate.pass();
        if (failSaves) throw std::runtime_error("The settings folder is read-only.");
        {
            std::lock_guard lock(mutex_);
            settings_ = settings;
        }
        notifySaved(settings);
    }
    Gate gate;
    Gate saveGate;
    std::atomic<int> loads = 0;
    std::atomic<bool> failSaves = false;
    std::atomic<bool> failReads = false;

  private:
    std::mutex mutex_;
    AppSettings settings_ = AppSettings::defaultSettings();
};

class FakePermissionService final : public PermissionService {
  public:
    FakePermissionService() : PermissionService(nullptr) {}
    PermissionStatus check(PermissionKind kind) override {
        gate.pass();
        std::lock_guard lock(mutex_);
        return statuses_[kind];
    }
    PermissionStatus request(PermissionKind kind) override {
        std::lock_guard lock(mutex_);
        ++requests_[kind];
        if (auto answer = requestAnswers_.find(kind); answer != requestAnswers_.end())
            statuses_[kind] = answer->second;
        return statuses_[kind];
    }
    void set(PermissionKind kind, PermissionStatus status) {
        std::lock_guard lock(mutex_);
        statuses_[kind] = status;
    }
    // What a request answers (and leaves as the status).
    void answerRequest(PermissionKind kind, PermissionStatus status) {
        std::lock_guard lock(mutex_);
        requestAnswers_[kind] = status;
    }
    int requests(PermissionKind kind) {
        std::lock_guard lock(mutex_);
        return requests_[kind];
    }
    Gate gate;

  private:
    std::mutex mutex_;
    std::map<PermissionKind, PermissionStatus> statuses_{
        {PermissionKind::microphone, PermissionStatus::granted},
        {PermissionKind::screenRecording, PermissionStatus::granted},
        {PermissionKind::notifications, PermissionStatus::granted}};
    std::map<PermissionKind, PermissionStatus> requestAnswers_;
    std::map<PermissionKind, int> requests_;
};

// Fakes behind every dependency, in a private folder; the update server answers from a script.
struct DashboardRig {
    TempDir folder{"corvane-dashboard"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeJobRepository> jobs = std::make_shared<FakeJobRepository>();
    std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>();
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakePermissionService> permissions = std::make_shared<FakePermissionService>();
    std::shared_ptr<LoggingService> logger = std::make_shared<LoggingService>(folder.path() / "logs");
    std::shared_ptr<FakeHTTPTransport> updateServer = std::make_shared<FakeHTTPTransport>();
    std::atomic<AppState> appState = AppState::idle;
    std::atomic<bool> microphonePaused = false;
    std::atomic<bool> microphoneWithoutAudio = false;
    std::atomic<bool> systemAudioWithoutAudio = false;
    Gate appStateGate;
    Gate meetingsGate;
    std::atomic<int> meetingLoads = 0;
    std::mutex meetingsMutex;
    std::vector<RecentMeeting> meetings;
    std::vector<std::string> opened;  // addresses and settings pages asked to open
    // The monotonic clock of the calendar schedule, moved by hand.
    std::atomic<std::int64_t> monotonicMilliseconds = 0;
    void advanceMonotonic(std::chrono::milliseconds by) { monotonicMilliseconds += by.count(); }

    // A refresh a test started may still run on the dashboard's workers, and its providers
    // reach into this rig: none may outlive it, nor stay held at a gate a test left closed.
    ~DashboardRig() {
        openGates();
        dashboard::workers()->waitForDone();
    }
    void openGates() {
        for (Gate* gate : {&appStateGate, &meetingsGate, &jobs->gate, &settings->gate, &settings->saveGate,
                           &permissions->gate})
            gate->open();
    }
    DashboardRig() = default;
    DashboardRig(const DashboardRig&) = delete;
    DashboardRig& operator=(const DashboardRig&) = delete;

    DashboardDependencies dependencies() {
        DashboardDependencies d;
        d.appStateProvider = [this] {
            appStateGate.pass();
            AppStateReading reading(appState.load());
            reading.microphoneWithoutAudio = microphoneWithoutAudio.load();
            reading.systemAudioWithoutAudio = systemAudioWithoutAudio.load();
            return reading;
        };
        d.microphonePausedProvider = [this] { return microphonePaused.load(); };
        d.jobRepository = jobs;
        d.appSettingsStore = settings;
        d.keychainStore = keychain;
        d.permissionService = permissions;
        d.loggingService = logger;
        d.appUpdateService = std::make_shared<AppUpdateService>(
            AppUpdateEndpoints{"https://updates.test/en.json", "https://updates.test/ru.json"}, updateServer,
            "1.0.0");
        d.loadRecentMeetings = [this] {
            meetingsGate.pass();
            ++meetingLoads;
            std::lock_guard lock(meetingsMutex);
            return sharedRows(meetings);
        };
        d.openURL = [this](const std::string& address) { opened.push_back(address); };
        d.openSystemSettings = [this](std::string_view id) {
            opened.push_back("settings:" + std::string(id));
        };
        d.clock = clock;
        d.monotonicNow = [this] {
            return std::chrono::steady_clock::time_point(
                std::chrono::milliseconds(monotonicMilliseconds.load()));
        };
        d.refreshInterval = std::chrono::milliseconds(30);
        d.audioLevelInterval = std::chrono::milliseconds(10);
        return d;
    }
    void setMeetings(std::vector<RecentMeeting> list) {
        std::lock_guard lock(meetingsMutex);
        meetings = std::move(list);
    }
};

// Runs the event loop until `done` holds or the time runs out.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}

// Lets the event loop run for a while, so that anything still under way can land.
inline void settle(int ms = 100) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// `base` with every editable setting changed (secrets typed as "sk-typed-secret",
// "typed-api-secret" and "typed-password-secret"); `base` holds at least one provider entry.
inline SettingsWorkingCopy everySettingChanged(SettingsWorkingCopy c) {
    c.summaryEnabled = !c.summaryEnabled;
    c.summarySpeakerContext = "Ann leads";
    c.summaryProviderEntries.front().enabled = !c.summaryProviderEntries.front().enabled;
    c.summaryProviderAPIKeys[c.summaryProviderEntries.front().id] = "sk-typed-secret";
    c.localApiKey = "typed-api-secret";
    c.localHTTPAPIEnabled = !c.localHTTPAPIEnabled;
    c.localHTTPAPIPort = 50001;
    auto observer = windowObserverSettings(c.automationSourceSettings.automation);
    observer.pollIntervalSec += 1;
    setWindowObserverSettings(c.automationSourceSettings.automation, observer);
    c.calDAVEnabled = !c.calDAVEnabled;
    c.calDAVCalendarID = "home";
    c.caldavURL = "https://other.test/";
    c.caldavUsername = "bob";
    c.caldavPassword = "typed-password-secret";
    c.calendarAutopilotEnabled = !c.calendarAutopilotEnabled;
    c.calendarAutopilotFilter = "all";
    c.calendarAutopilotStartLeadSec += 1;
    c.calendarAutopilotStopGraceSec += 1;
    c.calendarAutopilotPreEndNotificationSec += 1;
    c.calendarAutopilotMuteMicrophone = !c.calendarAutopilotMuteMicrophone;
    c.calendarAutopilotParticipantCountMode = "fixed";
    c.calendarAutopilotParticipantCount += 1;
    c.calendarAutopilotPollIntervalSec += 1;
    c.languageSelection = "ru";
    c.launchAtLogin = !c.launchAtLogin;
    c.hideDockIcon = !c.hideDockIcon;
    c.showNotifications = !c.showNotifications;
    c.disableSummaryFooter = !c.disableSummaryFooter;
    c.fluidAudioSTTThreshold = 0.5;
    c.fluidAudioSTTSpeakersMode = "fixed";
    c.fluidAudioSTTSpeakersCount += 1;
    c.microphoneVoiceProcessingEnabled = !c.microphoneVoiceProcessingEnabled;
    return c;
}

// The settings section's status line and calendar check line, as the tests read them.
inline std::optional<std::string> statusText(const DashboardViewModel& model) {
    return model.settings().statusLine().text;
}
inline bool statusIsError(const DashboardViewModel& model) {
    return model.settings().statusLine().isError;
}
inline std::optional<std::string> calendarStatusText(const DashboardViewModel& model) {
    return model.settings().calendarCheck().status.text;
}
inline bool calendarStatusIsError(const DashboardViewModel& model) {
    return model.settings().calendarCheck().status.isError;
}
// A provider check's answer for the entry id.
inline std::optional<SummaryProviderDiagnosticResult> providerResult(const DashboardViewModel& model,
                                                                     const std::string& id) {
    const auto& results = model.settings().summaryProviderList().results;
    const auto found = results.find(id);
    return found == results.end() ? std::nullopt : std::optional(found->second);
}

// The view model over a rig, let go as the app lets a closed window's go: refreshing stopped, and
// only once no result of its work is still on its way to it. A continuation whose context is gone
// trips Qt's assert in a Debug build, and would land in whatever test runs next.
class RigViewModel final : public DashboardViewModel {
  public:
    explicit RigViewModel(DashboardRig& rig) : RigViewModel(rig, rig.dependencies()) {}
    RigViewModel(DashboardRig& rig, DashboardDependencies dependencies)
        : DashboardViewModel(std::move(dependencies)), rig_(rig) {}
    ~RigViewModel() override {
        stopRefreshing();
        // A load a test left held at a gate is let through, so that it can land.
        rig_.openGates();
        auto settled = std::make_shared<bool>(false);
        dashboard::whenSettled([settled] { *settled = true; });
        if (!waitUntil([&] { return *settled; }, 60'000))
            ADD_FAILURE() << "the dashboard's work did not settle";
    }
    RigViewModel(const RigViewModel&) = delete;
    RigViewModel& operator=(const RigViewModel&) = delete;

  private:
    DashboardRig& rig_;
};

}  // namespace corvane::test
