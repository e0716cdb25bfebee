/*
 * Puts the interface the settings pages use on top of the dashboard's view model. Reads and
 * operations pass straight through to viewModel_ and nothing is cached here, so every read gives
 * what the view model holds at that moment. Changes travel back as signals: the constructor relays
 * the view model's and its transcription section's signals as changed, after which a page has to
 * read again. Operations on an existing provider entry arrive with an id, which entry() turns into
 * the entry that the view model expects.
 */
#include "views/settings/DashboardSettingsPageModel.hpp"

#include "automation/AutomationSourceModule.hpp"
#include "automation/AutomationSourceRegistry.hpp"
#include "core/localization/Localized.hpp"
#include "dashboard/DashboardViewModel.hpp"

namespace corvane {

// Joins three source signals into the single changed signal. It carries no hint of what changed,
// so a listener should re-read everything it shows. The view model is held by reference and must
// outlive this object; Qt drops the connections when either side is destroyed, but the reference
// would be left dangling.
DashboardSettingsPageModel::DashboardSettingsPageModel(DashboardViewModel& viewModel, QObject* parent)
    : SettingsPageModel(parent), viewModel_(viewModel) {
    // Both signals must have the same member pointer type, or the braced list cannot be deduced. A
    // signal with other parameters needs a connect call of its own.
    for (const auto signal :
         {&DashboardViewModel::settingsCopyChanged, &DashboardViewModel::saveStateChanged})
        connect(&viewModel_, signal, this, &SettingsPageModel::changed);
    // The transcription section is an object with its own signal, and the status, download and
    // message reads below come from it, so it is relayed separately.
    connect(&viewModel_.transcriptionModels(), &DashboardTranscriptionModelsSection::changed, this,
            &SettingsPageModel::changed);
}

// Hands out a reference, not a copy. To edit, copy the value, change the copy and pass it to
// setSettingsCopy().
const SettingsWorkingCopy& DashboardSettingsPageModel::settingsCopy() const {
    return viewModel_.settingsCopy();
}
// Replaces the whole working copy, so a caller must start from settingsCopy() to keep the fields
// it does not mean to change. Taken by value and moved on, which spares a second copy.
void DashboardSettingsPageModel::setSettingsCopy(SettingsWorkingCopy copy) {
    viewModel_.setSettingsCopy(std::move(copy));
}
// The dependencies must hold a summary provider registry, because the pointer is dereferenced
// unchecked.
const SummaryProviderRegistry& DashboardSettingsPageModel::summaryProviderRegistry() const {
    return *viewModel_.dependencies().summaryProviderRegistry;
}
std::optional<std::string> DashboardSettingsPageModel::selectedSummaryProviderConfigurationID() const {
    return viewModel_.selectedSummaryProviderConfigurationID();
}
bool DashboardSettingsPageModel::isCheckingSummaryProvider(const std::string& id) const {
    return viewModel_.checkingSummaryProviderIDs().contains(id);
}
// An id without a stored result gives nullopt, which a page can tell apart from a failed check. A
// found result is copied out, so the caller holds nothing inside the view model's map.
std::optional<SummaryProviderDiagnosticResult> DashboardSettingsPageModel::summaryProviderDiagnosticResult(
    const std::string& id) const {
    const auto& results = viewModel_.summaryProviderDiagnosticResults();
    const auto found = results.find(id);
    if (found == results.end()) return std::nullopt;
    return found->second;
}
std::vector<CalendarInfo> DashboardSettingsPageModel::discoveredCalendars() const {
    return viewModel_.discoveredCalendars();
}
bool DashboardSettingsPageModel::isTestingCalendarSettings() const {
    return viewModel_.isTestingCalendarSettings();
}
bool DashboardSettingsPageModel::isLoadingCalendars() const {
    return viewModel_.isLoadingCalendars();
}
std::optional<std::string> DashboardSettingsPageModel::calendarSettingsMessage() const {
    return viewModel_.calendarSettingsMessage();
}
bool DashboardSettingsPageModel::calendarSettingsMessageIsError() const {
    return viewModel_.calendarSettingsMessageIsError();
}
std::optional<std::string> DashboardSettingsPageModel::verifiedCalendarConnectionSignature() const {
    return viewModel_.verifiedCalendarConnectionSignature();
}
TranscriptionModelStatus DashboardSettingsPageModel::transcriptionModelStatus() const {
    return viewModel_.transcriptionModels().transcriptionModelStatus();
}
bool DashboardSettingsPageModel::isDownloadingTranscriptionModels() const {
    return viewModel_.transcriptionModels().isDownloadingTranscriptionModels();
}
// The section keeps text and error flag in one message object; this method and the next read its
// two halves.
std::optional<std::string> DashboardSettingsPageModel::transcriptionModelMessage() const {
    return viewModel_.transcriptionModels().transcriptionModelMessage().text;
}
bool DashboardSettingsPageModel::transcriptionModelMessageIsError() const {
    return viewModel_.transcriptionModels().transcriptionModelMessage().isError;
}
std::optional<std::string> DashboardSettingsPageModel::configTransferMessage() const {
    return viewModel_.configTransferMessage();
}
bool DashboardSettingsPageModel::configTransferMessageIsError() const {
    return viewModel_.configTransferMessageIsError();
}
// Ids of the modules in the injected registry, in the registry's order. The next method lists the
// view model's own modules instead, so the two results need not match.
std::vector<AutomationSourceID> DashboardSettingsPageModel::automationSourceRegistryIDs() const {
    std::vector<AutomationSourceID> ids;
    for (const auto& module : viewModel_.dependencies().automationSourceRegistry->modules())
        ids.push_back(module->id());
    return ids;
}
std::vector<AutomationSourceID> DashboardSettingsPageModel::automationSourceModuleIDs() const {
    std::vector<AutomationSourceID> ids;
    for (const auto& module : viewModel_.automationSourceModules()) ids.push_back(module->id());
    return ids;
}
std::string DashboardSettingsPageModel::apiDocsURL() const {
    return viewModel_.apiDocsURL();
}
std::optional<std::string> DashboardSettingsPageModel::saveMessage() const {
    return viewModel_.saveMessage();
}
bool DashboardSettingsPageModel::saveMessageIsError() const {
    return viewModel_.saveMessageIsError();
}
// No read error gives nullopt. Otherwise the error text is passed as the argument for the
// placeholder, which keeps the localized key the same for every error.
std::optional<std::string> DashboardSettingsPageModel::settingsReadMessage() const {
    if (!viewModel_.settingsReadError()) return std::nullopt;
    return localized("Settings could not be read: %@", *viewModel_.settingsReadError());
}

bool DashboardSettingsPageModel::hasUnsavedSettings() const {
    return viewModel_.hasUnsavedSettings();
}
bool DashboardSettingsPageModel::canSaveSettings() const {
    return viewModel_.canSaveSettings();
}
bool DashboardSettingsPageModel::canAddSummaryProviderConfiguration(SummaryProvider provider) const {
    return viewModel_.canAddSummaryProviderConfiguration(provider);
}
bool DashboardSettingsPageModel::calendarConnectionVerified() const {
    return viewModel_.calendarConnectionVerified();
}
std::optional<std::string> DashboardSettingsPageModel::calendarSetupMessage() const {
    return viewModel_.calendarSetupMessage();
}

// Linear search of the working copy, so entries not yet saved are found too; with duplicate ids
// the first one wins. It returns a copy, so the view model can erase or reorder its entries while
// it still uses the argument it was given.
std::optional<SummaryProviderConfiguration> DashboardSettingsPageModel::entry(const std::string& id) const {
    for (const auto& configuration : viewModel_.settingsCopy().summaryProviderEntries) {
        if (configuration.id == id) return configuration;
    }
    return std::nullopt;
}
// An id that is no longer in the working copy is ignored, as in the remove, move and check
// operations below.
void DashboardSettingsPageModel::selectSummaryProviderConfiguration(const std::string& id) {
    if (const auto configuration = entry(id)) viewModel_.selectSummaryProviderConfiguration(*configuration);
}
void DashboardSettingsPageModel::addSummaryProviderConfiguration(SummaryProvider provider) {
    viewModel_.addSummaryProviderConfiguration(provider);
}
void DashboardSettingsPageModel::removeSummaryProviderConfiguration(const std::string& id) {
    if (const auto configuration = entry(id)) viewModel_.removeSummaryProviderConfiguration(*configuration);
}
void DashboardSettingsPageModel::moveSummaryProviderConfiguration(const std::string& id, int direction) {
    if (const auto configuration = entry(id))
        viewModel_.moveSummaryProviderConfiguration(*configuration, direction);
}
// The entry comes from the working copy, so the check is handed the values as currently edited,
// saved or not.
void DashboardSettingsPageModel::checkSummaryProviderConfiguration(const std::string& id) {
    if (const auto configuration = entry(id)) viewModel_.checkSummaryProviderConfiguration(*configuration);
}
void DashboardSettingsPageModel::loadCalendars() {
    viewModel_.loadCalendars();
}
void DashboardSettingsPageModel::selectCalendar(const CalendarInfo& calendar) {
    viewModel_.selectCalendar(calendar);
}
void DashboardSettingsPageModel::refreshTranscriptionModelStatus() {
    viewModel_.refreshTranscriptionModelStatus();
}
void DashboardSettingsPageModel::downloadTranscriptionModels() {
    viewModel_.downloadTranscriptionModels();
}
void DashboardSettingsPageModel::importSettingsConfig(const std::string& path) {
    viewModel_.importSettingsConfig(std::filesystem::path(path));
}
void DashboardSettingsPageModel::exportSettingsConfig(const std::string& path) {
    viewModel_.exportSettingsConfig(std::filesystem::path(path));
}
void DashboardSettingsPageModel::regenerateLocalApiKey() {
    viewModel_.regenerateLocalApiKey();
}
void DashboardSettingsPageModel::copyToPasteboard(const std::string& text) {
    viewModel_.copyToPasteboard(text);
}
// Does nothing for an empty address or when the dependencies carry no opener, so callers need not
// test for either.
void DashboardSettingsPageModel::openURL(const std::string& address) {
    if (address.empty()) return;
    if (const auto& open = viewModel_.dependencies().openURL) open(address);
}
void DashboardSettingsPageModel::saveSettings() {
    viewModel_.saveSettings();
}

}  // namespace corvane
