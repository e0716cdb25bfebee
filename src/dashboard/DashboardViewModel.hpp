#pragma once
#include <QFuture>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lifecycle/AppState.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettings.hpp"
#include "dashboard/AudioLevelStore.hpp"
#include "dashboard/AutopilotScheduleEvent.hpp"
#include "dashboard/CurrentActivity.hpp"
#include "dashboard/DashboardActivitySection.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/DashboardLogsSection.hpp"
#include "dashboard/DashboardMeetingsSection.hpp"
#include "dashboard/DashboardPermissionsSection.hpp"
#include "dashboard/DashboardScheduleSection.hpp"
#include "dashboard/DashboardSummaryActionsSection.hpp"
#include "dashboard/DashboardTranscriptionModelsSection.hpp"
#include "dashboard/DashboardUpdateSection.hpp"
#include "dashboard/PermissionRow.hpp"
#include "dashboard/RecentMeeting.hpp"
#include "dashboard/SettingsSection.hpp"

namespace corvane {

class SummaryProviderDiagnosticsService;

// The state and the actions behind the dashboard window, with no widget, in sections (activity,
// meetings, schedule, logs, permissions, update, transcription models, summary actions,
// settings): the
// views read a section's getters, hear its `changed()` and call the operations, all on the GUI
// thread. This facade owns the sections, the refresh loop and the generation that stopping
// starts, and passes the operations the window names on to their sections. It learns what
// happens elsewhere only by polling: `refresh()` every two seconds and the meters' levels four
// times a second while refreshing. Every file, process and network call runs on a worker thread;
// results land back through `QFuture::then`, and a section's fields are all assigned before its
// signal goes out, so no view draws a half-applied state. After `stopRefreshing()` nothing that
// was under way reaches the state.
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

    DashboardActivitySection& activity() { return activity_; }
    DashboardMeetingsSection& meetings() { return meetings_; }
    DashboardScheduleSection& schedule() { return schedule_; }
    DashboardLogsSection& logs() { return logs_; }
    DashboardPermissionsSection& permissions() { return permissions_; }
    DashboardUpdateSection& updates() { return updates_; }
    DashboardTranscriptionModelsSection& transcriptionModels() { return transcriptionModels_; }
    DashboardSummaryActionsSection& summaryActions() { return summaryActions_; }

    // The settings: working copy, saving, import and export, the local API key, the calendar
    // check and the provider entries; the settings pages read it directly.
    SettingsSection& settings() { return settings_; }
    const SettingsSection& settings() const { return settings_; }

    // Derived from the activity and the permissions on every read.
    AppState effectiveAppState() const { return activity_.effectiveAppState(); }
    // The Permissions button stands in the state's place: nothing runs that the state must show.
    bool needsPermissionSetup() const;
    // A required permission is missing where a recording would start (whatever else runs, a
    // meeting processed say): Record is not offered and the toolbar says why.
    bool lacksPermissionsToRecord() const;
    bool canStartRecording() const;

    // The loops: refreshing at once and then an interval after each refresh ends, and reading
    // the levels. Starting again while running does nothing.
    void startRefreshing();
    // Ends both loops, drops every result still under way and resets the meters.
    void stopRefreshing();
    bool isRefreshing() const { return refreshing_; }

    // Loads what the window shows off the GUI thread (the slow loads side by side, the quick ones
    // in turn on one worker), then applies it all in one step. The future
    // finishes once applied, or is cancelled when refreshing stops first. Refreshes may overlap.
    QFuture<void> refresh();
    // The state shown changed (a start from the tray, a recorder that runs, a stop): the loop's
    // next refresh comes now rather than at its interval, or at once after the one under way,
    // which may have read the state before the change. Nothing while not refreshing.
    void followAppStateChange();

