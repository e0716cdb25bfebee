#pragma once
#include "views/settings/SettingsPageModel.hpp"

namespace corvane {

class DashboardViewModel;

// The settings pages over the dashboard's view model: reads its state, writes its working
// copy, and runs the actions it already has (speech models, clipboard, opening addresses).
// The other actions go out as the request signals of SettingsPageModel for the view model's
// own operations to answer.
class DashboardSettingsPageModel : public SettingsPageModel {
    Q_OBJECT

  public:
    explicit DashboardSettingsPageModel(DashboardViewModel& viewModel, QObject* parent = nullptr);

    const SettingsWorkingCopy& settingsCopy() const override;
    void setSettingsCopy(SettingsWorkingCopy copy) override;
    const SummaryProviderRegistry& summaryProviderRegistry() const override;
    std::optional<std::string> selectedSummaryProviderConfigurationID() const override;
    bool isCheckingSummaryProvider(const std::string& id) const override;
    std::optional<SummaryProviderDiagnosticResult> summaryProviderDiagnosticResult(
        const std::string& id) const override;
    std::vector<CalendarInfo> discoveredCalendars() const override;
    bool isTestingCalendarSettings() const override;
    bool isLoadingCalendars() const override;
    std::optional<std::string> calendarSettingsMessage() const override;
    bool calendarSettingsMessageIsError() const override;
    std::optional<std::string> verifiedCalendarConnectionSignature() const override;
    TranscriptionModelStatus transcriptionModelStatus() const override;
    bool isDownloadingTranscriptionModels() const override;
    std::optional<std::string> transcriptionModelMessage() const override;
    bool transcriptionModelMessageIsError() const override;
    std::optional<std::string> configTransferMessage() const override;
    bool configTransferMessageIsError() const override;
    std::vector<AutomationSourceID> automationSourceRegistryIDs() const override;
    std::vector<AutomationSourceID> automationSourceModuleIDs() const override;
    std::string apiDocsURL() const override;
    std::optional<std::string> saveMessage() const override;
    bool saveMessageIsError() const override;
    // The working copy's signature differs from the saved one.
    bool hasUnsavedSettings() const override;
    bool canSaveSettings() const override;

    void refreshTranscriptionModelStatus() override;
    void downloadTranscriptionModels() override;
    void copyToPasteboard(const std::string& text) override;
    void openURL(const std::string& address) override;

  private:
    DashboardViewModel& viewModel_;
};

}  // namespace corvane
