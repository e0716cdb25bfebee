#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPromise>
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/Error.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {

namespace {

constexpr std::string_view kSignatureSeparator = "\x1f";

std::string_view caseName(AppState state) {
    switch (state) {
        case AppState::idle:
            return "idle";
        case AppState::needsPermissions:
            return "needsPermissions";
        case AppState::recording:
            return "recording";
        case AppState::processing:
            return "processing";
        case AppState::error:
            return "error";
    }
    return "idle";
}

std::string joinedSignature(const std::vector<std::string>& parts) {
    std::string signature;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) signature += kSignatureSeparator;
        signature += parts[i];
    }
    return signature;
}

std::string shortestDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// What the eight loads of one refresh bring, gathered until the last one is in.
struct DashboardViewModel::RefreshResults {
    std::optional<CurrentActivity> activity;
    std::vector<RecentMeeting> meetings;
    AutopilotSchedule schedule;
    dashboard::Attempt<SettingsWorkingCopy> settings;
    LogPanelTexts logs;
    std::vector<PermissionRow> permissions;
    AppState appState = AppState::idle;
    bool microphonePaused = false;

    int pending = 8;
    bool dropped = false;
    QPromise<void> applied;
};

std::optional<CurrentActivity> DashboardViewModel::currentActivity(
    const std::vector<Job>& jobs, AppState appState, std::chrono::system_clock::time_point now) {
    std::vector<const Job*> unfinished;
    for (const auto& job : jobs) {
        if (!job.isTerminal()) unfinished.push_back(&job);
    }
    std::stable_sort(unfinished.begin(), unfinished.end(), [](const Job* a, const Job* b) {
        const bool aRecording = a->status == JobStatus::recording;
        const bool bRecording = b->status == JobStatus::recording;
        if (aRecording != bRecording) return aRecording;
        return a->updatedAt > b->updatedAt;
    });
    if (!unfinished.empty()) {
        const Job& job = *unfinished.front();
        const auto end = job.completedAt.value_or(now);
        const double seconds = std::chrono::duration<double>(end - job.updatedAt).count();
        return CurrentActivity{job.id, job.status, job.stage, job.updatedAt, std::max(0.0, seconds)};
    }
    if (appState == AppState::idle || appState == AppState::needsPermissions) return std::nullopt;
    std::string stage(caseName(appState));
    std::string status = stage;
    status.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(status.front())));
    return CurrentActivity{std::string(CurrentActivity::runtimeJobID), status, stage, now, 0};
}

std::vector<SummaryProviderConfiguration> DashboardViewModel::normalizedLoadedSummaryProviderConfigurations(
    const AppSettings& settings, const SummaryProviderRegistry& registry) {
    auto entries = settings.summary.providers;
    if (entries.empty()) {
        try {
            entries.push_back(registry.defaultConfiguration(SummaryProvider::openAICompatible));
        } catch (...) {
            // A new id, the OpenAI-compatible kind, enabled, an empty payload.
            entries.push_back(SummaryProviderConfiguration{});
        }
    }
    for (auto& entry : entries) entry = registry.normalize(entry);
    return entries;
}

SettingsWorkingCopy DashboardViewModel::loadSettings(const DashboardDependencies& dependencies) {
    return workingCopy(dependencies.appSettingsStore->loadForChange(*dependencies.loggingService),
                       dependencies);
}

