/*
 * Serves the settings pages: holds the working copy, loads and saves it, and runs import, export,
 * the key replacement and the autopilot switch. File work runs in jobs on workers; their
 * continuations come back through `dashboard::settlingPoint()`, update the state and emit
 * `changed`. The saved baseline (`savedParts_` and its joined form) describes the stored values
 * the pane last took in, and its difference from `copy_` is what counts as unsaved. Without a
 * baseline no save starts. Settings writes go through `file_`, and after a save or import the
 * stored values are merged back so that newer edits survive.
 */
#include "dashboard/SettingsSection.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "automation/AutomationSourceModule.hpp"
#include "automation/AutomationSourceRegistry.hpp"
#include "calendar/AutopilotSettings.hpp"
#include "core/common/Error.hpp"
#include "core/lifecycle/DockIconController.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "core/localization/Localized.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/MeetingActionPorts.hpp"
#include "dashboard/SettingsFields.hpp"
#include "dashboard/SettingsImportReader.hpp"
#include "dashboard/SettingsTransferPorts.hpp"
#include "dashboard/WorkerLog.hpp"
#include "summary/SummaryProviderDiagnosticsService.hpp"
#include "summary/SummaryProviderRegistry.hpp"

namespace corvane {

namespace {

constexpr std::string_view kMainSite = "https://corvane.app";
constexpr std::string_view kRussianSite = "https://ru.corvane.app";
constexpr std::string_view kAPIContractPath = "/api-contract.md";

// Takes each field of `edited` that differs from `snapshot` into `merged`.
void keepEdits(SettingsWorkingCopy& merged, const SettingsWorkingCopy& edited,
               const SettingsWorkingCopy& snapshot) {
    // Three versions meet here. A field that was 1 in `snapshot`, is 2 in `edited` and 3 in
    // `merged` ends as 2; had it still been 1 in `edited`, the 3 would stay.
    for (std::size_t field = 0; field < SettingsFields::count; ++field) {
        if (!SettingsFields::equals(field, edited, snapshot)) SettingsFields::copy(field, merged, edited);
    }
}

// The names of `fields` as the panes show them, each once, joined for a message.
std::string fieldNames(const std::vector<std::size_t>& fields) {
    std::vector<std::string> names;
    for (const std::size_t field : fields) {
        std::string name = localized(SettingsFields::label(field));
        if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    }
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// Why an action on the stored settings failed: where the file could not be read, said as the
// pane says it, without the path and the system's English.
std::string storedSettingsFailure(const std::exception_ptr& error) {
    // Rethrowing is how the type behind the pointer is found, so `error` must not be null. Other
    // types leave through the empty handler and get the general description.
    try {
        std::rethrow_exception(error);
    } catch (const SettingsReadError&) {
        return localized("Settings could not be read: %@", settingsReadReason(error));
    } catch (...) {
    }
    return errorDescription(error);
}

// What an import did, and what is left for the user to enter: an export carries no secret.
std::string importMessage(const SettingsWriter::ImportOutcome& outcome) {
    std::string message =
        localized(outcome.storedSecrets ? "Config loaded. Filled secrets were saved to the keyring."
                                        : "Config loaded.");
    if (!outcome.missingSecrets.empty()) {
        std::string names;
        for (const auto& name : outcome.missingSecrets) names += (names.empty() ? "" : ", ") + name;
        message += " " + localized("Still to enter: %@.", names);
    }
    return message;
}

}  // namespace

// The initialisers after `dependencies_` read the member because the parameter has been moved
// from. Members are built in the order of their declaration, so `dependencies_` has to be declared
// before those that use it. The provider registry is dereferenced here and must be set.
SettingsSection::SettingsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                                 std::shared_ptr<SummaryProviderDiagnosticsService> diagnostics, Hooks hooks,
                                 QObject* parent)
    : SettingsPageModel(parent),
      dependencies_(std::move(dependencies)),
      diagnostics_(std::move(diagnostics)),
      hooks_(std::move(hooks)),
      providers_(*dependencies_->summaryProviderRegistry),
      calendar_(dependencies_, copy_, this, [this] { emit changed(); }),
      file_(dependencies_) {
    models_.status.modelsDirectoryURL = FluidAudioSTTModelService::modelsDirectoryURL();
    // Connected first, so every view reads the status line after it was brought up to date.
    connect(this, &SettingsSection::changed, this, &SettingsSection::dropStaleStatus);
}

// Remembers, beside the line, its topic, a copy of it and the signature of the working copy at
// this moment; `dropStaleStatus` compares them later. Code that assigns `status_` directly leaves
// the copy behind, and that difference marks the line as a plain outcome.
void SettingsSection::setStatus(StatusLine status, StatusTopic topic) {
    status_ = std::move(status);
    statusTopic_ = topic;
    topicStatus_ = status_;
    topicSignature_ = currentSettingsSignature();
}

// Runs first on each `changed`, so it alters the line without emitting: an emit here would call it
// again. For example, after the refusal "Select a calendar before saving." choosing a calendar
// makes `calendarSetupMessage` return nothing, the texts differ and the line goes.
void SettingsSection::dropStaleStatus() {
    // A line another outcome has since replaced is that outcome's.
    if (status_ != topicStatus_) statusTopic_ = StatusTopic::outcome;
    // "Saved." under a form edited since, or a refusal whose cause was since mended, would tell
    // something no longer true.
    const bool stale =
        (statusTopic_ == StatusTopic::saved && currentSettingsSignature() != topicSignature_) ||
        (statusTopic_ == StatusTopic::setupRefusal && calendarSetupMessage() != status_.text);
    if (!stale) return;
    status_ = {};
    statusTopic_ = StatusTopic::outcome;
}

// The topic is found by rethrowing. Only a `SettingsReadError` gets the unreadable-file topic,
// which lets `followReadableFile` take the line away once the file reads again; a null `error` is
// allowed and means a plain outcome.
void SettingsSection::setFailure(const std::string& text, const std::exception_ptr& error) {
    StatusTopic topic = StatusTopic::outcome;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const SettingsReadError&) {
            topic = StatusTopic::unreadableFile;
        } catch (...) {
        }
    }
    setStatus(StatusLine::error(text), topic);
}

