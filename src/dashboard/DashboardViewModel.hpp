#pragma once
#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calendar/CalendarInfo.hpp"
#include "core/lifecycle/AppState.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettings.hpp"
#include "core/updates/AppUpdateManifest.hpp"
#include "dashboard/AudioLevelStore.hpp"
#include "dashboard/AutomationSourceSettingsViewContext.hpp"
#include "dashboard/AutopilotScheduleEvent.hpp"
#include "dashboard/CurrentActivity.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/LogPanelReader.hpp"
#include "dashboard/PermissionRow.hpp"
#include "dashboard/RecentMeeting.hpp"
#include "dashboard/SettingsSection.hpp"
#include "summary/SummaryProviderDiagnosticResult.hpp"
#include "transcription/FluidAudioSTTModelService.hpp"

namespace corvane {

class AutomationSourceModule;
class SecretStoreProtocol;
class SecretWriteJournal;
class SummaryProviderDiagnosticsService;
class SummaryProviderRegistry;
struct Job;

// The state and the actions behind the dashboard window, with no widget: the views read its
// getters, hear its grouped change signals and call its operations, all on the GUI thread.
// It learns what happens elsewhere only by polling: `refresh()` every two seconds and the
// meters' levels four times a second while refreshing. Every file, process and network call
// runs on a worker thread; results land back here through `QFuture::then(this, ...)`, and a
// group's fields are all assigned before its signal goes out, so no view draws a half-applied
// state. After `stopRefreshing()` nothing that was under way reaches the state.
class DashboardViewModel : public QObject {
    Q_OBJECT

  public:
    using CurrentActivity = corvane::CurrentActivity;
    using RecentMeeting = corvane::RecentMeeting;
    using PermissionRow = corvane::PermissionRow;
    using AutopilotScheduleEvent = corvane::AutopilotScheduleEvent;

    explicit DashboardViewModel(DashboardDependencies dependencies, QObject* parent = nullptr);
    ~DashboardViewModel() override;

    const DashboardDependencies& dependencies() const { return *dependencies_; }
    AudioLevelStore& audioLevelStore() { return audioLevelStore_; }
    // The provider checks' service; the summarization service is `dependencies().summarizationService`,
    // built here when the caller gave none.
    const std::shared_ptr<SummaryProviderDiagnosticsService>& summaryProviderDiagnosticsService() const {
        return summaryProviderDiagnosticsService_;
    }

    // activityChanged
    const std::optional<CurrentActivity>& currentActivity() const { return currentActivity_; }
    AppState appState() const { return appState_; }
    bool isStoppingRecording() const { return isStoppingRecording_; }
    bool isMicrophonePaused() const { return isMicrophonePaused_; }
    const std::optional<std::chrono::system_clock::time_point>& lastRefreshAt() const {
        return lastRefreshAt_;
    }
    // meetingsChanged
    const std::vector<RecentMeeting>& recentMeetings() const { return recentMeetings_; }
    // scheduleChanged
    const std::vector<AutopilotScheduleEvent>& todayAutopilotEvents() const { return todayAutopilotEvents_; }
    const std::optional<std::string>& calendarScheduleError() const { return calendarScheduleError_; }
    // The settings section: working copy, saving, import and export, the local API key, the
    // calendar check and the provider entries; the settings pages read it directly.
    SettingsSection& settings() { return settings_; }
    const SettingsSection& settings() const { return settings_; }
    // logsChanged
    const std::string& activityLog() const { return activityLog_; }
    const std::string& errorLog() const { return errorLog_; }
    // permissionsChanged
    const std::vector<PermissionRow>& permissions() const { return permissions_; }
    bool isRecheckingPermissions() const { return isRecheckingPermissions_; }
    // updateChanged
    bool isCheckingForUpdates() const { return isCheckingForUpdates_; }
    const std::optional<std::string>& updateCheckMessage() const { return updateCheckMessage_; }
    bool updateCheckMessageIsError() const { return updateCheckMessageIsError_; }
    const std::optional<AppUpdateManifest>& availableUpdate() const { return availableUpdate_; }
    // modelChanged
    const TranscriptionModelStatus& transcriptionModelStatus() const { return transcriptionModelStatus_; }
    bool isDownloadingTranscriptionModels() const { return isDownloadingTranscriptionModels_; }
    const std::optional<std::string>& transcriptionModelMessage() const { return transcriptionModelMessage_; }
    bool transcriptionModelMessageIsError() const { return transcriptionModelMessageIsError_; }
    // summaryActionChanged
    const std::set<std::string>& resummarizingMeetingIds() const { return resummarizingMeetingIds_; }
    const std::optional<std::string>& summaryActionMessage() const { return summaryActionMessage_; }
    bool summaryActionMessageIsError() const { return summaryActionMessageIsError_; }
    // Derived from the state on every read.
    // Recording while the current activity is a recording, else the last state read.
    AppState effectiveAppState() const;
    // The microphone and system-audio rows that are not granted, in their order.
    std::vector<PermissionRow> missingRequiredPermissions() const;
    bool needsPermissionSetup() const;
    bool canStartRecording() const;

