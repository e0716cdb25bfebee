#pragma once
// A settings page model over plain fields, for the settings pages' tests and pictures: a test
// sets what the pages read and hears what they ask for through the request signals.
#include <map>
#include <set>

#include "summary/SummaryProviderRegistry.hpp"
#include "views/settings/SettingsPageModel.hpp"

namespace corvane::test {

class FakeSettingsPageModel : public SettingsPageModel {
  public:
    SettingsWorkingCopy copy;
    std::optional<std::string> selectedID;
    std::set<std::string> checkingIDs;
    std::map<std::string, SummaryProviderDiagnosticResult> results;
    std::vector<CalendarInfo> calendars;
    bool testingCalendar = false;
    bool loadingCalendars = false;
    std::optional<std::string> calendarMessage;
    bool calendarMessageIsError = false;
    std::optional<std::string> verifiedSignature;
    TranscriptionModelStatus modelStatus;
    bool downloading = false;
    std::optional<std::string> modelMessage;
    bool modelMessageIsError = false;
    std::optional<std::string> transferMessage;
    bool transferMessageIsError = false;
    std::vector<AutomationSourceID> registryIDs{AutomationSourceID::calDAV, AutomationSourceID::localHTTPAPI,
                                                AutomationSourceID::windowObserver};
    std::vector<AutomationSourceID> sourceViewIDs{AutomationSourceID::windowObserver};
    std::string docsURL = "https://corvane.app/api-contract.md";
    std::optional<std::string> savedMessage;
    bool savedMessageIsError = false;
    bool unsaved = false;
    bool canSave = true;
    int copyWrites = 0;
    std::set<SummaryProvider> notAddable;

    // Tells the pages that the fields changed.
    void publish() { emit changed(); }

    const SettingsWorkingCopy& settingsCopy() const override { return copy; }
    void setSettingsCopy(SettingsWorkingCopy value) override {
        ++copyWrites;
        copy = std::move(value);
        emit changed();
    }
    const SummaryProviderRegistry& summaryProviderRegistry() const override {
        return SummaryProviderRegistry::defaultRegistry();
    }
    std::optional<std::string> selectedSummaryProviderConfigurationID() const override { return selectedID; }
    bool isCheckingSummaryProvider(const std::string& id) const override { return checkingIDs.contains(id); }
    std::optional<SummaryProviderDiagnosticResult> summaryProviderDiagnosticResult(
        const std::string& id) const override {
        const auto found = results.find(id);
        return found == results.end() ? std::nullopt : std::optional(found->second);
    }
    bool canAddSummaryProviderConfiguration(SummaryProvider provider) const override {
        return !notAddable.contains(provider) &&
               SettingsPageModel::canAddSummaryProviderConfiguration(provider);
    }
    std::vector<CalendarInfo> discoveredCalendars() const override { return calendars; }
    bool isTestingCalendarSettings() const override { return testingCalendar; }
    bool isLoadingCalendars() const override { return loadingCalendars; }
    std::optional<std::string> calendarSettingsMessage() const override { return calendarMessage; }
    bool calendarSettingsMessageIsError() const override { return calendarMessageIsError; }
    std::optional<std::string> verifiedCalendarConnectionSignature() const override {
        return verifiedSignature;
    }
    TranscriptionModelStatus transcriptionModelStatus() const override { return modelStatus; }
    bool isDownloadingTranscriptionModels() const override { return downloading; }
    std::optional<std::string> transcriptionModelMessage() const override { return modelMessage; }
    bool transcriptionModelMessageIsError() const override { return modelMessageIsError; }
    std::optional<std::string> configTransferMessage() const override { return transferMessage; }
    bool configTransferMessageIsError() const override { return transferMessageIsError; }
    std::vector<AutomationSourceID> automationSourceRegistryIDs() const override { return registryIDs; }
    std::vector<AutomationSourceID> automationSourceModuleIDs() const override { return sourceViewIDs; }
    std::string apiDocsURL() const override { return docsURL; }
    std::optional<std::string> saveMessage() const override { return savedMessage; }
    bool saveMessageIsError() const override { return savedMessageIsError; }
    bool hasUnsavedSettings() const override { return unsaved; }
    bool canSaveSettings() const override { return canSave; }
};

}  // namespace corvane::test