// Returns whether a line was removed and leaves the redraw to the caller. A line that has replaced
// the remembered one is not touched.
bool SettingsSection::followReadableFile() {
    if (statusTopic_ != StatusTopic::unreadableFile || status_ != topicStatus_) return false;
    status_ = {};
    statusTopic_ = StatusTopic::outcome;
    return true;
}

SettingsSection::~SettingsSection() = default;

// Emits even when the new copy equals the old, so a handler of `changed` that writes back without
// comparing would not come to an end.
void SettingsSection::setSettingsCopy(SettingsWorkingCopy copy) {
    copy_ = std::move(copy);
    emit changed();
}

std::vector<AutomationSourceID> SettingsSection::automationSourceRegistryIDs() const {
    std::vector<AutomationSourceID> ids;
    for (const auto& module : dependencies_->automationSourceRegistry->modules()) ids.push_back(module->id());
    return ids;
}

std::vector<AutomationSourceID> SettingsSection::automationSourceModuleIDs() const {
    std::vector<AutomationSourceID> ids;
    for (const auto& module : automationSourceModules()) ids.push_back(module->id());
    return ids;
}

std::vector<std::shared_ptr<const AutomationSourceModule>> SettingsSection::automationSourceModules() const {
    std::vector<std::shared_ptr<const AutomationSourceModule>> modules;
    for (const auto& module : dependencies_->automationSourceRegistry->modules()) {
        if (module->hasSettingsView()) modules.push_back(module);
    }
    return modules;
}

// Follows the language chosen in the pane, saved or not. A selection other than the two codes
// leaves the choice to the system language, so with a Russian system and no fixed selection the
// Russian site is used.
std::string SettingsSection::apiDocsURL() const {
    const std::string& selection = copy_.languageSelection;
    bool russian = selection == "ru";
    if (selection != "ru" && selection != "en") {
        russian = LanguagePreferences::normalizedSupportedLanguageCode(
                      LanguagePreferences::systemPreferredLanguageIdentifier()) == "ru";
    }
    return std::string(russian ? kRussianSite : kMainSite) + std::string(kAPIContractPath);
}

// Without a baseline the answer is false, although `copy_` may then hold only defaults;
// `saveSettings` therefore tests the baseline itself.
bool SettingsSection::hasUnsavedSettings() const {
    return savedSignature_ && *savedSignature_ != currentSettingsSignature();
}

std::optional<std::string> SettingsSection::settingsReadMessage() const {
    if (!file_.readError()) return std::nullopt;
    return localized("Settings could not be read: %@", *file_.readError());
}

void SettingsSection::copyToPasteboard(const std::string& text) {
    if (dependencies_->clipboard) dependencies_->clipboard->setPlainText(text);
}

