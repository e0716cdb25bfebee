#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Clock.hpp"
#include "core/lifecycle/AppState.hpp"
#include "dashboard/AppStateReading.hpp"
#include "dashboard/RecentMeeting.hpp"
#include "recording/AudioLevelSnapshot.hpp"

namespace corvane {

class AppServices;
class AppSettingsStoreProtocol;
class AppUpdateService;
class AutomationSourceRegistry;
class CalDAVCalendarService;
class DesktopWorkspace;
class FluidAudioSTTModelService;
class JobRepositoryProtocol;
class LaunchAtLoginControlling;
class LoggingService;
class MeetingDeleteConfirmation;
class PermissionService;
class SecretStoreProtocol;
class SettingsFileChooser;
class SettingsImportConfirmation;
class SettingsSaveConflictQuestion;
class StorageServiceProtocol;
class SummarizationService;
class SummaryProviderRegistry;
class TextClipboard;

// Everything the dashboard's view model reaches outside itself. The providers, loaders and
// services are called on worker threads, never on the GUI thread; the actions and openers on
// the GUI thread. An empty function or null service means the default named beside it.
struct DashboardDependencies {
    std::function<AppStateReading()> appStateProvider;           // required
    std::function<bool()> microphonePausedProvider;              // default: false
    std::function<AudioLevelSnapshot()> audioLevelsProvider;     // default: the default snapshot
    std::shared_ptr<JobRepositoryProtocol> jobRepository;        // required
    std::shared_ptr<AppSettingsStoreProtocol> appSettingsStore;  // required
    std::shared_ptr<SecretStoreProtocol> keychainStore;          // required
    std::shared_ptr<PermissionService> permissionService;        // required
    std::shared_ptr<StorageServiceProtocol> storageService;      // required
    std::shared_ptr<SummarizationService> summarizationService;  // default: a new one
    std::shared_ptr<LoggingService> loggingService;              // required

    // The recording actions; each returns at once.
    std::function<void()> startRecordingAction;
    std::function<void()> stopRecordingAction;
    std::function<void()> forceStopRecordingAction;
    std::function<void()> toggleMicrophonePauseAction;
    // May throw; applies the voice-processing switch to a running recording.
    std::function<void(bool)> applyMicrophoneVoiceProcessingAction;
    std::shared_ptr<LaunchAtLoginControlling> launchAtLoginController;
    std::shared_ptr<CalDAVCalendarService> calendarService;                // default: a new one
    const SummaryProviderRegistry* summaryProviderRegistry = nullptr;      // default registry
    const AutomationSourceRegistry* automationSourceRegistry = nullptr;    // default registry
    std::shared_ptr<FluidAudioSTTModelService> transcriptionModelService;  // default: a new one
    std::shared_ptr<AppUpdateService> appUpdateService;                    // default: a new one

    // The meetings list; default: the meeting folders of the storage service, matched with the
    // jobs. Runs on a worker thread; a list that did not change may come back as the same one.
    std::function<RecentMeetingRows()> loadRecentMeetings;
    // Opens a web address with the desktop's default application; the caller
    // decides which addresses may be opened. Default: nothing opens, a line is logged.
    std::function<void(const std::string& address)> openURL;
    // Opens files (GUI thread) and asks the file manager (worker), see MeetingActionPorts.hpp.
    // Default: nothing opens, a line is logged.
    std::shared_ptr<DesktopWorkspace> workspace;
    // Puts plain text on the clipboard, a GUI service the view model cannot reach itself.
    // Default: nothing is copied, a line is logged.
    std::shared_ptr<TextClipboard> clipboard;
    // Asked before a meeting is deleted. Default: every delete is declined.
    std::shared_ptr<MeetingDeleteConfirmation> meetingDeleteConfirmation;
    // Opens the desktop's settings page for a permission row's id ("microphone",
    // "screenRecording", "notifications"). Desktops differ, so none is guessed: by default
    // nothing opens and a line is logged.
    std::function<void(std::string_view permissionID)> openSystemSettings;
    // Whether the desktop has such a page for the id; the pane offers no dead button. Default
    // (unset): whenever an opener is set.
    std::function<bool(std::string_view permissionID)> hasSystemSettings;

    // The file panels of the settings export and import, and the question before an import.
    // Default: every panel is cancelled, and an import that needs the question is refused.
    std::shared_ptr<SettingsFileChooser> settingsFileChooser;
    std::shared_ptr<SettingsImportConfirmation> settingsImportConfirmation;
    // Asked when a save meets settings changed elsewhere meanwhile. Default: such a save is
    // not made.
    std::shared_ptr<SettingsSaveConflictQuestion> settingsSaveConflictQuestion;
    // After a save that changed the interface language: offers to restart now (the shell's
    // prompt). Default: nothing is offered.
    std::function<void()> offerRelaunchForLanguageChange;
    // Told on the GUI thread of a meeting's summary made again from its row, by its job's id.
    // Default: nothing.
    std::function<void(const std::string& jobId)> summaryRepeated;
    // Spacing and pauses of the calendar schedule. Default: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> monotonicNow;

    std::shared_ptr<const Clock> clock;  // default: the system clock
    std::chrono::milliseconds refreshInterval{2000};
    std::chrono::milliseconds audioLevelInterval{250};
};

// The dependencies of a dashboard over the application's services: the state, jobs,
// settings, secrets, permissions, storage, log and summaries of the environment, the
// microphone pause, levels and voice processing of the recording adapter, and the services'
// recording actions. The shell adds its launch-at-login control and openers.
DashboardDependencies makeDashboardDependencies(const std::shared_ptr<AppServices>& services);

}  // namespace corvane
