// Saving the settings working copy: the derived flags, the save itself with its secrets and
// side effects, and the rebase of the working copy once something stored the settings.
#include <QPromise>
#include <exception>

#include "automation/LocalHTTPAPISettings.hpp"
#include "automation/SettingsValidation.hpp"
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
#include "summary/SummaryProviderRegistry.hpp"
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

// Takes each field of `edited` that differs from `snapshot` into `merged`.
void keepEdits(SettingsWorkingCopy& merged, const SettingsWorkingCopy& edited,
               const SettingsWorkingCopy& snapshot) {
    for (std::size_t field = 0; field < SettingsWorkingCopy::fieldCount; ++field) {
        if (!SettingsWorkingCopy::fieldEquals(field, edited, snapshot))
            SettingsWorkingCopy::copyField(field, merged, edited);
    }
}

// The names of `fields` as the panes show them, each once, joined for a message.
std::string fieldNames(const std::vector<std::size_t>& fields) {
    std::vector<std::string> names;
    for (const std::size_t field : fields) {
        std::string name = localized(SettingsWorkingCopy::fieldLabel(field));
        if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    }
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

}  // namespace

// A save: the working copy of the moment it was asked for, the baseline it was edited from,
// and what the user chose where a field was also changed in the file meanwhile.
struct DashboardViewModel::SaveRequest {
    SettingsWorkingCopy snapshot;
    std::vector<std::string> baselineParts;
    std::string signatureKey;
    // Field -> the file's signature part the user was asked about, and whether the typed value
    // replaces it (else the file's value stays). A part that moved again is asked about again.
    std::map<std::size_t, std::pair<std::string, bool>> answers;
};

// What the save's worker part did, for the GUI thread to finish.
struct DashboardViewModel::SaveOutcome {
    std::exception_ptr error;
    bool stored = false;  // the settings file holds the new settings
    AppSettings saved;
    bool languageChanged = false;
    bool voiceProcessingChanged = false;
    // Fields the user changed that the file changed too since the baseline, with the file's
    // parts: nothing was written.
    std::map<std::size_t, std::string> conflicts;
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
    // A working copy that never came from the file holds defaults, not what is stored.
    if (!savedSettingsSignature_) {
        if (settingsReadError_) {
            saveMessage_ = localized("Settings could not be read: %@", *settingsReadError_);
            saveMessageIsError_ = true;
            emit saveStateChanged();
        }
        return;
    }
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
    // The switch is shown once it is stored: the snapshot waits for it.
    if (pendingAutopilotSwitches_ > 0) {
        saveWaitsForAutopilotSwitch_ = true;
        return;
    }
    startSave();
}

void DashboardViewModel::startSave() {
    saveWaitsForAutopilotSwitch_ = false;
    if (!hasUnsavedSettings()) {
        isSavingSettings_ = false;
        emit saveStateChanged();
        return;
    }
    // The values saved are those of this moment; what is typed meanwhile stays in the working
    // copy as an unsaved edit.
    auto request = std::make_shared<SaveRequest>();
    request->snapshot = settingsCopy_;
    request->baselineParts = savedSignatureParts_;
    request->signatureKey = signatureKey_;
    runSaveRequest(std::move(request));
}