void SettingsSection::openURL(const std::string& address) {
    if (address.empty()) return;
    if (const auto& open = dependencies_->openURL) open(address);
}

void SettingsSection::showTranscriptionModels(TranscriptionModelsState models) {
    models_ = std::move(models);
    emit changed();
}

void SettingsSection::dismissStatusLine() {
    if (!status_.text) return;
    status_ = {};
    emit changed();
}

void SettingsSection::log(const std::string& message, LoggingService::LogLevel level,
                          const char* component) const {
    dashboard::logOnWorker(dependencies_->loggingService, message, level, component);
}

// ---- Loading and the saved baseline.

SettingsWorkingCopy SettingsSection::loadSettings(const DashboardDependencies& dependencies) {
    return SettingsWriter::readStored(dependencies).copy;
}

// The shortcut needs a finished first load: until then the pane has no stored values, so the file
// is read even beside a write.
QFuture<SettingsSection::SettingsRead> SettingsSection::readForRefresh() const {
    // A read beside a write of the dashboard's own would be dropped anyway.
    if (hasLoaded_ && (settingsWriteRunning() || pendingAutopilotSwitches_ > 0))
        return QtFuture::makeReadyFuture(file_.unchanged());
    return file_.read(hasLoaded_);
}

// `takeProblem` runs first because `read` is then moved into `applyStored`. The result says
// whether something shown changed; no signal is sent from here.
bool SettingsSection::applyLoad(SettingsRead read) {
    const bool problemChanged = file_.takeProblem(read);
    return applyStored(std::move(read)) || problemChanged;
}

bool SettingsSection::applyStored(SettingsRead read) {
    dashboard::Attempt<StoredWorkingCopy>& loaded = read.attempt;
    if (hasLoaded_) {
        // A read that overlapped a write of the dashboard's own may show the file from before it:
        // the next refresh reads again.
        if (file_.overlapsWrite(read) || settingsWriteRunning() || pendingAutopilotSwitches_ > 0)
            return false;
        if (loaded.value) {
            // Called before `showStored`, which may set a line of its own, and kept in a variable
            // so that `||` cannot skip it.
            const bool refusalDropped = followReadableFile();
            return showStored(std::move(*loaded.value)) || refusalDropped;
        }
        // Unreadable now: the pane says so at once, and a save is refused by its own read.
        return loaded.error && file_.takeReadError(read);
    }
    // First load: `copy_` is replaced whole, and the selection and baseline are taken from it
    // afterwards. A baseline made earlier would describe the defaults and show the loaded values
    // as unsaved edits. `hasLoaded_` turns true only here, so after a failed read the next one
    // comes this way again.
    if (loaded.value) {
        copy_ = std::move(loaded.value->copy);
        providersStored_ = loaded.value->providersStored;
        file_.showVersion(loaded.value->version);
        providers_.selectFirst(copy_);
        calendar_.trustStoredConnection();
        setSavedBaseline(signatureParts(copy_));
        hasLoaded_ = true;
        file_.clearReadError();
        followReadableFile();
        return true;
    }
    return loaded.error && file_.takeReadError(read);
}

// One string per field, at the field's own number. The autopilot switch relies on that when it
// replaces a single part, and a save request carries the same key beside the baseline parts.
std::vector<std::string> SettingsSection::signatureParts(const SettingsWorkingCopy& copy) const {
    return SettingsFields::signatureParts(copy, {*dependencies_->summaryProviderRegistry, signatureKey_});
}

std::string SettingsSection::currentSettingsSignature() const {
    return SettingsFields::joined(signatureParts(copy_));
}

void SettingsSection::setSavedBaseline(std::vector<std::string> parts) {
    savedSignature_ = SettingsFields::joined(parts);
    savedParts_ = std::move(parts);
}