SettingsWorkingCopy DashboardViewModel::workingCopy(const AppSettings& settings,
                                                    const DashboardDependencies& dependencies) {
    SecretStoreProtocol& keychain = *dependencies.keychainStore;
    const SummaryProviderRegistry& registry = *dependencies.summaryProviderRegistry;
    SettingsWorkingCopy copy;

    copy.summaryEnabled = settings.summary.enabled;
    copy.summarySpeakerContext = settings.summary.speakerContext;
    copy.summaryProviderEntries = normalizedLoadedSummaryProviderConfigurations(settings, registry);
    for (const auto& entry : copy.summaryProviderEntries) {
        const auto reference = openAIAPIKeyKeychainRef(entry);
        if (!reference) continue;
        // Entries sharing an id: the last one's key wins, as the local API's settings do.
        if (auto key = keychain.load(*reference))
            copy.summaryProviderAPIKeys.insert_or_assign(entry.id, std::move(*key));
    }

    const LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
    copy.localApiKey = api.apiKeyKeychainRef ? keychain.load(*api.apiKeyKeychainRef).value_or("") : "";
    copy.localHTTPAPIEnabled = api.enabled;
    copy.localHTTPAPIPort = api.port;

    copy.automationSourceSettings = automationSettingsSnapshot(settings);

    const CalDAVAutomationSettings calDAV = calDAVSettings(settings.automation);
    copy.calDAVEnabled = calDAV.enabled;
    copy.calDAVCalendarID = calDAV.name;
    copy.caldavURL = calDAV.config.url;
    copy.caldavUsername = calDAV.config.username;
    const bool passwordStored = calDAV.passwordKeychainRef && keychain.load(*calDAV.passwordKeychainRef);
    copy.caldavPassword = passwordStored ? std::string(SettingsWorkingCopy::storedPasswordMask) : "";

    const AutopilotSettings autopilot = calendarAutopilotSettings(settings.automation);
    copy.calendarAutopilotEnabled = autopilot.enabled;
    copy.calendarAutopilotFilter = autopilot.filter;
    copy.calendarAutopilotStartLeadSec = autopilot.startLeadSec;
    copy.calendarAutopilotStopGraceSec = autopilot.stopGraceSec;
    copy.calendarAutopilotPreEndNotificationSec = autopilot.preEndNotificationSec;
    copy.calendarAutopilotMuteMicrophone = autopilot.muteMicrophone;
    copy.calendarAutopilotParticipantCountMode = autopilot.participantCountMode;
    copy.calendarAutopilotParticipantCount = autopilot.participantCount;
    copy.calendarAutopilotPollIntervalSec = autopilot.pollIntervalSec;

    copy.languageSelection = settings.application.locale;
    copy.launchAtLogin = settings.application.launchAtLogin;
    copy.hideDockIcon = settings.application.hideDockIcon;
    copy.showNotifications = settings.application.showNotifications;
    copy.disableSummaryFooter = settings.application.disableSummaryFooter;

    const FluidAudioSTTConfig stt = fluidAudioSTTConfig(settings.transcription);
    copy.fluidAudioSTTThreshold = stt.threshold;
    copy.fluidAudioSTTSpeakersMode = stt.speakersMode;
    copy.fluidAudioSTTSpeakersCount = stt.speakersCount;
    copy.microphoneVoiceProcessingEnabled = settings.recording.microphoneVoiceProcessingEnabled;
    return copy;
}

std::string DashboardViewModel::secretDigest(std::string_view secret, std::string_view key) {
    if (secret.empty()) return {};
    // Keyed, so that the fingerprint of a short password cannot be looked up in a table.
    return QMessageAuthenticationCode::hash(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())),
                                            QByteArray(key.data(), static_cast<qsizetype>(key.size())),
                                            QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::vector<std::string> DashboardViewModel::settingsSignatureParts(const SettingsWorkingCopy& copy) const {
    return settingsSignatureParts(copy, *dependencies_->summaryProviderRegistry, signatureKey_);
}

std::vector<std::string> DashboardViewModel::settingsSignatureParts(const SettingsWorkingCopy& copy,
                                                                    const SummaryProviderRegistry& registry,
                                                                    std::string_view key) {
    const auto secretDigest = [key](std::string_view secret) {
        return DashboardViewModel::secretDigest(secret, key);
    };
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    const auto trimmed = [](const std::string& text) { return std::string(trimmingWhitespaceAtEnds(text)); };
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : copy.summaryProviderEntries) entries.push_back(registry.normalize(entry));
    nlohmann::json keys = nlohmann::json::object();
    for (const auto& [id, key] : copy.summaryProviderAPIKeys) keys[id] = secretDigest(key);
    const nlohmann::json windowObserver =
        windowObserverSettings(copy.automationSourceSettings.automation).normalized();
    const std::string password = SettingsWorkingCopy::isMaskedPassword(copy.caldavPassword)
                                     ? std::string("stored-password")
                                     : secretDigest(trimmed(copy.caldavPassword));
    return {
        flag(copy.summaryEnabled),
        copy.summarySpeakerContext,
        entries.dump(),
        keys.dump(),
        secretDigest(trimmed(copy.localApiKey)),
        flag(copy.localHTTPAPIEnabled),
        std::to_string(copy.localHTTPAPIPort),
        windowObserver.dump(),
        flag(copy.calDAVEnabled),
        trimmed(copy.calDAVCalendarID),
        trimmed(copy.caldavURL),
        trimmed(copy.caldavUsername),
        password,
        flag(copy.calendarAutopilotEnabled),
        copy.calendarAutopilotFilter,
        std::to_string(copy.calendarAutopilotStartLeadSec),
        std::to_string(copy.calendarAutopilotStopGraceSec),
        std::to_string(copy.calendarAutopilotPreEndNotificationSec),
        flag(copy.calendarAutopilotMuteMicrophone),
        copy.calendarAutopilotParticipantCountMode,
        std::to_string(copy.calendarAutopilotParticipantCount),
        std::to_string(copy.calendarAutopilotPollIntervalSec),
        copy.languageSelection,
        flag(copy.launchAtLogin),
        flag(copy.hideDockIcon),
        flag(copy.showNotifications),
        flag(copy.disableSummaryFooter),
        shortestDecimal(copy.fluidAudioSTTThreshold),
        copy.fluidAudioSTTSpeakersMode,
        std::to_string(copy.fluidAudioSTTSpeakersCount),
        flag(copy.microphoneVoiceProcessingEnabled),
    };
}

