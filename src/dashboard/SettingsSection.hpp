#pragma once
#include <QFuture>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/SecureRandom.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettings.hpp"
#include "dashboard/DashboardDependencies.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/SettingsCalendarCheck.hpp"
#include "dashboard/SettingsFileFollower.hpp"
#include "dashboard/SettingsPageModel.hpp"
#include "dashboard/SettingsWriter.hpp"
#include "dashboard/SummaryProviderList.hpp"

namespace corvane {

class AutomationSourceModule;
class SummaryProviderDiagnosticsService;

// The dashboard's settings: the working copy the panes edit, the saved baseline it is compared
// with, and what acts on them or on the stored settings (save, import and export, a new local API
// key, the calendar check (a SettingsCalendarCheck on the working copy), the autopilot switch, the
// summary provider entries). It serves the settings pages directly and announces every change
// through `changed`; saves, imports, exports, key replacements and autopilot switches report on
// its one status line, where a new outcome replaces the old. Every file, keychain and network
// call runs off the GUI thread; the settings are stored one write at a time, in the order asked
// for.
class SettingsSection : public SettingsPageModel {
    Q_OBJECT

  public:
    // What the section asks of the rest of the dashboard.
    struct Hooks {
        // A save stored new settings: today's schedule is loaded afresh.
        std::function<void()> saved;
        // An import or an autopilot switch stored settings: every pane reloads.
        std::function<void()> refresh;
    };

    SettingsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                    std::shared_ptr<SummaryProviderDiagnosticsService> diagnostics, Hooks hooks,
                    QObject* parent = nullptr);
    ~SettingsSection() override;

    // The page model.
    const SettingsWorkingCopy& settingsCopy() const override { return copy_; }
    void setSettingsCopy(SettingsWorkingCopy copy) override;
    const SummaryProviderRegistry& summaryProviderRegistry() const override {
        return *dependencies_->summaryProviderRegistry;
    }
    const SummaryProviderListState& summaryProviderList() const override { return providers_.state(); }
    bool canAddSummaryProviderConfiguration(SummaryProvider provider) const override {
        return providers_.canAdd(copy_, provider);
    }
    const CalendarCheckState& calendarCheck() const override { return calendar_.state(); }
    const TranscriptionModelsState& transcriptionModels() const override { return models_; }
    std::vector<AutomationSourceID> automationSourceRegistryIDs() const override;
    std::vector<AutomationSourceID> automationSourceModuleIDs() const override;
    // The local API's contract on the Russian or the main site, after the language choice.
    std::string apiDocsURL() const override;
    const StatusLine& statusLine() const override { return status_; }
    void dismissStatusLine() override;
    // Loaded settings whose signature differs from the saved one.
    bool hasUnsavedSettings() const override;
    bool canSaveSettings() const override { return !isSaving_ && hasUnsavedSettings(); }
    std::optional<std::string> settingsReadMessage() const override;

    void selectSummaryProviderConfiguration(const std::string& id) override;
    void addSummaryProviderConfiguration(SummaryProvider provider) override;
    void removeSummaryProviderConfiguration(const std::string& id) override;
    void moveSummaryProviderConfiguration(const std::string& id, int direction) override;
    void checkSummaryProviderConfiguration(const std::string& id) override;
    void loadCalendars() override { calendar_.loadCalendars(); }
    void selectCalendar(const CalendarInfo& calendar) override { calendar_.select(calendar); }
    // Replaces the stored settings by the file, once the user has seen what in it runs commands,
    // reaches other computers or becomes a secret.
    void importSettingsConfig(const std::string& path) override;
    // Writes the stored settings, without any secret or reference, to the file.
    void exportSettingsConfig(const std::string& path) override;
    void regenerateLocalApiKey() override;
    void copyToPasteboard(const std::string& text) override;
    void openURL(const std::string& address) override;
    // Writes the working copy: secrets first, then the settings file; a failure puts the
    // secrets back. Edits typed meanwhile stay as typed; only the saved baseline moves.
    void saveSettings() override;

    // The same two with the file panel of the dependencies.
    void exportSettingsConfig();
    void importSettingsConfig();
    void testCalendarSettings() { calendar_.test(); }
    // Flips the saved autopilot switch alone; uses close together run one after another.
    void toggleAutopilotEnabled();

    // A save, an import or a key replacement is running: each refuses to start beside the
    // others, so none of them writes back a secret another one just replaced.
    bool isSavingSettings() const { return isSaving_; }
    bool isImportingSettings() const { return isImporting_; }
    bool isRegeneratingLocalApiKey() const { return isRegenerating_; }