// Brings the pane in line with the store after a write of its own. The stored values are read
// again, and the fields edited since `snapshot` was taken are laid over them, so typing during a
// save or import is not lost.
QFuture<void> SettingsSection::rebaseWorkingCopy(SettingsWorkingCopy snapshot) {
    const auto dependencies = dependencies_;
    return dashboard::runLoad(
               std::optional<StoredWorkingCopy>{},
               [dependencies] {
                   return std::optional<StoredWorkingCopy>(SettingsWriter::readStored(*dependencies));
               })
        .then(dashboard::settlingPoint(), [this, alive = QPointer(this), snapshot = std::move(snapshot)](
                                              std::optional<StoredWorkingCopy> read) {
            // The job has its own hold on the dependencies and can end after the section is gone;
            // `alive` is then null and no member may be used.
            if (!alive) return;
            // Not loaded yet (or unreadable): the next refresh loads the whole copy.
            if (!read || !hasLoaded_) {
                // Sends the next `applyStored` down its first-load path, which takes the file's
                // values without merging.
                hasLoaded_ = false;
                return;
            }
            file_.showVersion(read->version);
            // Must come before the stored copy goes into `merged`, because it may replace the
            // provider entries.
            placeProviders(*read);
            const SettingsWorkingCopy* stored = &read->copy;
            const SettingsWorkingCopy& edited = copy_;
            SettingsWorkingCopy merged = *stored;
            keepEdits(merged, edited, snapshot);
            // `edited` refers to `copy_` itself, so this comparison has to be finished before the
            // merged value is moved in.
            const bool connectionEdited =
                edited.calendarConnectionSignature() != snapshot.calendarConnectionSignature() ||
                edited.calDAVCalendarID != snapshot.calDAVCalendarID;
            copy_ = std::move(merged);
            providers_.keepSelection(copy_);
            if (!connectionEdited) calendar_.trustStoredConnection();
            // The baseline is made from the stored values, not the merged ones, so edits that were
            // kept still count as unsaved.
            setSavedBaseline(signatureParts(*stored));
            emit changed();
        });
}

void SettingsSection::placeProviders(StoredWorkingCopy& stored) {
    // A file without providers loads a made-up entry with a new id each time: a pane that shows
    // no stored provider either keeps the entries it shows, and one that showed stored ones (a
    // backup restored over them) shows the file's none.
    if (!stored.providersStored)
        stored.copy.summaryProviderEntries =
            providersStored_ ? std::vector<SummaryProviderConfiguration>{} : copy_.summaryProviderEntries;
    // Updated last: the choice above needs to know what the pane showed before.
    providersStored_ = stored.providersStored;
}

bool SettingsSection::showStored(StoredWorkingCopy stored) {
    // Settles made-up provider entries before the signature is taken; their new ids would
    // otherwise look like a change made outside.
    placeProviders(stored);
    file_.showVersion(stored.version);
    const bool wasUnreadable = file_.readError().has_value();
    file_.clearReadError();
    const std::vector<std::string> storedParts = signatureParts(stored.copy);
    // Equal parts mean the file holds what the pane last took in, so there is nothing to merge and
    // unsaved edits stay as they are.
    if (storedParts == savedParts_) return wasUnreadable;
    // A three-way merge: the file's values, the pane's values and the baseline the edits started
    // from. `changed` lists the fields to name in the message, `edited` tells that unsaved edits
    // were kept, and `baseline` becomes the new point of comparison.
    SettingsFileFollower::Merge merge = SettingsFileFollower::merge(
        std::move(stored.copy), storedParts, copy_, signatureParts(copy_), savedParts_);
    copy_ = std::move(merge.copy);
    providers_.keepSelection(copy_);
    if (!merge.connectionEdited) calendar_.trustStoredConnection();
    // Calendars found on another server, or for another user, are not this connection's.
    if (merge.connectionChanged && !merge.connectionEdited) calendar_.forgetFound();
    setSavedBaseline(std::move(merge.baseline));
    std::string message =
        localized("The settings file changed outside the dashboard: the pane shows what it holds now.");
    if (!merge.changed.empty()) message += " " + localized("Changed: %@.", fieldNames(merge.changed));
    if (merge.edited) message += " " + localized("Your unsaved changes are kept.");
    setStatus(StatusLine::info(std::move(message)), StatusTopic::outcome);
    return true;
}

// ---- Saving.

void SettingsSection::saveSettings() {
    // Each refusal comes before `isSaving_` is set, so none of them has to take it back. With
    // nothing edited the call ends without a message.
    if (savedSignature_ && !hasUnsavedSettings()) return;
    // A working copy that never came from the file holds defaults, not what is stored.
    if (!savedSignature_) {
        // Without a baseline and without a read error, no load has come in yet, and the request is
        // dropped without a message.
        if (const auto& readError = file_.readError()) {
            setStatus(StatusLine::error(localized("Settings could not be read: %@", *readError)),
                      StatusTopic::unreadableFile);
            emit changed();
        }
        return;
    }
    if (auto message = calendarSetupMessage()) {
        setStatus(StatusLine::error(std::move(*message)), StatusTopic::setupRefusal);
        emit changed();
        return;
    }
    // A key replacement or an import stores secrets of its own: saving now could write the
    // key shown before it back over the new one.
    if (settingsWriteRunning()) return;
    isSaving_ = true;
    status_ = {};
    emit changed();
    // The switch is shown once it is stored: the snapshot waits for it.
    if (pendingAutopilotSwitches_ > 0) {
        // `isSaving_` stays set while waiting; the continuation of the last pending switch calls
        // `startSave`.
        saveWaitsForAutopilotSwitch_ = true;
        return;
    }
    startSave();
}