    // The loops: refreshing at once and then an interval after each refresh ends, and reading
    // the levels. Starting again while running does nothing.
    void startRefreshing();
    // Ends both loops, drops every result still under way and resets the meters.
    void stopRefreshing();
    bool isRefreshing() const { return refreshing_; }

    void startRecording();
    // Only while recording and no stop is pending.
    void stopRecording();
    void forceStopRecording();
    void toggleMicrophonePause();

    // Meetings list (MeetingActions). Copy and open report on summaryActionChanged. Rename and
    // delete work off the GUI thread and log their outcome; their futures finish once the
    // refresh that follows a success is applied. A busy meeting, or one whose summary is being
    // made again, is never moved, deleted or summarised again.
    static bool canCopyPrimaryMeetingDocument(const RecentMeeting& meeting);
    static bool canOpenPrimaryMeetingDocument(const RecentMeeting& meeting);
    static bool canOpenTranscript(const RecentMeeting& meeting);
    void copyPrimaryMeetingDocument(const RecentMeeting& meeting);
    void openPrimaryMeetingDocument(const RecentMeeting& meeting);
    void openTranscript(const RecentMeeting& meeting);
    // Falls back to opening the day folder when no file manager answers.
    void showInFileManager(const RecentMeeting& meeting);
    QFuture<void> renameMeeting(const RecentMeeting& meeting, const std::string& title);
    // Asks the injected confirmation first.
    QFuture<void> deleteMeeting(const RecentMeeting& meeting);

    // Making a meeting's summary again from its folder (SummaryRerunInput) with the working
    // copy's summary settings; the id stays in resummarizingMeetingIds() until the work ends.
    bool canRepeatSummary(const RecentMeeting& meeting) const;
    std::optional<std::string> repeatSummaryUnavailableReason(const RecentMeeting& meeting) const;
    // Finishes once the outcome is shown (and, after a success, the refresh applied).
    QFuture<void> repeatSummary(const RecentMeeting& meeting);

    // Loads eight things at once off the GUI thread, then applies them in one step. The future
    // finishes once applied, or is cancelled when refreshing stops first. Refreshes may overlap.
    QFuture<void> refresh();

    // The job shown as running: unfinished jobs, recordings first, then the latest update.
    static std::optional<CurrentActivity> currentActivity(const std::vector<Job>& jobs, AppState appState,
                                                          std::chrono::system_clock::time_point now);
    // Logs pane.
    void clearLogs();

    // Permissions pane. The rows of the three permissions, in order; blocks (worker thread).
    static std::vector<PermissionRow> loadPermissions(PermissionService& service);
    static std::string label(PermissionService::PermissionStatus status);
    QFuture<void> refreshPermissions();
    void recheckPermissions();
    void requestMicrophone();
    void requestScreenRecording();
    void requestNotifications();
    void openSystemSettings(const PermissionRow& row);
    // Whether openSystemSettings() would open a page for the row.
    bool canOpenSystemSettings(const PermissionRow& row) const;

    // Update check: one at a time; a silent one shows only a newer version.
    void checkForUpdates(bool userInitiated);
    // Opens the newer version's download when its address is https.
    void openAvailableUpdateDownload();

    // Speech models.
    void refreshTranscriptionModelStatus();
    void downloadTranscriptionModels();

