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
#include "dashboard/AudioLevelStore.hpp"
#include "dashboard/AutomationSourceSettingsViewContext.hpp"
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
#include "dashboard/SettingsTransferPorts.hpp"
#include "dashboard/SettingsWorkingCopy.hpp"
#include "summary/SummaryProviderDiagnosticResult.hpp"

namespace corvane {

class AutomationSourceModule;
class SecretStoreProtocol;
class SecretWriteJournal;
class SummaryProviderDiagnosticsService;
class SummaryProviderRegistry;
struct Job;

// A settings file read for an import, checked, with what it would change that the user is asked
// about.
struct SettingsImportFile {
    AppSettings settings;  // as read, secrets still in
    SettingsImportReview review;
};

// The state and the actions behind the dashboard window, with no widget, in sections (activity,
// meetings, schedule, logs, permissions, update, transcription models, summary actions): the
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

    // settingsCopyChanged
    const SettingsWorkingCopy& settingsCopy() const { return settingsCopy_; }
    void setSettingsCopy(SettingsWorkingCopy copy);
    const std::optional<std::string>& selectedSummaryProviderConfigurationID() const {
        return selectedSummaryProviderConfigurationID_;
    }
    const std::set<std::string>& checkingSummaryProviderIDs() const { return checkingSummaryProviderIDs_; }
    const std::map<std::string, SummaryProviderDiagnosticResult>& summaryProviderDiagnosticResults() const {
        return summaryProviderDiagnosticResults_;
    }
    const std::vector<CalendarInfo>& discoveredCalendars() const { return discoveredCalendars_; }
    bool isTestingCalendarSettings() const { return isTestingCalendarSettings_; }
    bool isLoadingCalendars() const { return isLoadingCalendars_; }
    const std::optional<std::string>& calendarSettingsMessage() const { return calendarSettingsMessage_; }
    bool calendarSettingsMessageIsError() const { return calendarSettingsMessageIsError_; }
    const std::optional<std::string>& verifiedCalendarConnectionSignature() const {
        return verifiedCalendarConnectionSignature_;
    }
    // saveStateChanged
    bool isSavingSettings() const { return isSavingSettings_; }
    const std::optional<std::string>& saveMessage() const { return saveMessage_; }
    bool saveMessageIsError() const { return saveMessageIsError_; }
    const std::optional<std::string>& configTransferMessage() const { return configTransferMessage_; }
    bool configTransferMessageIsError() const { return configTransferMessageIsError_; }

    // Why the settings file could not be read for the working copy (settingsCopyChanged): while
    // it is, the working copy holds no stored value and is neither saved nor exported; the refresh
    // reads the file again until it can.
    const std::optional<std::string>& settingsReadError() const { return settingsReadError_; }

    // Plain state: nothing observes it.
    bool hasLoadedSettings() const { return hasLoadedSettings_; }
    const std::optional<std::string>& savedSettingsSignature() const { return savedSettingsSignature_; }

    // Derived from the activity and the permissions on every read.
    AppState effectiveAppState() const { return activity_.effectiveAppState(); }
    bool needsPermissionSetup() const;
    bool canStartRecording() const;

    // The loops: refreshing at once and then an interval after each refresh ends, and reading
    // the levels. Starting again while running does nothing.
    void startRefreshing();
    // Ends both loops, drops every result still under way and resets the meters.
    void stopRefreshing();
    bool isRefreshing() const { return refreshing_; }

    // Loads eight things at once off the GUI thread, then applies them in one step. The future
    // finishes once applied, or is cancelled when refreshing stops first. Refreshes may overlap.
    QFuture<void> refresh();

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

    // The working copy as stored: settings file and secret store (a stored CalDAV password as
    // the mask). Blocks; runs on a worker thread. Throws SettingsReadError when the file is there
    // but could not be read: defaults in its place would later be saved over it.
    static SettingsWorkingCopy loadSettings(const DashboardDependencies& dependencies);
    // The same from settings already read.
    static SettingsWorkingCopy workingCopy(const AppSettings& settings,
                                           const DashboardDependencies& dependencies);
    // The change fingerprint of the working copy: equal signatures, no unsaved change.
    std::string currentSettingsSignature() const;