void SettingsSection::startSave() {
    saveWaitsForAutopilotSwitch_ = false;
    // Asked again because of the wait: an edit may have been undone meanwhile, or the stored
    // switch may have been the only difference.
    if (!hasUnsavedSettings()) {
        isSaving_ = false;
        emit changed();
        return;
    }
    // The values saved are those of this moment; what is typed meanwhile stays in the working
    // copy as an unsaved edit.
    auto request = std::make_shared<SettingsWriter::SaveRequest>();
    // The snapshot serves twice: it is what gets stored, and later the base from which
    // `rebaseWorkingCopy` tells newer edits. The baseline parts go along as the state the edits
    // were made on.
    request->snapshot = copy_;
    request->baselineParts = savedParts_;
    request->baselineProvidersStored = providersStored_;
    request->signatureKey = signatureKey_;
    runSaveRequest(std::move(request));
}

// Calls itself again after the user settles a conflict: the same request goes out with the answers
// added, until it is stored, fails or is cancelled. The snapshot does not change between rounds,
// so edits made after it was taken stay unsaved.
void SettingsSection::runSaveRequest(std::shared_ptr<SettingsWriter::SaveRequest> request) {
    const auto dependencies = dependencies_;
    // Captures `this` without a guard, so it may be called only after the `alive` test. It clears
    // `isSaving_`, without which the pane would stay in its saving state.
    const auto fail = [this](const std::string& description, const std::exception_ptr& error = {}) {
        isSaving_ = false;
        setFailure(description, error);
        emit changed();
    };
    file_.write([dependencies, request] { return SettingsWriter::save(*dependencies, *request); })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), request, fail](SettingsWriter::SaveOutcome outcome) {
                  if (!alive) return;
                  if (outcome.changedElsewhere) {
                      isSaving_ = false;
                      showStored(std::move(*outcome.changedElsewhere));
                      // Set after `showStored`, which can put up a line of its own; this one says
                      // that nothing was saved and has to win.
                      status_ = StatusLine::error(localized(
                          "Not saved: the settings file changed outside the dashboard. Check what the pane "
                          "shows now and save again."));
                      emit changed();
                      return;
                  }
                  if (!outcome.conflicts.empty()) {
                      std::vector<std::size_t> fields;
                      for (const auto& [field, part] : outcome.conflicts) fields.push_back(field);
                      const std::string names = fieldNames(fields);
                      // With nobody to ask, a conflict counts as cancelled, so neither side is
                      // overwritten unasked.
                      const auto& question = dependencies_->settingsSaveConflictQuestion;
                      const auto choice = question ? question->resolveSaveConflict(names)
                                                   : SettingsSaveConflictQuestion::Choice::cancel;
                      if (choice == SettingsSaveConflictQuestion::Choice::cancel)
                          return fail(localized("Not saved: changed elsewhere meanwhile: %@", names));
                      const bool useTyped = choice == SettingsSaveConflictQuestion::Choice::useTyped;
                      for (const auto& [field, part] : outcome.conflicts)
                          request->answers[field] = {part, useTyped};
                      runSaveRequest(request);
                      return;
                  }
                  if (outcome.error) return fail(storedSettingsFailure(outcome.error), outcome.error);
                  finishSave(std::move(outcome), request->snapshot);
              });
}