    // The operations of the window, each on its section.
    void startRecording() { activity_.startRecording(); }
    void stopRecording() { activity_.stopRecording(); }
    void forceStopRecording() { activity_.forceStopRecording(); }
    void toggleMicrophonePause() { activity_.toggleMicrophonePause(); }
    void copyPrimaryMeetingDocument(const RecentMeeting& meeting) {
        meetings_.copyPrimaryMeetingDocument(meeting);
    }
    void openPrimaryMeetingDocument(const RecentMeeting& meeting) {
        meetings_.openPrimaryMeetingDocument(meeting);
    }
    void openTranscript(const RecentMeeting& meeting) { meetings_.openTranscript(meeting); }
    void showInFileManager(const RecentMeeting& meeting) { meetings_.showInFileManager(meeting); }
    QFuture<void> renameMeeting(const RecentMeeting& meeting, const std::string& title) {
        return meetings_.renameMeeting(meeting, title);
    }
    QFuture<void> deleteMeeting(const RecentMeeting& meeting) { return meetings_.deleteMeeting(meeting); }
    QFuture<void> repeatSummary(const RecentMeeting& meeting) {
        return summaryActions_.repeatSummary(meeting);
    }
    void clearLogs() { logs_.clearLogs(); }
    QFuture<void> refreshPermissions() { return permissions_.refreshPermissions(); }
    void recheckPermissions() { permissions_.recheckPermissions(); }
    void requestMicrophone() { permissions_.requestMicrophone(); }
    void requestScreenRecording() { permissions_.requestScreenRecording(); }
    void requestNotifications() { permissions_.requestNotifications(); }
    void openSystemSettings(const PermissionRow& row) { permissions_.openSystemSettings(row); }
    void checkForUpdates(bool userInitiated) { updates_.checkForUpdates(userInitiated); }
    void openAvailableUpdateDownload() { updates_.openAvailableUpdateDownload(); }
    void refreshTranscriptionModelStatus() { transcriptionModels_.refreshTranscriptionModelStatus(); }
    void downloadTranscriptionModels() { transcriptionModels_.downloadTranscriptionModels(); }

    void saveSettings() { settings_.saveSettings(); }
    void exportSettingsConfig() { settings_.exportSettingsConfig(); }
    void importSettingsConfig() { settings_.importSettingsConfig(); }
    void regenerateLocalApiKey() { settings_.regenerateLocalApiKey(); }
    void testCalendarSettings() { settings_.testCalendarSettings(); }
    void loadCalendars() { settings_.loadCalendars(); }
    void toggleAutopilotEnabled() { settings_.toggleAutopilotEnabled(); }

  private:
    struct QuickLoads;
    struct RefreshResults;

    void applyRefresh(RefreshResults& results);
    // One turn of the refresh loop: a refresh, then the pause.
    void runRefreshLoopStep();
    void readAudioLevels();
    // True while `generation` is the current one: stopping starts a new generation, and work
    // begun in an older one must not land.
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }
    void log(const std::string& message, LoggingService::LogLevel level, std::string_view component) const;

    // Shared with the work on worker threads, which never touches the view model itself.
    std::shared_ptr<const DashboardDependencies> dependencies_;
    AudioLevelStore audioLevelStore_;
    std::shared_ptr<SummaryProviderDiagnosticsService> summaryProviderDiagnosticsService_;

    bool refreshing_ = false;
    bool refreshAgainAtOnce_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t refreshesStarted_ = 0;
    std::uint64_t meetingsShownFrom_ = 0;  // the refresh whose meetings are shown
    QTimer refreshTimer_;
    QTimer audioLevelTimer_;

    // After the generation, which they read; the meetings report on the summary actions, the
    // permissions move the activity's refresh time.
    DashboardActivitySection activity_;
    DashboardSummaryActionsSection summaryActions_;
    DashboardMeetingsSection meetings_;
    DashboardScheduleSection schedule_;
    DashboardLogsSection logs_;
    DashboardPermissionsSection permissions_;
    DashboardUpdateSection updates_;
    DashboardTranscriptionModelsSection transcriptionModels_;

    // The section the settings pages read; declared last, so it goes first.
    SettingsSection settings_;
};

}  // namespace corvane