std::string DashboardViewModel::currentSettingsSignature() const {
    return joinedSignature(settingsSignatureParts(settingsCopy_));
}

void DashboardViewModel::setSavedBaseline(std::vector<std::string> parts) {
    savedSettingsSignature_ = joinedSignature(parts);
    savedSignatureParts_ = std::move(parts);
}

QFuture<void> DashboardViewModel::refresh() {
    auto results = std::make_shared<RefreshResults>();
    results->applied.start();
    QFuture<void> applied = results->applied.future();
    const std::uint64_t generation = generation_;
    // Each load lands here on the GUI thread; the last one applies them all.
    const auto land = [this, results, generation]<typename T>(T RefreshResults::*member) {
        return [this, results, generation, member](T value) {
            if (results->dropped) return;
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
    const auto logs = logPanelReader_;

    dashboard::runLoad(std::optional<CurrentActivity>{}, [dependencies] {
        const auto jobs = dependencies->jobRepository->load();
        const AppState state = dependencies->appStateProvider();
        return currentActivity(jobs, state, dependencies->clock->now());
    }).then(this, land(&RefreshResults::activity));
    dashboard::runLoad(std::vector<RecentMeeting>{}, [dependencies] {
        return dependencies->loadRecentMeetings();
    }).then(this, land(&RefreshResults::meetings));
    loadTodayAutopilotEventsIfNeeded().then(this, land(&RefreshResults::schedule));
    if (hasLoadedSettings_) {
        QtFuture::makeReadyFuture(dashboard::Attempt<SettingsWorkingCopy>{})
            .then(this, land(&RefreshResults::settings));
    } else {
        dashboard::runAttempt<SettingsWorkingCopy>([dependencies] {
            return loadSettings(*dependencies);
        }).then(this, land(&RefreshResults::settings));
    }
    dashboard::runLoad(LogPanelTexts{}, [logs] {
        return logs->read();
    }).then(this, land(&RefreshResults::logs));
    dashboard::runLoad(std::vector<PermissionRow>{}, [dependencies] {
        return loadPermissions(*dependencies->permissionService);
    }).then(this, land(&RefreshResults::permissions));
    dashboard::runLoad(AppState::idle, [dependencies] {
        return dependencies->appStateProvider();
    }).then(this, land(&RefreshResults::appState));
    dashboard::runLoad(false, [dependencies] {
        return dependencies->microphonePausedProvider();
    }).then(this, land(&RefreshResults::microphonePaused));
    return applied;
}

void DashboardViewModel::applyRefresh(RefreshResults& results) {
    currentActivity_ = results.activity;
    appState_ = results.appState;
    const bool recording =
        (results.activity && results.activity->isRecording()) || results.appState == AppState::recording;
    if (!recording) isStoppingRecording_ = false;
    isMicrophonePaused_ = recording && results.microphonePaused;
    const bool meetingsDiffer = results.meetings != recentMeetings_;
    if (meetingsDiffer) recentMeetings_ = std::move(results.meetings);
    todayAutopilotEvents_ = std::move(results.schedule.events);
    calendarScheduleError_ = std::move(results.schedule.error);
    // A refresh that overlapped this one may have applied the settings already.
    bool settingsApplied = results.settings.value && !hasLoadedSettings_;
    if (settingsApplied) {
        applyLoadedSettings(std::move(*results.settings.value));
        settingsReadError_.reset();
    } else if (results.settings.error && !hasLoadedSettings_) {
        std::optional<std::string> readError = errorDescription(results.settings.error);
        settingsApplied = readError != settingsReadError_;
        settingsReadError_ = std::move(readError);
    }
    activityLog_ = std::move(results.logs.activity);
    errorLog_ = std::move(results.logs.errors);
    permissions_ = std::move(results.permissions);
    lastRefreshAt_ = dependencies_->clock->now();

    emit activityChanged();
    if (meetingsDiffer) emit meetingsChanged();
    emit scheduleChanged();
    if (settingsApplied) emit settingsCopyChanged();
    emit logsChanged();
    emit permissionsChanged();
}

void DashboardViewModel::applyLoadedSettings(SettingsWorkingCopy copy) {
    settingsCopy_ = std::move(copy);
    selectedSummaryProviderConfigurationID_ =
        settingsCopy_.summaryProviderEntries.empty()
            ? std::nullopt
            : std::optional<std::string>(settingsCopy_.summaryProviderEntries.front().id);
    verifiedCalendarConnectionSignature_ =
        settingsCopy_.calendarConnectionFieldsReady() && settingsCopy_.calendarSelectionReady()
            ? std::optional<std::string>(settingsCopy_.calendarConnectionSignature())
            : std::nullopt;
    setSavedBaseline(settingsSignatureParts(settingsCopy_));
    hasLoadedSettings_ = true;
}

}  // namespace corvane