// Runs in steps: the voice processing action on a worker, if it is needed, then the rebase, then
// the message. `isSaving_` stays set until the last step or a failed action.
void SettingsSection::finishSave(SettingsWriter::SaveOutcome outcome, const SettingsWorkingCopy& snapshot) {
    // The settings now hold the new values (the local API restarted on them as they were
    // stored): the taskbar entry follows, whatever comes after.
    DockIconController::apply(outcome.saved.application.hideDockIcon);
    QFuture<std::exception_ptr> voiceProcessing = QtFuture::makeReadyFuture(std::exception_ptr{});
    if (outcome.voiceProcessingChanged && dependencies_->applyMicrophoneVoiceProcessingAction) {
        const bool enabled = outcome.saved.recording.microphoneVoiceProcessingEnabled;
        voiceProcessing = dashboard::run(dashboard::workers(), [dependencies = dependencies_, enabled] {
            try {
                // An exception is handed on as a value. Thrown out of the job it would skip the
                // plain `then` step, and `isSaving_` would not be cleared.
                dependencies->applyMicrophoneVoiceProcessingAction(enabled);
                return std::exception_ptr{};
            } catch (...) {
                return std::current_exception();
            }
        });
    }
    voiceProcessing.then(dashboard::settlingPoint(), [this, alive = QPointer(this), snapshot,
                                                      languageChanged =
                                                          outcome.languageChanged](std::exception_ptr error) {
        if (!alive) return;
        if (error) {
            isSaving_ = false;
            status_ = StatusLine::error(errorDescription(error));
            emit changed();
            return;
        }
        log("Dashboard settings updated.", LoggingService::LogLevel::info, "Dashboard");
        rebaseWorkingCopy(snapshot).then(dashboard::settlingPoint(), [this, alive = QPointer(this),
                                                                      languageChanged] {
            if (!alive) return;
            isSaving_ = false;
            if (hooks_.saved) hooks_.saved();
            // Set after the rebase because `setStatus` remembers the signature of the working
            // copy: the rebase can change it, and `dropStaleStatus` would take an earlier "Saved."
            // for stale.
            setStatus(StatusLine::info(languageChanged
                                           ? localized("Saved. Restart Corvane to apply the language change.")
                                           : localized("Saved.")),
                      StatusTopic::saved);
            emit changed();
            if (languageChanged && dependencies_->offerRelaunchForLanguageChange)
                dependencies_->offerRelaunchForLanguageChange();
        });
    });
}

// ---- Export, import and the local API key: they act on the stored settings.

void SettingsSection::exportSettingsConfig() {
    const auto& chooser = dependencies_->settingsFileChooser;
    if (const std::optional<std::filesystem::path> file =
            chooser ? chooser->chooseExportFile() : std::nullopt)
        exportSettingsConfig(file->string());
}

void SettingsSection::exportSettingsConfig(const std::string& path) {
    const bool hadUnsavedSettings = hasUnsavedSettings();
    const auto dependencies = dependencies_;
    dashboard::runAttempt<bool>([dependencies, file = std::filesystem::path(path)] {
        SettingsWriter::exportSettings(*dependencies, file);
        return true;
    })
        .then(dashboard::settlingPoint(), [this, alive = QPointer(this),
                                           hadUnsavedSettings](const dashboard::Attempt<bool>& result) {
            if (!alive) return;
            if (!result.value) {
                setFailure(localized("Failed to export config: %@", storedSettingsFailure(result.error)),
                           result.error);
                emit changed();
                return;
            }
            status_ = StatusLine::info(localized("Config exported with empty password/API key fields."));
            if (!hadUnsavedSettings) setSavedBaseline(signatureParts(copy_));
            emit changed();
        });
}

void SettingsSection::importSettingsConfig() {
    if (settingsWriteRunning()) return;
    const auto& chooser = dependencies_->settingsFileChooser;
    if (const std::optional<std::filesystem::path> file =
            chooser ? chooser->chooseImportFile() : std::nullopt)
        importSettingsConfig(file->string());
}

void SettingsSection::importSettingsConfig(const std::string& path) {
    // Tested again although the dialog version has done so: a page can call this one directly, and
    // a write may have begun while the dialog was open.
    if (settingsWriteRunning()) return;
    // Stays set through the review and `storeImport`, so each way out has to clear it.
    isImporting_ = true;
    emit changed();
    const auto dependencies = dependencies_;
    // Reading, decoding, checking and the review all happen off the GUI thread.
    dashboard::runAttempt<SettingsImportFile>([dependencies, file = std::filesystem::path(path)] {
        return SettingsImportReader::read(*dependencies, file);
    })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this)](const dashboard::Attempt<SettingsImportFile>& decoded) {
                  if (!alive) return;
                  if (!decoded.value) {
                      isImporting_ = false;
                      status_ = StatusLine::error(
                          localized("Failed to load config: %@", errorDescription(decoded.error)));
                      emit changed();
                      return;
                  }
                  const SettingsImportReview& review = decoded.value->review;
                  // No confirmation port counts as a no when the review has something to ask
                  // about; an empty review is stored without a question.
                  const auto& confirmation = dependencies_->settingsImportConfirmation;
                  // Nothing of the file is applied unless the user agreed to what it sets.
                  if (!review.empty() && (!confirmation || !confirmation->confirmImport(review))) {
                      isImporting_ = false;
                      emit changed();
                      return;
                  }
                  storeImport(decoded.value->settings);
              });
}

