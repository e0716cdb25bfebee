/*
 * Implements the settings page interface by forwarding to one referenced view model, and adds no
 * state of its own. Pages read through the const queries, act through the void operations and
 * learn of the outcome by reading again when the inherited changed signal fires. Because the
 * operations return nothing, a provider id that no longer exists goes unreported.
 */
#pragma once
#include "views/settings/SettingsPageModel.hpp"

namespace corvane {

// A forward declaration is enough here since the class holds only a reference; the source file
// includes the full type.
class DashboardViewModel;

// The settings pages over the dashboard's view model: reads its state, writes its working
// copy and runs its operations. The pages name a provider entry by its id; the view model
// takes the entry itself.
class DashboardSettingsPageModel : public SettingsPageModel {
    Q_OBJECT

  public:
    // The parent owns this object in the Qt sense only; the view model's lifetime stays with
    // whoever created it.
    explicit DashboardSettingsPageModel(DashboardViewModel& viewModel, QObject* parent = nullptr);

    const SettingsWorkingCopy& settingsCopy() const override;
    void setSettingsCopy(SettingsWorkingCopy copy) override;
    const SummaryProviderRegistry& summaryProviderRegistry() const override;
    std::optional<std::string> selectedSummaryProviderConfigurationID() const override;
    bool isCheckingSummaryProvider(const std::string& id) const override;
    // Nullopt means that no result is stored for this id.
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
    // The registry's modules, while automationSourceModuleIDs() lists those the view model holds.
    std::vector<AutomationSourceID> automationSourceRegistryIDs() const override;
    std::vector<AutomationSourceID> automationSourceModuleIDs() const override;
    std::string apiDocsURL() const override;
    std::optional<std::string> saveMessage() const override;
    bool saveMessageIsError() const override;
    // The working copy's signature differs from the saved one.
    bool hasUnsavedSettings() const override;
    // Nullopt as long as the view model reports no read error.
    std::optional<std::string> settingsReadMessage() const override;
    bool canSaveSettings() const override;

    bool canAddSummaryProviderConfiguration(SummaryProvider provider) const override;
    bool calendarConnectionVerified() const override;
    std::optional<std::string> calendarSetupMessage() const override;

    void selectSummaryProviderConfiguration(const std::string& id) override;
    void addSummaryProviderConfiguration(SummaryProvider provider) override;
    // Takes the id rather than a position, so it stays correct after entries have been reordered.
    void removeSummaryProviderConfiguration(const std::string& id) override;
    void moveSummaryProviderConfiguration(const std::string& id, int direction) override;
    void checkSummaryProviderConfiguration(const std::string& id) override;
    void loadCalendars() override;
    void selectCalendar(const CalendarInfo& calendar) override;
    void refreshTranscriptionModelStatus() override;
    void downloadTranscriptionModels() override;
    void importSettingsConfig(const std::string& path) override;
    void exportSettingsConfig(const std::string& path) override;
    void regenerateLocalApiKey() override;
    void copyToPasteboard(const std::string& text) override;
    void openURL(const std::string& address) override;
    void saveSettings() override;

  private:
    // Copy of the first entry in the working copy with this id, or nullopt. The select, remove,
    // move and check operations go through it.
    std::optional<SummaryProviderConfiguration> entry(const std::string& id) const;

    // Not owned, and must outlive this object.
    DashboardViewModel& viewModel_;
};

}  // namespace corvane
