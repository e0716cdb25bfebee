#include "dashboard/DashboardViewModel.hpp"

#include <algorithm>

#include "automation/AutomationSourceRegistry.hpp"
#include "calendar/CalDAVCalendarService.hpp"
#include "core/updates/AppUpdateService.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/RecentMeetingsLoader.hpp"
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
        dependencies.loadRecentMeetings = [storage = dependencies.storageService,
                                           jobs = dependencies.jobRepository] {
            return RecentMeetingsLoader::load(*storage, *jobs);
        };
    }
    if (!dependencies.loadRecentMeetings)
        dependencies.loadRecentMeetings = [] { return std::vector<RecentMeeting>{}; };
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

DashboardViewModel::DashboardViewModel(DashboardDependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::make_shared<const DashboardDependencies>(completed(std::move(dependencies)))),
      summaryProviderDiagnosticsService_(std::make_shared<SummaryProviderDiagnosticsService>(
          SummaryProviderRegistry::defaultRegistry(), nullptr, summaryLogger(dependencies_->loggingService),
          dependencies_->keychainStore)),
      logPanelReader_(std::make_shared<LogPanelReader>(dependencies_->loggingService->logsDirectoryURL())),
      settings_(dependencies_, summaryProviderDiagnosticsService_,
                {.saved =
                     [this] {
                         lastCalendarScheduleRefreshAt_.reset();
                         clearCalendarScheduleBackoff();
                     },
                 .refresh = [this] { refresh(); }}) {
    transcriptionModelStatus_.modelsDirectoryURL = FluidAudioSTTModelService::modelsDirectoryURL();
    // The transcription page shows the speech models through the settings section.
    connect(this, &DashboardViewModel::modelChanged, &settings_, [this] {
        std::optional<StatusLine> message;
        if (transcriptionModelMessage_)
            message = StatusLine{*transcriptionModelMessage_, transcriptionModelMessageIsError_};
        settings_.showTranscriptionModels(
            {transcriptionModelStatus_, isDownloadingTranscriptionModels_, std::move(message)});
    });
    connect(&settings_, &SettingsPageModel::refreshTranscriptionModelStatusRequested, this,
            &DashboardViewModel::refreshTranscriptionModelStatus);
    connect(&settings_, &SettingsPageModel::downloadTranscriptionModelsRequested, this,
            &DashboardViewModel::downloadTranscriptionModels);
    refreshTimer_.setSingleShot(true);
    audioLevelTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &DashboardViewModel::runRefreshLoopStep);
    connect(&audioLevelTimer_, &QTimer::timeout, this, &DashboardViewModel::readAudioLevels);
    // The models folder is looked at off the GUI thread; the card shows it as soon as it is known.
    refreshTranscriptionModelStatus();
}

DashboardViewModel::~DashboardViewModel() = default;

AppState DashboardViewModel::effectiveAppState() const {
    if (currentActivity_ && currentActivity_->isRecording()) return AppState::recording;
    return appState_;
}

std::vector<PermissionRow> DashboardViewModel::missingRequiredPermissions() const {
    std::vector<PermissionRow> missing;
    for (const auto& row : permissions_) {
        if ((row.id == "microphone" || row.id == "screenRecording") &&
            row.rawStatus != PermissionService::PermissionStatus::granted) {
            missing.push_back(row);
        }
    }
    return missing;
}

bool DashboardViewModel::needsPermissionSetup() const {
    const AppState state = effectiveAppState();
    const bool runtimeError = state == AppState::error && currentActivity_ && currentActivity_->isRuntime();
    return (state == AppState::needsPermissions || runtimeError) && !missingRequiredPermissions().empty();
}

bool DashboardViewModel::canStartRecording() const {
    return !needsPermissionSetup() && effectiveAppState() != AppState::recording;
}

void DashboardViewModel::startRefreshing() {
    if (refreshing_) return;
    refreshing_ = true;
    if (!didAutoCheckForUpdates_) {
        didAutoCheckForUpdates_ = true;
        checkForUpdates(false);
    }
    refreshTranscriptionModelStatus();
    runRefreshLoopStep();
    readAudioLevels();
}

void DashboardViewModel::stopRefreshing() {
    refreshing_ = false;
    ++generation_;
    settings_.dropRunningWork();
    refreshTimer_.stop();
    audioLevelTimer_.stop();
    // What the dropped work would have ended: its busy flags.
    if (isCheckingForUpdates_) {
        isCheckingForUpdates_ = false;
        emit updateChanged();
    }
    if (isDownloadingTranscriptionModels_) {
        isDownloadingTranscriptionModels_ = false;
        emit modelChanged();
    }
    if (isRecheckingPermissions_) {
        isRecheckingPermissions_ = false;
        emit permissionsChanged();
    }
    audioLevelStore_.reset();
}

void DashboardViewModel::runRefreshLoopStep() {
    const std::uint64_t generation = generation_;
    // The pause counts from the end of the refresh, so refreshes of the loop never overlap.
    refresh().then(this, [this, generation] {
        if (isCurrent(generation) && refreshing_) refreshTimer_.start(dependencies_->refreshInterval);
    });
}

void DashboardViewModel::readAudioLevels() {
    if (!refreshing_) return;
    const std::uint64_t generation = generation_;
    dashboard::runLoad(AudioLevelSnapshot{}, dependencies_->audioLevelsProvider)
        .then(this, [this, generation](const AudioLevelSnapshot& levels) {
            if (!isCurrent(generation)) return;
            audioLevelStore_.update(levels);
            audioLevelTimer_.start(dependencies_->audioLevelInterval);
        });
}

void DashboardViewModel::startRecording() {
    if (dependencies_->startRecordingAction) dependencies_->startRecordingAction();
}

void DashboardViewModel::stopRecording() {
    if (effectiveAppState() != AppState::recording || isStoppingRecording_) return;
    isStoppingRecording_ = true;
    emit activityChanged();
    if (dependencies_->stopRecordingAction) dependencies_->stopRecordingAction();
}

void DashboardViewModel::forceStopRecording() {
    isStoppingRecording_ = true;
    emit activityChanged();
    if (dependencies_->forceStopRecordingAction) dependencies_->forceStopRecordingAction();
}

void DashboardViewModel::toggleMicrophonePause() {
    if (dependencies_->toggleMicrophonePauseAction) dependencies_->toggleMicrophonePauseAction();
}

void DashboardViewModel::log(const std::string& message, LoggingService::LogLevel level,
                             std::string_view component) const {
    // The log writes a file: never on the GUI thread.
    dashboard::runLoad(
        0, [logger = dependencies_->loggingService, message, level, component = std::string(component)] {
            logger->log(message, level, component);
            return 0;
        });
}

}  // namespace corvane
