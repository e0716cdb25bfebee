#include "dashboard/DashboardViewModel.hpp"

#include <QPromise>
#include <algorithm>
#include <mutex>
#include <utility>

#include "automation/AutomationSourceRegistry.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/common/Error.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "core/updates/AppUpdateService.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/RecentMeetingsLoader.hpp"
#include "dashboard/RecordingStartOffer.hpp"
#include "dashboard/WorkerLog.hpp"
#include "summary/SummarizationService.hpp"
#include "summary/SummaryProviderDiagnosticsService.hpp"
#include "summary/SummaryProviderRegistry.hpp"

namespace corvane {

namespace {

// Both summary services log under "Summary".
auto summaryLogger(std::shared_ptr<LoggingService> logger) {
    return [logger](std::string_view message, LoggingService::LogLevel level) {
        logger->log(message, level, "Summary");
    };
}

// The defaults of what the caller left out.
DashboardDependencies completed(DashboardDependencies dependencies) {
    if (!dependencies.microphonePausedProvider) dependencies.microphonePausedProvider = [] { return false; };
    if (!dependencies.audioLevelsProvider)
        dependencies.audioLevelsProvider = [] { return AudioLevelSnapshot{}; };
    if (!dependencies.loadRecentMeetings && dependencies.storageService && dependencies.jobRepository) {
        // One loader per dashboard: it remembers the library between refreshes.
        struct Shared {
            std::mutex mutex;
            std::shared_ptr<RecentMeetingsLoader> loader;
        };
        dependencies.loadRecentMeetings = [storage = dependencies.storageService,
                                           jobs = dependencies.jobRepository,
                                           shared = std::make_shared<Shared>()] {
            // The shared list, not a copy of it: it is read, never changed.
            const auto list = jobs->snapshot();
            const std::filesystem::path folder = storage->meetingsDirectoryURL();
            std::shared_ptr<RecentMeetingsLoader> loader;
            {
                const std::lock_guard lock(shared->mutex);
                if (!shared->loader || shared->loader->meetingsDirectory() != folder)
                    shared->loader = std::make_shared<RecentMeetingsLoader>(folder);
                loader = shared->loader;
            }
            return loader->sharedRefresh(*list);
        };
    }
    if (!dependencies.loadRecentMeetings) dependencies.loadRecentMeetings = [] { return sharedRows(); };
    if (!dependencies.summaryProviderRegistry) {
        dependencies.summaryProviderRegistry = &SummaryProviderRegistry::defaultRegistry();
    }
    if (!dependencies.automationSourceRegistry) {
        dependencies.automationSourceRegistry = &AutomationSourceRegistry::defaultRegistry();
    }
    if (!dependencies.calendarService)
        dependencies.calendarService = std::make_shared<CalDAVCalendarService>();
    if (!dependencies.transcriptionModelService) {
        dependencies.transcriptionModelService = std::make_shared<FluidAudioSTTModelService>();
    }
    if (!dependencies.appUpdateService) dependencies.appUpdateService = std::make_shared<AppUpdateService>();
    if (!dependencies.clock) dependencies.clock = std::make_shared<SystemClock>();
    if (!dependencies.monotonicNow)
        dependencies.monotonicNow = [] { return std::chrono::steady_clock::now(); };
    if (!dependencies.summarizationService) {
        dependencies.summarizationService = std::make_shared<SummarizationService>(
            SummaryProviderRegistry::defaultRegistry(), dependencies.keychainStore, nullptr, nullptr,
            summaryLogger(dependencies.loggingService));
    }
    return dependencies;
}

}  // namespace

// What the quick loads of a refresh bring; one worker reads them all, as each takes microseconds
// and every hand-over between threads costs more than that.
struct DashboardViewModel::QuickLoads {
    std::optional<CurrentActivity> activity;
    LogPanelTexts logs;
    AppStateReading appState;
    bool microphonePaused = false;
};

// What the five loads of one refresh bring, gathered until the last one is in.
struct DashboardViewModel::RefreshResults {
    QuickLoads quick;
    RecentMeetingRows meetings;
    AutopilotSchedule schedule;
    SettingsSection::SettingsRead settings;
    std::vector<PermissionRow> permissions;