void DashboardViewModel::runSaveRequest(std::shared_ptr<SaveRequest> request) {
    const auto dependencies = dependencies_;
    dashboard::run(settingsWriteLane_.get(), [dependencies, request] {
        return runSave(*dependencies, *request);
    }).then(this, [this, request](SaveOutcome outcome) {
        if (!outcome.conflicts.empty()) {
            std::vector<std::size_t> fields;
            for (const auto& [field, part] : outcome.conflicts) fields.push_back(field);
            const std::string names = fieldNames(fields);
            const auto& question = dependencies_->settingsSaveConflictQuestion;
            const auto choice = question ? question->resolveSaveConflict(names)
                                         : SettingsSaveConflictQuestion::Choice::cancel;
            if (choice == SettingsSaveConflictQuestion::Choice::cancel) {
                failSave(localized("Not saved: changed elsewhere meanwhile: %@", names));
                return;
            }
            const bool useTyped = choice == SettingsSaveConflictQuestion::Choice::useTyped;
            for (const auto& [field, part] : outcome.conflicts) request->answers[field] = {part, useTyped};
            runSaveRequest(request);
            return;
        }
        if (outcome.error) {
            failSave(errorDescription(outcome.error));
            return;
        }
        // The settings now hold the new values (the local API restarted on them as they were
        // stored): the taskbar entry follows, whatever comes after.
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
        voiceProcessing.then(this, [this, snapshot = request->snapshot,
                                    languageChanged = outcome.languageChanged](std::exception_ptr error) {
            if (error) {
                failSave(errorDescription(error));
                return;
            }
            log("Dashboard settings updated.", LoggingService::LogLevel::info, "Dashboard");
            rebaseWorkingCopy(snapshot).then(this, [this, languageChanged] {
                isSavingSettings_ = false;
                schedule_.reloadOnNextRefresh();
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

DashboardViewModel::SaveOutcome DashboardViewModel::runSave(const DashboardDependencies& dependencies,
                                                            const SaveRequest& request) {
    SaveOutcome outcome;
    AppSettings stored;
    try {
        // Settings that could not be read are never replaced by defaults.
        stored = dependencies.appSettingsStore->loadForChange(*dependencies.loggingService);
    } catch (...) {
        outcome.error = std::current_exception();
        return outcome;
    }
    // Only what the user changed since the baseline goes onto the file as it is now: whatever
    // else changed there meanwhile (the local API, the autopilot switch) stays.
    const SummaryProviderRegistry& registry = *dependencies.summaryProviderRegistry;
    SettingsWorkingCopy current = workingCopy(stored, dependencies);
    // A file without providers loads as a default entry with a new id each time: the entry the
    // pane showed (and any key typed for it) is the one that takes its place.
    if (stored.summary.providers.empty())
        current.summaryProviderEntries = request.snapshot.summaryProviderEntries;
    const auto currentParts = settingsSignatureParts(current, registry, request.signatureKey);
    const auto typedParts = settingsSignatureParts(request.snapshot, registry, request.signatureKey);
    SettingsWorkingCopy merged = current;
    for (std::size_t field = 0; field < SettingsWorkingCopy::fieldCount; ++field) {
        const std::string& baseline = request.baselineParts.at(field);
        if (typedParts[field] == baseline) continue;
        const bool changedInFile =
            currentParts[field] != baseline && currentParts[field] != typedParts[field];
        if (changedInFile) {
            const auto answer = request.answers.find(field);
            if (answer == request.answers.end() || answer->second.first != currentParts[field]) {
                outcome.conflicts.emplace(field, currentParts[field]);
                continue;
            }
            if (!answer->second.second) continue;
        }
        SettingsWorkingCopy::copyField(field, merged, request.snapshot);
    }
    if (!outcome.conflicts.empty()) return outcome;
    return writeSettings(dependencies, stored, merged);
}

DashboardViewModel::SaveOutcome DashboardViewModel::writeSettings(const DashboardDependencies& dependencies,
                                                                  const AppSettings& stored,
                                                                  const SettingsWorkingCopy& copy) {
    SaveOutcome outcome;
    SecretWriteJournal journal(*dependencies.keychainStore);
    try {
        std::vector<SummaryProviderConfiguration> normalizedEntries;
        for (const auto& entry : copy.summaryProviderEntries)
            normalizedEntries.push_back(dependencies.summaryProviderRegistry->normalize(entry));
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

        // The same limits as an import and the local API: a refused value stores nothing.
        if (const auto refusal = settingsRefusal(settings, &stored))
            throw SettingsValidationError(localizedRefusal(*refusal));
        if (asksNotifications)
            dependencies.permissionService->request(PermissionService::PermissionKind::notifications);
        dependencies.appSettingsStore->save(settings);
        journal.commit();
        outcome.stored = true;
        outcome.saved = settings;
        outcome.voiceProcessingChanged = settings.recording.microphoneVoiceProcessingEnabled !=
                                         stored.recording.microphoneVoiceProcessingEnabled;
        // The interface language and the login item follow the settings file, never a save
        // that failed.
        if (stored.application.locale != copy.languageSelection)
            LanguagePreferences::apply(copy.languageSelection);
        if (copy.launchAtLogin != stored.application.launchAtLogin && dependencies.launchAtLoginController)
            dependencies.launchAtLoginController->setEnabled(copy.launchAtLogin);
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
            keepEdits(merged, edited, snapshot);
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