    // Summary providers of the working copy. Every entry passed through its module's
    // normalization, in list order; an entry no module serves stays as it is.
    std::vector<SummaryProviderConfiguration> normalizedSummaryProviderConfigurations() const;
    // The saved settings (defaults when they cannot be read) with the working copy's summary
    // switch, speaker context and normalized providers; typed API keys are not in it. Reads
    // on a worker; lands on the GUI thread.
    QFuture<AppSettings> currentSummarySettings() const;

    // The automation source modules that bring a settings view, in registry order.
    std::vector<std::shared_ptr<const AutomationSourceModule>> automationSourceModules() const;
    AutomationSourceSettingsViewContext automationSourceSettingsViewContext();

  signals:
    void settingsCopyChanged();
    void saveStateChanged();

  private:
    struct RefreshResults;

    void applyRefresh(RefreshResults& results);
    void applyLoadedSettings(SettingsWorkingCopy copy);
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

    SettingsWorkingCopy settingsCopy_;
    std::optional<std::string> selectedSummaryProviderConfigurationID_;
    std::set<std::string> checkingSummaryProviderIDs_;
    std::map<std::string, SummaryProviderDiagnosticResult> summaryProviderDiagnosticResults_;
    std::vector<CalendarInfo> discoveredCalendars_;
    bool isTestingCalendarSettings_ = false;
    bool isLoadingCalendars_ = false;
    std::optional<std::string> calendarSettingsMessage_;
    bool calendarSettingsMessageIsError_ = false;
    std::optional<std::string> verifiedCalendarConnectionSignature_;

    bool isSavingSettings_ = false;
    std::optional<std::string> saveMessage_;
    bool saveMessageIsError_ = false;
    std::optional<std::string> configTransferMessage_;
    bool configTransferMessageIsError_ = false;

    std::optional<std::string> settingsReadError_;
    bool hasLoadedSettings_ = false;
    std::optional<std::string> savedSettingsSignature_;

    bool refreshing_ = false;
    std::uint64_t generation_ = 0;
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

    // ---- The settings working copy: saving, export and import, the local API key, the
    // ---- calendar actions and the summary provider entries.
  public:
    // A save, an import or a key replacement is running: each refuses to start beside the
    // others, so none of them writes back a secret another one just replaced.
    bool isImportingSettings() const { return isImportingSettings_; }
    bool isRegeneratingLocalApiKey() const { return isRegeneratingLocalApiKey_; }
    // Loaded settings whose signature differs from the saved one.
    bool hasUnsavedSettings() const;
    bool canSaveSettings() const;
    // Writes the working copy: secrets first, then the settings file; a failure puts the
    // secrets back. Edits typed meanwhile stay as typed; only the saved baseline moves.
    void saveSettings();
    void applyAutomationSourceSettings(AppSettings& settings) const;
    static AppSettings automationSettingsSnapshot(const AppSettings& settings);
    static std::vector<SummaryProviderConfiguration> normalizedLoadedSummaryProviderConfigurations(
        const AppSettings& settings, const SummaryProviderRegistry& registry);
    // "http://127.0.0.1:<working port>".
    std::string localAPIBaseURL() const;
    // The local API's contract on the Russian or the main site, after the language choice.
    std::string apiDocsURL() const;
    void copyToPasteboard(const std::string& text) const;

    // Writes the stored settings, without any secret or reference, to a file the user picks.
    void exportSettingsConfig();
    // Replaces the stored settings by a file the user picks, once the user has seen what in
    // it runs commands, reaches other computers or becomes a secret.
    void importSettingsConfig();
    // The same with the file already chosen (the settings page asks in its own dialog).
    void exportSettingsConfig(const std::filesystem::path& file);
    void importSettingsConfig(const std::filesystem::path& file);
    // The settings of an export file; throws JsonDecodeError saying where the file is not one, in
    // words for the user.
    static AppSettings decodeAppSettingsConfig(const std::string& bytes);
    // A regular file of at most 1 MB, decoded, checked against the settings' limits and reviewed
    // against the stored settings; throws what refuses it. Blocks; runs on a worker thread.
    static SettingsImportFile readImportFile(const DashboardDependencies& dependencies,
                                             const std::filesystem::path& file);
    // What an import of these settings (as read, secrets still in) over `stored` asks the user
    // about; a secret counts as stored when `keychain` holds it.
    static SettingsImportReview importReview(const AppSettings& imported, const AppSettings& stored,
                                             SecretStoreProtocol* keychain);
    void regenerateLocalApiKey();
    // 64 lower-case hex digits of 32 random bytes.
    static std::string generateAPIKey();