    std::uint64_t sequence = 0;
    std::uint64_t startRequestsRead = 0;
    int pending = 5;
    bool dropped = false;
    QPromise<void> applied;
};

DashboardViewModel::DashboardViewModel(DashboardDependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::make_shared<const DashboardDependencies>(completed(std::move(dependencies)))),
      summaryProviderDiagnosticsService_(std::make_shared<SummaryProviderDiagnosticsService>(
          SummaryProviderRegistry::defaultRegistry(), nullptr, summaryLogger(dependencies_->loggingService),
          dependencies_->keychainStore)),
      activity_(dependencies_, generation_),
      summaryActions_(
          dependencies_, generation_, [this] { return settings_.currentSummarySettings(); },
          [this] { return refresh(); }),
      meetings_(dependencies_, generation_, summaryActions_, [this] { return refresh(); }),
      schedule_(dependencies_, generation_),
      logs_(dependencies_, generation_),
      permissions_(dependencies_, generation_, activity_),
      updates_(dependencies_, generation_,
               [this] {
                   return settings_.needsLoad()
                              ? std::nullopt
                              : std::optional<std::string>(settings_.settingsCopy().languageSelection);
               }),
      transcriptionModels_(dependencies_, generation_),
      settings_(dependencies_, summaryProviderDiagnosticsService_,
                {.saved = [this] { schedule_.reloadOnNextRefresh(); }, .refresh = [this] { refresh(); }}) {
    // The transcription page shows the speech models through the settings section.
    connect(&transcriptionModels_, &DashboardTranscriptionModelsSection::changed, &settings_, [this] {
        settings_.showTranscriptionModels({transcriptionModels_.transcriptionModelStatus(),
                                           transcriptionModels_.isDownloadingTranscriptionModels(),
                                           transcriptionModels_.transcriptionModelMessage()});
    });
    connect(&settings_, &SettingsPageModel::refreshTranscriptionModelStatusRequested, &transcriptionModels_,
            &DashboardTranscriptionModelsSection::refreshTranscriptionModelStatus);
    connect(&settings_, &SettingsPageModel::downloadTranscriptionModelsRequested, &transcriptionModels_,
            &DashboardTranscriptionModelsSection::downloadTranscriptionModels);
    refreshTimer_.setSingleShot(true);
    audioLevelTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &DashboardViewModel::runRefreshLoopStep);
    connect(&audioLevelTimer_, &QTimer::timeout, this, &DashboardViewModel::readAudioLevels);
    // The models folder is looked at off the GUI thread; the card shows it as soon as it is known.
    refreshTranscriptionModelStatus();
}

DashboardViewModel::~DashboardViewModel() = default;

bool DashboardViewModel::needsPermissionSetup() const {
    const AppState state = effectiveAppState();
    const auto& activity = activity_.currentActivity();
    const bool runtimeError = state == AppState::error && activity && activity->isRuntime();
    // Idle too: a microphone that went after the start-up's look is missed as soon as it shows.
    return (state == AppState::needsPermissions || state == AppState::idle || runtimeError) &&
           !permissions_.missingRequiredPermissions().empty();
}

bool DashboardViewModel::lacksPermissionsToRecord() const {
    return effectiveAppState() != AppState::recording && !permissions_.missingRequiredPermissions().empty();
}

bool DashboardViewModel::canStartRecording() const {
    // Both looks must have found the devices: the window's own, and the services' whose decision
    // ends a start refused for want of one.
    return offersRecordingStart(
        effectiveAppState(),
        !permissions_.missingRequiredPermissions().empty() || activity_.requiredDeviceMissing(),
        activity_.isStartingRecording());
}

void DashboardViewModel::startRefreshing() {
    if (refreshing_) return;
    refreshing_ = true;
    updates_.checkForUpdatesOnce();
    transcriptionModels_.refreshTranscriptionModelStatus();
    runRefreshLoopStep();
    readAudioLevels();
}

void DashboardViewModel::stopRefreshing() {
    refreshing_ = false;
    refreshAgainAtOnce_ = false;
    ++generation_;
    settings_.dropRunningWork();
    refreshTimer_.stop();
    audioLevelTimer_.stop();
    // What the dropped work would have ended: its busy flags.
    updates_.stop();
    transcriptionModels_.stop();
    permissions_.stop();
    audioLevelStore_.reset();
}

void DashboardViewModel::runRefreshLoopStep() {
    const std::uint64_t generation = generation_;
    // The pause counts from the end of the refresh, so refreshes of the loop never overlap.
    refresh().then(dashboard::settlingPoint(), [this, alive = QPointer(this), generation] {
        if (!alive) return;
        if (!isCurrent(generation) || !refreshing_) return;
        refreshTimer_.start(std::exchange(refreshAgainAtOnce_, false) ? std::chrono::milliseconds(0)
                                                                      : dependencies_->refreshInterval);
    });
}

void DashboardViewModel::followAppStateChange() {
    if (!refreshing_) return;
    // Between two turns of the loop the timer waits: the turn comes now. Otherwise a turn is
    // under way, and the next one follows it at once; the loop's refreshes never overlap.
    if (refreshTimer_.isActive()) {
        refreshTimer_.stop();
        runRefreshLoopStep();
    } else {
        refreshAgainAtOnce_ = true;
    }
}