    // Today's schedule: its pause after errors that retrying cannot cure.
    void clearCalendarScheduleBackoff();
    static std::string calendarScheduleSettingsSignature(const AppSettings& settings,
                                                         const std::optional<std::string>& password);
    static bool shouldThrottleCalendarScheduleRefresh(std::exception_ptr error);

    // The settings operations the dashboard names.
    void saveSettings() { settings_.saveSettings(); }
    void exportSettingsConfig() { settings_.exportSettingsConfig(); }
    void importSettingsConfig() { settings_.importSettingsConfig(); }
    void regenerateLocalApiKey() { settings_.regenerateLocalApiKey(); }
    void testCalendarSettings() { settings_.testCalendarSettings(); }
    void loadCalendars() { settings_.loadCalendars(); }
    void toggleAutopilotEnabled() { settings_.toggleAutopilotEnabled(); }

  signals:
    void activityChanged();
    void meetingsChanged();
    void scheduleChanged();
    void logsChanged();
    void permissionsChanged();
    void updateChanged();
    void modelChanged();
    void summaryActionChanged();

  private:
    struct RefreshResults;

    // Today's schedule as the refresh publishes it: at most one load a minute, and none while
    // an error that retrying cannot cure pauses loading for the same settings.
    QFuture<AutopilotSchedule> loadTodayAutopilotEventsIfNeeded();
    void applyRefresh(RefreshResults& results);
    // One turn of the refresh loop: a refresh, then the pause.
    void runRefreshLoopStep();
    void readAudioLevels();
    // True while `generation` is the current one: stopping starts a new generation, and work
    // begun in an older one must not land.
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }
    void log(const std::string& message, LoggingService::LogLevel level, std::string_view component) const;
    void handleCalendarScheduleLoadError(std::exception_ptr error, const std::string& settingsSignature);

    // Shared with the work on worker threads, which never touches the view model itself.
    std::shared_ptr<const DashboardDependencies> dependencies_;
    AudioLevelStore audioLevelStore_;
    std::shared_ptr<SummaryProviderDiagnosticsService> summaryProviderDiagnosticsService_;
    std::shared_ptr<LogPanelReader> logPanelReader_;

    std::optional<CurrentActivity> currentActivity_;
    AppState appState_ = AppState::idle;
    bool isStoppingRecording_ = false;
    bool isMicrophonePaused_ = false;
    std::optional<std::chrono::system_clock::time_point> lastRefreshAt_;

    std::vector<RecentMeeting> recentMeetings_;

    std::vector<AutopilotScheduleEvent> todayAutopilotEvents_;
    std::optional<std::string> calendarScheduleError_;

    std::string activityLog_;
    std::string errorLog_;

    std::vector<PermissionRow> permissions_;
    bool isRecheckingPermissions_ = false;

    bool isCheckingForUpdates_ = false;
    std::optional<std::string> updateCheckMessage_;
    bool updateCheckMessageIsError_ = false;
    std::optional<AppUpdateManifest> availableUpdate_;

    TranscriptionModelStatus transcriptionModelStatus_;
    bool isDownloadingTranscriptionModels_ = false;
    std::optional<std::string> transcriptionModelMessage_;
    bool transcriptionModelMessageIsError_ = false;

    std::set<std::string> resummarizingMeetingIds_;
    std::optional<std::string> summaryActionMessage_;
    bool summaryActionMessageIsError_ = false;

    bool didAutoCheckForUpdates_ = false;
    // Monotonic, so a change of the wall clock neither stalls nor hurries the schedule.
    std::optional<std::chrono::steady_clock::time_point> lastCalendarScheduleRefreshAt_;
    std::optional<std::chrono::steady_clock::time_point> calendarScheduleBackoffUntil_;
    std::optional<std::string> lastCalendarScheduleBackoffErrorDescription_;
    std::optional<std::string> lastCalendarScheduleBackoffSettingsSignature_;

    bool refreshing_ = false;
    std::uint64_t generation_ = 0;
    QTimer refreshTimer_;
    QTimer audioLevelTimer_;

    // The section the settings pages read; declared last, so it goes first.
    SettingsSection settings_;
};

}  // namespace corvane