void SettingsSection::storeImport(AppSettings imported) {
    // Taken when the import is about to be stored. Unsaved edits made before this equal the
    // snapshot and give way to the imported values; what is typed afterwards differs from it and
    // survives the rebase.
    const SettingsWorkingCopy snapshot = copy_;
    const auto dependencies = dependencies_;
    file_
        .write([dependencies, imported = std::move(imported), launchAtLogin = copy_.launchAtLogin] {
            return SettingsWriter::importSettings(*dependencies, imported, launchAtLogin);
        })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), snapshot](SettingsWriter::ImportOutcome outcome) {
                  if (!alive) return;
                  if (outcome.error) {
                      isImporting_ = false;
                      status_ = StatusLine::error(
                          localized("Failed to load config: %@", storedSettingsFailure(outcome.error)));
                      emit changed();
                      return;
                  }
                  if (outcome.settings.application.hideDockIcon != snapshot.hideDockIcon)
                      DockIconController::apply(outcome.settings.application.hideDockIcon);
                  rebaseWorkingCopy(snapshot).then(dashboard::settlingPoint(),
                                                   [this, alive = QPointer(this), outcome] {
                                                       if (!alive) return;
                                                       isImporting_ = false;
                                                       status_ = StatusLine::info(importMessage(outcome));
                                                       emit changed();
                                                       // Today's schedule follows the imported calendar at
                                                       // once, not after the usual pause.
                                                       if (hooks_.saved) hooks_.saved();
                                                       if (hooks_.refresh) hooks_.refresh();
                                                   });
              });
}

void SettingsSection::regenerateLocalApiKey() {
    // A save running now would write the key it read before this one back over it.
    if (settingsWriteRunning()) return;
    const auto dependencies = dependencies_;
    using Replaced = std::pair<std::string, SettingsWriter::VersionStep>;
    // Key and version step come back together: the step goes to `file_` as the section's own
    // write, and only the key field of the working copy is replaced, so other unsaved edits stay.
    dashboard::runBusy(
        this, isRegenerating_, [this] { emit changed(); }, file_.writeAttempt<Replaced>([dependencies] {
            Replaced replaced;
            replaced.first = SettingsWriter::replaceLocalAPIKey(*dependencies, &replaced.second);
            return replaced;
        }),
        [this](const dashboard::Attempt<Replaced>& result) {
            if (!result.value) {
                status_ = StatusLine::error(storedSettingsFailure(result.error));
                return;
            }
            log("Local API key regenerated from Dashboard settings.", LoggingService::LogLevel::info,
                "Settings");
            file_.followOwnWrite(result.value->second);
            copy_.localApiKey = result.value->first;
            status_ = StatusLine::info(localized("API key updated."));
        });
}

// ---- The autopilot switch.

void SettingsSection::toggleAutopilotEnabled() {
    // The pending switches are counted, not flagged, because several uses can be queued. Two quick
    // ones on a switch that is off store on, then off, while the count goes 2, 1, 0; a waiting
    // save starts at 0.
    const auto dependencies = dependencies_;
    ++pendingAutopilotSwitches_;
    using Switched = std::pair<bool, SettingsWriter::VersionStep>;
    // One lane for every settings write: a second use flips what the first one saved.
    file_
        .writeAttempt<Switched>([dependencies] {
            Switched switched;
            switched.first = SettingsWriter::toggleAutopilot(*dependencies, &switched.second);
            return switched;
        })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this)](const dashboard::Attempt<Switched>& result) {
                  if (!alive) return;
                  // Counted down before the outcome is looked at: a failed switch must release a
                  // waiting save too.
                  --pendingAutopilotSwitches_;
                  // A save asked for meanwhile takes its snapshot now, with the switch as stored.
                  const bool startWaitingSave =
                      saveWaitsForAutopilotSwitch_ && pendingAutopilotSwitches_ == 0;
                  if (!result.value) {
                      status_ = StatusLine::error(storedSettingsFailure(result.error));
                      emit changed();
                      if (startWaitingSave) startSave();
                      return;
                  }
                  file_.followOwnWrite(result.value->second);
                  const bool enabled = result.value->first;
                  log(enabled ? "Autopilot enabled from Dashboard." : "Autopilot disabled from Dashboard.",
                      LoggingService::LogLevel::info, "Autopilot");
                  copy_.calendarAutopilotEnabled = enabled;
                  // The switch is saved: it moves the saved baseline too, and only that field of it.
                  if (!savedParts_.empty()) {
                      const std::size_t field =
                          SettingsFields::index<&SettingsWorkingCopy::calendarAutopilotEnabled>();
                      // The other parts stay as they were. New parts for all of `copy_` would turn
                      // unsaved edits into saved ones.
                      auto parts = savedParts_;
                      parts[field] = signatureParts(copy_)[field];
                      setSavedBaseline(std::move(parts));
                  }
                  status_ = StatusLine::info(enabled ? localized("Autopilot enabled.")
                                                     : localized("Autopilot disabled."));
                  emit changed();
                  if (hooks_.refresh) hooks_.refresh();
                  // Comes last, so the snapshot and the baseline both hold the new state of the
                  // switch.
                  if (startWaitingSave) startSave();
              });
}