void DashboardViewModel::readAudioLevels() {
    if (!refreshing_) return;
    const std::uint64_t generation = generation_;
    dashboard::runLoad(AudioLevelSnapshot{}, dependencies_->audioLevelsProvider)
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), generation](const AudioLevelSnapshot& levels) {
                  if (!alive) return;
                  if (!isCurrent(generation)) return;
                  audioLevelStore_.update(levels);
                  audioLevelTimer_.start(dependencies_->audioLevelInterval);
              });
}

void DashboardViewModel::log(const std::string& message, LoggingService::LogLevel level,
                             std::string_view component) const {
    dashboard::logOnWorker(dependencies_->loggingService, message, level, component);
}

QFuture<void> DashboardViewModel::refresh() {
    auto results = std::make_shared<RefreshResults>();
    results->sequence = ++refreshesStarted_;
    results->startRequestsRead = activity_.startRequests();
    results->applied.start();
    QFuture<void> applied = results->applied.future();
    const std::uint64_t generation = generation_;
    // Each load lands here on the GUI thread; the last one applies them all.
    const auto land = [this, results, generation]<typename T>(T RefreshResults::*member) {
        return [this, alive = QPointer(this), results, generation, member](T value) {
            if (!alive || results->dropped) return;
            if (!isCurrent(generation)) {
                results->dropped = true;
                results->applied.future().cancel();
                results->applied.finish();
                return;
            }
            (*results).*member = std::move(value);
            if (--results->pending > 0) return;
            applyRefresh(*results);
            results->applied.finish();
        };
    };
    const auto dependencies = dependencies_;
    const auto logs = logs_.reader();

    // Each part falls back on its own, as a load of its own would.
    dashboard::run(dashboard::workers(), [dependencies, logs] {
        QuickLoads quick;
        const auto attempt = [](auto& slot, auto load) {
            try {
                slot = load();
            } catch (...) {
            }
        };
        // One reading of the state serves the activity and the state shown, so the two agree.
        std::optional<AppStateReading> state;
        attempt(quick.activity, [&] {
            const auto jobs = dependencies->jobRepository->snapshot();
            state = dependencies->appStateProvider();
            return DashboardActivitySection::currentActivity(*jobs, *state, dependencies->clock->now());
        });
        attempt(quick.logs, [&] { return logs->read(); });
        attempt(quick.appState, [&] { return state ? *state : dependencies->appStateProvider(); });
        attempt(quick.microphonePaused, [&] { return dependencies->microphonePausedProvider(); });
        return quick;
    }).then(dashboard::settlingPoint(), land(&RefreshResults::quick));
    dashboard::runLoad(sharedRows(), [dependencies] {
        return dependencies->loadRecentMeetings();
    }).then(dashboard::settlingPoint(), land(&RefreshResults::meetings));
    schedule_.loadTodayAutopilotEventsIfNeeded().then(dashboard::settlingPoint(),
                                                      land(&RefreshResults::schedule));
    settings_.readForRefresh().then(dashboard::settlingPoint(), land(&RefreshResults::settings));
    dashboard::runLoad(std::vector<PermissionRow>{}, [dependencies] {
        return DashboardPermissionsSection::loadPermissions(*dependencies->permissionService);
    }).then(dashboard::settlingPoint(), land(&RefreshResults::permissions));
    return applied;
}

void DashboardViewModel::applyRefresh(RefreshResults& results) {
    activity_.assign(std::move(results.quick.activity), std::move(results.quick.appState),
                     results.quick.microphonePaused, dependencies_->clock->now(), results.startRequestsRead);
    // A refresh that began before the one shown read the folders earlier: after a rename it
    // would put the old title back.
    const bool meetingsAreNewer = results.sequence > meetingsShownFrom_;
    if (meetingsAreNewer) meetingsShownFrom_ = results.sequence;
    const bool meetingsDiffer = meetingsAreNewer && meetings_.assign(std::move(results.meetings));
    schedule_.assign(std::move(results.schedule));
    const bool settingsApplied = settings_.applyLoad(std::move(results.settings));
    logs_.assign(std::move(results.quick.logs));
    permissions_.assign(std::move(results.permissions));

    emit activity_.changed();
    if (meetingsDiffer) emit meetings_.changed();
    // A meeting that processing has just freed (and perhaps moved) takes the title typed for it.
    if (meetingsAreNewer) meetings_.giveWaitingTitles();
    emit schedule_.changed();
    if (settingsApplied) emit settings_.changed();
    emit logs_.changed();
    emit permissions_.changed();
}

}  // namespace corvane
