// Saving the settings working copy: the derived flags, the save itself with its secrets and
// side effects, and the rebase of the working copy once something stored the settings.
#include <QPromise>
#include <exception>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "calendar/CalDAVAutomationSettings.hpp"
#include "core/common/Error.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/common/UnicodeText.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/keychain/SecretWriteJournal.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "core/lifecycle/LaunchAtLoginController.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "core/localization/Localized.hpp"
#include "core/permissions/PermissionService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/MeetingActionPorts.hpp"
#include "transcription/FluidAudioSTTConfig.hpp"

namespace corvane {

namespace {

constexpr std::string_view kTwoBullets = "\u2022\u2022";
constexpr std::string_view kMainSite = "https://corvane.app";
constexpr std::string_view kRussianSite = "https://ru.corvane.app";
constexpr std::string_view kAPIContractPath = "/api-contract.md";

std::string trimmed(std::string_view text) {
    return std::string(trimmingWhitespaceAtEnds(text));
}

// Takes each named field of `edited` that differs from `snapshot` into `merged`.
template <auto... Fields>
void keepEdits(SettingsWorkingCopy& merged, const SettingsWorkingCopy& edited,
               const SettingsWorkingCopy& snapshot) {
    ((edited.*Fields != snapshot.*Fields ? void(merged.*Fields = edited.*Fields) : void()), ...);
}

}  // namespace

// What the save's worker part did, for the GUI thread to finish.
struct DashboardViewModel::SaveOutcome {
    std::exception_ptr error;
    bool stored = false;  // the settings file holds the new settings
    AppSettings saved;
    bool languageChanged = false;
    bool voiceProcessingChanged = false;
};

bool DashboardViewModel::hasUnsavedSettings() const {
    return savedSettingsSignature_ && *savedSettingsSignature_ != currentSettingsSignature();
}

bool DashboardViewModel::canSaveSettings() const {
    return !isSavingSettings_ && hasUnsavedSettings();
}

void DashboardViewModel::applyAutomationSourceSettings(AppSettings& settings) const {
    setWindowObserverSettings(
        settings.automation,
        windowObserverSettings(settingsCopy_.automationSourceSettings.automation).normalized());
}

AppSettings DashboardViewModel::automationSettingsSnapshot(const AppSettings& settings) {
    AppSettings snapshot = AppSettings::defaultSettings();
    setWindowObserverSettings(snapshot.automation, windowObserverSettings(settings.automation).normalized());
    return snapshot;
}

std::string DashboardViewModel::localAPIBaseURL() const {
    return "http://127.0.0.1:" + std::to_string(settingsCopy_.localHTTPAPIPort);
}

std::string DashboardViewModel::apiDocsURL() const {
    const std::string& selection = settingsCopy_.languageSelection;
    bool russian = selection == "ru";
    if (selection != "ru" && selection != "en") {
        russian = LanguagePreferences::normalizedSupportedLanguageCode(
                      LanguagePreferences::systemPreferredLanguageIdentifier()) == "ru";
    }
    return std::string(russian ? kRussianSite : kMainSite) + std::string(kAPIContractPath);
}

void DashboardViewModel::copyToPasteboard(const std::string& text) const {
    if (dependencies_->clipboard) dependencies_->clipboard->setPlainText(text);
}

void DashboardViewModel::saveSettings() {
    if (savedSettingsSignature_ && !hasUnsavedSettings()) return;
    if (auto message = calendarSetupMessage()) {
        saveMessage_ = std::move(message);
        saveMessageIsError_ = true;
        emit saveStateChanged();
        return;
    }
    // A key replacement or an import stores secrets of its own: saving now could write the
    // key shown before it back over the new one.
    if (settingsWriteRunning()) return;
    isSavingSettings_ = true;
    saveMessage_.reset();
    saveMessageIsError_ = false;
    emit saveStateChanged();

    // The values saved are those of this moment; what is typed meanwhile stays in the working
    // copy as an unsaved edit.
    const SettingsWorkingCopy snapshot = settingsCopy_;
    const auto entries = normalizedSummaryProviderConfigurations();
    const auto dependencies = dependencies_;
    dashboard::run(settingsWriteLane_.get(), [dependencies, snapshot, entries] {
        return runSave(*dependencies, snapshot, entries);
    }).then(this, [this, snapshot](SaveOutcome outcome) {
        if (outcome.error) {
            failSave(errorDescription(outcome.error));
            return;
        }
        // The settings now hold the new values: the listener restarts on them and the taskbar
        // entry follows, whatever comes after.
        if (dependencies_->localAPISettingsDidChange) dependencies_->localAPISettingsDidChange();
        DockIconController::apply(outcome.saved.application.hideDockIcon);
        QFuture<std::exception_ptr> voiceProcessing = QtFuture::makeReadyFuture(std::exception_ptr{});
        if (outcome.voiceProcessingChanged && dependencies_->applyMicrophoneVoiceProcessingAction) {
            const bool enabled = outcome.saved.recording.microphoneVoiceProcessingEnabled;
            voiceProcessing = dashboard::run(dashboard::workers(), [dependencies = dependencies_, enabled] {
                try {
                    dependencies->applyMicrophoneVoiceProcessingAction(enabled);
                    return std::exception_ptr{};
                } catch (...) {
                    return std::current_exception();
                }
            });
        }
        voiceProcessing.then(
            this, [this, snapshot, languageChanged = outcome.languageChanged](std::exception_ptr error) {
                if (error) {
                    failSave(errorDescription(error));
                    return;
                }
                log("Dashboard settings updated.", LoggingService::LogLevel::info, "Dashboard");
                rebaseWorkingCopy(snapshot).then(this, [this, languageChanged] {
                    isSavingSettings_ = false;
                    lastCalendarScheduleRefreshAt_.reset();
                    clearCalendarScheduleBackoff();
                    saveMessage_ = languageChanged
                                       ? localized("Saved. Restart Corvane to apply the language change.")
                                       : localized("Saved.");
                    saveMessageIsError_ = false;
                    emit saveStateChanged();
                    if (languageChanged && dependencies_->offerRelaunchForLanguageChange)
                        dependencies_->offerRelaunchForLanguageChange();
                });
            });
    });
}

void DashboardViewModel::failSave(const std::string& description) {
    isSavingSettings_ = false;
    saveMessage_ = description;
    saveMessageIsError_ = true;
    emit saveStateChanged();
}

DashboardViewModel::SaveOutcome DashboardViewModel::runSave(
    const DashboardDependencies& dependencies, const SettingsWorkingCopy& copy,
    const std::vector<SummaryProviderConfiguration>& normalizedEntries) {
    SaveOutcome outcome;
    SecretWriteJournal journal(*dependencies.keychainStore);
    try {
        // Settings that could not be read are never replaced by defaults.
        const AppSettings stored = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
        AppSettings settings = stored;
        settings.summary.enabled = copy.summaryEnabled;
        settings.summary.speakerContext = copy.summarySpeakerContext;
        settings.summary.providers =
            persistedSummaryProviderConfigurations(normalizedEntries, copy.summaryProviderAPIKeys, journal);

        settings.application.launchAtLogin = copy.launchAtLogin;
        settings.application.hideDockIcon = copy.hideDockIcon;
        settings.application.showNotifications = copy.showNotifications;
        settings.application.disableSummaryFooter = copy.disableSummaryFooter;
        const bool asksNotifications = !stored.application.showNotifications && copy.showNotifications;

        setFluidAudioSTTConfig(settings.transcription, FluidAudioSTTConfig{copy.fluidAudioSTTSpeakersMode,
                                                                           copy.fluidAudioSTTSpeakersCount,
                                                                           copy.fluidAudioSTTThreshold}
                                                           .normalized());
        settings.recording.microphoneVoiceProcessingEnabled = copy.microphoneVoiceProcessingEnabled;

        LocalHTTPAPISettings api = localHTTPAPISettings(settings.automation);
        api.enabled = copy.localHTTPAPIEnabled;
        api.port = copy.localHTTPAPIPort;
        setLocalHTTPAPISettings(settings.automation, api);

        setWindowObserverSettings(
            settings.automation,
            windowObserverSettings(copy.automationSourceSettings.automation).normalized());

        CalDAVAutomationSettings calDAV = calDAVSettings(settings.automation);
        calDAV.enabled = copy.calDAVEnabled;
        calDAV.name = trimmed(copy.calDAVCalendarID);
        calDAV.config.url = trimmed(copy.caldavURL);
        calDAV.config.username = trimmed(copy.caldavUsername);
        if (!copy.caldavPassword.empty() && !std::string_view(copy.caldavPassword).starts_with(kTwoBullets)) {
            const std::string reference = calDAV.passwordKeychainRef.value_or(makeLowercaseUUID());
            journal.write(reference, copy.caldavPassword);
            calDAV.passwordKeychainRef = reference;
        }
        setCalDAVSettings(settings.automation, calDAV);

        AutopilotSettings autopilot = calendarAutopilotSettings(settings.automation);
        autopilot.enabled = copy.calendarAutopilotEnabled;
        autopilot.filter = copy.calendarAutopilotFilter;
        autopilot.startLeadSec = copy.calendarAutopilotStartLeadSec;
        autopilot.stopGraceSec = copy.calendarAutopilotStopGraceSec;
        autopilot.preEndNotificationSec = copy.calendarAutopilotPreEndNotificationSec;
        autopilot.muteMicrophone = copy.calendarAutopilotMuteMicrophone;
        autopilot.participantCountMode = copy.calendarAutopilotParticipantCountMode;
        autopilot.participantCount = copy.calendarAutopilotParticipantCount;
        autopilot.pollIntervalSec = copy.calendarAutopilotPollIntervalSec;
        setCalendarAutopilotSettings(settings.automation, autopilot);

        settings.application.locale = copy.languageSelection;
        outcome.languageChanged = LanguagePreferences::effectiveLanguageCode(stored.application.locale) !=
                                  LanguagePreferences::effectiveLanguageCode(copy.languageSelection);

        api = localHTTPAPISettings(settings.automation);
        const std::string apiKey = trimmed(copy.localApiKey);
        if (!apiKey.empty()) {
            const std::string reference = api.apiKeyKeychainRef && !api.apiKeyKeychainRef->empty()
                                              ? *api.apiKeyKeychainRef
                                              : makeLowercaseUUID();
            journal.write(reference, apiKey);
            api.apiKeyKeychainRef = reference;
            setLocalHTTPAPISettings(settings.automation, api);
        }

        if (asksNotifications)
            dependencies.permissionService->request(PermissionService::PermissionKind::notifications);
        if (copy.launchAtLogin != stored.application.launchAtLogin && dependencies.launchAtLoginController)
            dependencies.launchAtLoginController->setEnabled(copy.launchAtLogin);
        dependencies.appSettingsStore->save(settings);
        journal.commit();
        outcome.stored = true;
        outcome.saved = settings;
        outcome.voiceProcessingChanged = settings.recording.microphoneVoiceProcessingEnabled !=
                                         stored.recording.microphoneVoiceProcessingEnabled;
        // The interface language follows the settings file, never a save that failed.
        if (stored.application.locale != copy.languageSelection)
            LanguagePreferences::apply(copy.languageSelection);
    } catch (...) {
        if (!outcome.stored) journal.rollback();
        outcome.error = std::current_exception();
    }
    return outcome;
}

QFuture<void> DashboardViewModel::rebaseWorkingCopy(SettingsWorkingCopy snapshot) {
    const auto dependencies = dependencies_;
    return dashboard::runLoad(
               std::optional<SettingsWorkingCopy>{},
               [dependencies] { return std::optional<SettingsWorkingCopy>(loadSettings(*dependencies)); })
        .then(this, [this, snapshot = std::move(snapshot)](std::optional<SettingsWorkingCopy> stored) {
            // Not loaded yet (or unreadable): the next refresh loads the whole copy.
            if (!stored || !hasLoadedSettings_) {
                hasLoadedSettings_ = false;
                return;
            }
            const SettingsWorkingCopy& edited = settingsCopy_;
            SettingsWorkingCopy merged = *stored;
            using C = SettingsWorkingCopy;
            keepEdits<&C::summaryEnabled, &C::summarySpeakerContext, &C::summaryProviderEntries,
                      &C::summaryProviderAPIKeys, &C::localApiKey, &C::localHTTPAPIEnabled,
                      &C::localHTTPAPIPort, &C::automationSourceSettings, &C::calDAVEnabled,
                      &C::calDAVCalendarID, &C::caldavURL, &C::caldavUsername, &C::caldavPassword,
                      &C::calendarAutopilotEnabled, &C::calendarAutopilotFilter,
                      &C::calendarAutopilotStartLeadSec, &C::calendarAutopilotStopGraceSec,
                      &C::calendarAutopilotPreEndNotificationSec, &C::calendarAutopilotMuteMicrophone,
                      &C::calendarAutopilotParticipantCountMode, &C::calendarAutopilotParticipantCount,
                      &C::calendarAutopilotPollIntervalSec, &C::languageSelection, &C::launchAtLogin,
                      &C::hideDockIcon, &C::showNotifications, &C::disableSummaryFooter,
                      &C::fluidAudioSTTThreshold, &C::fluidAudioSTTSpeakersMode,
                      &C::fluidAudioSTTSpeakersCount, &C::microphoneVoiceProcessingEnabled>(merged, edited,
                                                                                            snapshot);
            const bool connectionEdited =
                edited.calendarConnectionSignature() != snapshot.calendarConnectionSignature() ||
                edited.calDAVCalendarID != snapshot.calDAVCalendarID;
            settingsCopy_ = std::move(merged);
            const auto& entries = settingsCopy_.summaryProviderEntries;
            const bool selectionListed =
                selectedSummaryProviderConfigurationID_ &&
                std::ranges::find(entries, *selectedSummaryProviderConfigurationID_,
                                  &SummaryProviderConfiguration::id) != entries.end();
            if (!selectionListed) {
                selectedSummaryProviderConfigurationID_ =
                    entries.empty() ? std::nullopt : std::optional<std::string>(entries.front().id);
            }
            if (!connectionEdited) {
                verifiedCalendarConnectionSignature_ =
                    settingsCopy_.calendarConnectionFieldsReady() && settingsCopy_.calendarSelectionReady()
                        ? std::optional<std::string>(settingsCopy_.calendarConnectionSignature())
                        : std::nullopt;
            }
            setSavedBaseline(settingsSignatureParts(*stored));
            emit settingsCopyChanged();
        });
}

}  // namespace corvane