// ---- Summary provider entries.

void SettingsSection::selectSummaryProviderConfiguration(const std::string& id) {
    providers_.select(id);
    emit changed();
}

void SettingsSection::addSummaryProviderConfiguration(SummaryProvider provider) {
    providers_.add(copy_, provider);
    emit changed();
}

// Redraws only when the list reports a change; a move works the same way.
void SettingsSection::removeSummaryProviderConfiguration(const std::string& id) {
    if (providers_.remove(copy_, id)) emit changed();
}

void SettingsSection::moveSummaryProviderConfiguration(const std::string& id, int direction) {
    if (providers_.move(copy_, id, direction)) emit changed();
}

// Puts the summary values shown in the pane over the stored settings, so a check tests what the
// user sees without saving it. The pane's values are copied before the worker starts. If the
// stored settings cannot be loaded, the defaults with the same values laid over them stand in.
QFuture<AppSettings> SettingsSection::currentSummarySettings() const {
    SummarySettings summary;
    summary.enabled = copy_.summaryEnabled;
    summary.speakerContext = copy_.summarySpeakerContext;
    summary.providers = providers_.normalized(copy_);
    const auto applied = [summary = std::move(summary)](AppSettings settings) {
        settings.summary.enabled = summary.enabled;
        settings.summary.speakerContext = summary.speakerContext;
        settings.summary.providers = summary.providers;
        return settings;
    };
    return dashboard::runLoad(applied(AppSettings{}), [dependencies = dependencies_, applied] {
        return applied(dependencies->appSettingsStore->load(*dependencies->loggingService));
    });
}

void SettingsSection::checkSummaryProviderConfiguration(const std::string& id) {
    const auto& entries = copy_.summaryProviderEntries;
    const auto found = std::ranges::find(entries, id, &SummaryProviderConfiguration::id);
    // An unknown id or a check that `beginCheck` turns down ends here. Once it has said yes,
    // `endCheck` has to follow.
    if (found == entries.end() || !providers_.beginCheck(id)) return;
    // Copied, because an edit during the check can move or remove the entry in the list.
    const SummaryProviderConfiguration configuration = *found;
    emit changed();
    const auto key = copy_.summaryProviderAPIKeys.find(id);
    const std::string typedKey = key == copy_.summaryProviderAPIKeys.end() ? "" : key->second;
    const auto diagnostics = diagnostics_;
    // Noted at the start: if `generation_` has moved on when the answer arrives, the result is
    // dropped, but `endCheck` is still called so that the check does not stay open.
    const std::uint64_t generation = generation_;
    currentSummarySettings()
        .then(dashboard::settlingPoint(),
              [alive = QPointer(this), configuration, typedKey, diagnostics](const AppSettings& settings) {
                  if (!alive) return QFuture<SummaryProviderDiagnosticResult>();
                  return dashboard::runLoad(
                      SummaryProviderDiagnosticResult{SummaryProviderDiagnosticResult::Status::failure, ""},
                      [configuration, typedKey, diagnostics, settings] {
                          return diagnostics->diagnose(configuration, settings, typedKey);
                      });
              })
        .unwrap()
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), id, generation](const SummaryProviderDiagnosticResult& result) {
                  if (!alive) return;
                  providers_.endCheck(id, generation == generation_
                                              ? std::optional<SummaryProviderDiagnosticResult>(result)
                                              : std::nullopt);
                  emit changed();
              });
}

}  // namespace corvane