    bool calendarConnectionFieldsReady() const { return settingsCopy_.calendarConnectionFieldsReady(); }
    bool calendarSelectionReady() const { return settingsCopy_.calendarSelectionReady(); }
    bool calendarConnectionVerified() const;
    // Why saving is refused while CalDAV is on; none when the calendar allows saving.
    std::optional<std::string> calendarSetupMessage() const;
    std::string calendarConnectionSignature() const { return settingsCopy_.calendarConnectionSignature(); }
    void testCalendarSettings();
    void loadCalendars();
    void selectCalendar(const CalendarInfo& calendar);
    // Flips the saved autopilot switch alone; uses close together run one after another.
    void toggleAutopilotEnabled();

    void addSummaryProviderConfiguration(SummaryProvider provider);
    bool canAddSummaryProviderConfiguration(SummaryProvider provider) const;
    void removeSummaryProviderConfiguration(const SummaryProviderConfiguration& configuration);
    void moveSummaryProviderConfiguration(const SummaryProviderConfiguration& configuration, int direction);
    void selectSummaryProviderConfiguration(const SummaryProviderConfiguration& configuration);
    std::optional<SummaryProviderConfiguration> selectedSummaryProviderConfiguration() const;
    SummaryProvider primarySummaryProvider() const;
    bool isCheckingSummaryProvider(const SummaryProviderConfiguration& configuration) const;
    std::optional<SummaryProviderDiagnosticResult> summaryProviderDiagnosticResult(
        const SummaryProviderConfiguration& configuration) const;
    void checkSummaryProviderConfiguration(const SummaryProviderConfiguration& configuration);
    // The normalized entries with the typed keys of OpenAI-compatible ones written through
    // `journal` and their references set; throws the keychain's error.
    static std::vector<SummaryProviderConfiguration> persistedSummaryProviderConfigurations(
        std::vector<SummaryProviderConfiguration> normalized,
        const std::map<std::string, std::string>& typedKeys, SecretWriteJournal& journal);

  private:
    struct SaveRequest;
    struct SaveOutcome;
    struct ImportOutcome;
    // The 31 parts of the signature; secrets only as digests keyed for this view model.
    std::vector<std::string> settingsSignatureParts(const SettingsWorkingCopy& copy) const;
    static std::vector<std::string> settingsSignatureParts(const SettingsWorkingCopy& copy,
                                                           const SummaryProviderRegistry& registry,
                                                           std::string_view key);
    static std::string secretDigest(std::string_view secret, std::string_view key);
    void setSavedBaseline(std::vector<std::string> parts);
    // The save once no autopilot switch is still being stored: takes the snapshot and writes it.
    void startSave();
    void runSaveRequest(std::shared_ptr<SaveRequest> request);
    static SaveOutcome runSave(const DashboardDependencies& dependencies, const SaveRequest& request);
    // Writes `copy` onto `stored`, the way the working copy maps onto the settings.
    static SaveOutcome writeSettings(const DashboardDependencies& dependencies, const AppSettings& stored,
                                     const SettingsWorkingCopy& copy);
    void failSave(const std::string& description);
    // After a save or an import: the stored working copy replaces the values nobody edited
    // since `snapshot` was taken, and becomes the saved baseline.
    QFuture<void> rebaseWorkingCopy(SettingsWorkingCopy snapshot);
    void runImport(std::filesystem::path file);
    void finishImport(ImportOutcome outcome, SettingsWorkingCopy snapshot);
    bool settingsWriteRunning() const {
        return isSavingSettings_ || isImportingSettings_ || isRegeneratingLocalApiKey_;
    }

    bool isImportingSettings_ = false;
    bool isRegeneratingLocalApiKey_ = false;
    // Autopilot switches still on their way to the file, and a save asked for meanwhile, which
    // starts (and takes its snapshot) once they are stored.
    int pendingAutopilotSwitches_ = 0;
    bool saveWaitsForAutopilotSwitch_ = false;
    // The saved baseline's parts, so one field of it can move without a reload.
    std::vector<std::string> savedSignatureParts_;
    const std::string signatureKey_ = lowercaseHex(secureRandomBytes(32));
    // Save, import, key replacement and autopilot switch store the settings one at a time,
    // in the order they were asked for.
    std::unique_ptr<QThreadPool> settingsWriteLane_ = [] {
        auto lane = std::make_unique<QThreadPool>();
        lane->setMaxThreadCount(1);
        return lane;
    }();
};

}  // namespace corvane