    // Loading, by the dashboard's refresh. The working copy as stored: settings file and secret
    // store (a stored CalDAV password as the mask). Blocks; runs on a worker thread. Throws
    // SettingsReadError when the file is there but could not be read: defaults in its place
    // would later be saved over it.
    static SettingsWorkingCopy loadSettings(const DashboardDependencies& dependencies);
    // Nothing loaded yet (or the last load failed, or a save or import asked for a reload).
    bool needsLoad() const { return !hasLoaded_; }
    // What one refresh read of the settings: nothing when the copy is loaded and the store has
    // not changed since.
    using SettingsRead = SettingsFileFollower::Read;
    // The whole copy while none is loaded; once one is, the stored settings again whenever the
    // store has changed since (a restored file, another program), so the panes never show values
    // the file no longer holds.
    QFuture<SettingsRead> readForRefresh() const;
    // Takes what the refresh read; whether the panes have anything new to show. The refresh
    // announces it with the rest of what it applied. Stored settings that changed under a loaded
    // copy replace every value nobody edited, and the status line says so.
    bool applyLoad(SettingsRead read);
    // Why the settings file could not be read for the working copy: while it is, the working copy
    // holds no stored value and is neither saved nor exported.
    const std::optional<std::string>& settingsReadError() const { return file_.readError(); }
    // While the store cannot read the file: why, and which settings the services use meanwhile.
    std::optional<std::string> settingsFileProblemMessage() const { return file_.problemMessage(); }
    const std::optional<std::string>& savedSettingsSignature() const { return savedSignature_; }
    // The change fingerprint of the working copy: equal signatures, no unsaved change.
    std::string currentSettingsSignature() const;

    // What the working copy's summary settings make of the stored settings (defaults when they
    // cannot be read): its switch, speaker context and normalized providers; typed API keys are
    // not in it. Reads on a worker; lands on the GUI thread.
    QFuture<AppSettings> currentSummarySettings() const;
    std::optional<SummaryProviderConfiguration> selectedSummaryProviderConfiguration() const {
        return providers_.selected(copy_);
    }
    // The automation source modules that bring a settings view, in registry order.
    std::vector<std::shared_ptr<const AutomationSourceModule>> automationSourceModules() const;
    // The speech models as the transcription page shows them; their owner tells.
    void showTranscriptionModels(TranscriptionModelsState models);
    // Drops what is still under way (the window closed): a provider check lands no answer.
    void dropRunningWork() { ++generation_; }

  private:
    std::vector<std::string> signatureParts(const SettingsWorkingCopy& copy) const;
    void setSavedBaseline(std::vector<std::string> parts);
    // The stored settings under a loaded copy: the values nobody edited follow them, edited ones
    // stay edited against the baseline they were typed over. Whether anything shown changed.
    bool showStored(StoredWorkingCopy stored);
    // A read of the stored settings, what the file says of itself aside.
    bool applyStored(SettingsRead read);
    void placeProviders(StoredWorkingCopy& stored);
    // The save once no autopilot switch is still being stored: takes the snapshot and writes it.
    void startSave();
    void runSaveRequest(std::shared_ptr<SettingsWriter::SaveRequest> request);
    void finishSave(SettingsWriter::SaveOutcome outcome, const SettingsWorkingCopy& snapshot);
    // After a save or an import: the stored working copy replaces the values nobody edited
    // since `snapshot` was taken, and becomes the saved baseline.
    QFuture<void> rebaseWorkingCopy(SettingsWorkingCopy snapshot);
    void storeImport(AppSettings imported);
    bool settingsWriteRunning() const { return isSaving_ || isImporting_ || isRegenerating_; }
    void log(const std::string& message, LoggingService::LogLevel level, const char* component) const;

    std::shared_ptr<const DashboardDependencies> dependencies_;
    std::shared_ptr<SummaryProviderDiagnosticsService> diagnostics_;
    Hooks hooks_;
    SettingsWorkingCopy copy_;
    SummaryProviderList providers_;
    // Checks the connection copy_ holds, and picks a calendar in it.
    SettingsCalendarCheck calendar_;
    TranscriptionModelsState models_;
    StatusLine status_;
    // What the status line reports that later edits, checks or reads can make untrue.
    // `unreadableFile`: an action refused because the file could not be read, untrue once it reads.
    enum class StatusTopic { outcome, setupRefusal, saved, unreadableFile };
    StatusTopic statusTopic_ = StatusTopic::outcome;
    StatusLine topicStatus_;
    std::string topicSignature_;
    void setStatus(StatusLine status, StatusTopic topic);
    void dropStaleStatus();
    // A failed action on the stored settings, as storedSettingsFailure() words it.
    void setFailure(const std::string& text, const std::exception_ptr& error);
    // The file read: a refusal because it could not be read is no longer true.
    bool followReadableFile();
    bool isSaving_ = false;
    bool isImporting_ = false;
    bool isRegenerating_ = false;
    bool hasLoaded_ = false;
    // The provider entries of the saved baseline came from the file, not made up for a file
    // without any.
    bool providersStored_ = true;
    std::optional<std::string> savedSignature_;
    // The saved baseline's parts, so one field of it can move without a reload.
    std::vector<std::string> savedParts_;
    const std::string signatureKey_ = lowercaseHex(secureRandomBytes(32));
    // Autopilot switches still on their way to the file, and a save asked for meanwhile, which
    // starts (and takes its snapshot) once they are stored.
    int pendingAutopilotSwitches_ = 0;
    bool saveWaitsForAutopilotSwitch_ = false;
    std::uint64_t generation_ = 0;
    // Last: the writes still running end before anything else of the section goes.
    SettingsFileFollower file_;
};

}  // namespace corvane
