/*
 * Implements the part of the settings pages' model that needs no state of its own: answers worked
 * out from the working copy and the calendar check, and default actions. Data comes in through the
 * virtual getters and goes back as a whole value through `setSettingsCopy`. An action that is not
 * overridden leaves as its request signal, so with nobody connected it has no effect. An override
 * takes the place of that signal.
 */
#include "dashboard/SettingsPageModel.hpp"

#include <algorithm>

#include "core/localization/Localized.hpp"
#include "summary/SummaryProviderRegistry.hpp"

namespace corvane {

// `change` works on a private copy, so observers see one write, and a `change` that throws leaves
// the working copy as it was.
void SettingsPageModel::editSettingsCopy(const std::function<void(SettingsWorkingCopy&)>& change) {
    auto copy = settingsCopy();
    change(copy);
    setSettingsCopy(std::move(copy));
}

// A kind the registry does not know cannot be added.
bool SettingsPageModel::canAddSummaryProviderConfiguration(SummaryProvider provider) const {
    for (const auto& module : summaryProviderRegistry().modules()) {
        if (module->id() != provider) continue;
        if (module->allowsMultipleConfigurations()) return true;
        const auto& entries = settingsCopy().summaryProviderEntries;
        return std::none_of(entries.begin(), entries.end(),
                            [&](const auto& entry) { return entry.provider == provider; });
    }
    return false;
}

// The signature is compared on each call, so editing a field it covers undoes the verification
// without a flag to reset.
bool SettingsPageModel::calendarConnectionVerified() const {
    const auto& copy = settingsCopy();
    const auto& verified = calendarCheck().verifiedSignature;
    return copy.calendarConnectionFieldsReady() && verified &&
           *verified == copy.calendarConnectionSignature();
}

// The order follows the steps of the setup: filled fields, a checked connection, a chosen
// calendar. `SettingsSection` also compares the returned text with the line it shows, to see
// whether a refusal still holds.
std::optional<std::string> SettingsPageModel::calendarSetupMessage() const {
    const auto& copy = settingsCopy();
    if (!copy.calDAVEnabled) return std::nullopt;
    if (!copy.calendarConnectionFieldsReady())
        return localized("Enter CalDAV URL, username, and password first.");
    if (!calendarConnectionVerified()) return localized("Check CalDAV connection before saving.");
    if (!copy.calendarSelectionReady()) return localized("Select a calendar before saving.");
    return std::nullopt;
}

// Both functions capture `this`, so the context must not outlive the model. `get` reads at the
// time of the call, not when the context was made.
AutomationSourceSettingsViewContext SettingsPageModel::automationSourceSettingsViewContext() {
    return {
        .get = [this] { return settingsCopy().automationSourceSettings; },
        .set =
            [this](const AppSettings& settings) {
                auto copy = settingsCopy();
                copy.automationSourceSettings = settings;
                setSettingsCopy(std::move(copy));
            },
    };
}

// The port is the one being edited, which may not be stored yet.
std::string SettingsPageModel::localAPIBaseURL() const {
    return "http://127.0.0.1:" + std::to_string(settingsCopy().localHTTPAPIPort);
}

void SettingsPageModel::selectSummaryProviderConfiguration(const std::string& id) {
    emit selectSummaryProviderRequested(id);
}
void SettingsPageModel::addSummaryProviderConfiguration(SummaryProvider provider) {
    emit addSummaryProviderRequested(provider);
}
void SettingsPageModel::removeSummaryProviderConfiguration(const std::string& id) {
    emit removeSummaryProviderRequested(id);
}
void SettingsPageModel::moveSummaryProviderConfiguration(const std::string& id, int direction) {
    emit moveSummaryProviderRequested(id, direction);
}
void SettingsPageModel::checkSummaryProviderConfiguration(const std::string& id) {
    emit checkSummaryProviderRequested(id);
}
void SettingsPageModel::loadCalendars() {
    emit loadCalendarsRequested();
}
void SettingsPageModel::selectCalendar(const CalendarInfo& calendar) {
    emit selectCalendarRequested(calendar);
}
void SettingsPageModel::refreshTranscriptionModelStatus() {
    emit refreshTranscriptionModelStatusRequested();
}
void SettingsPageModel::downloadTranscriptionModels() {
    emit downloadTranscriptionModelsRequested();
}
void SettingsPageModel::importSettingsConfig(const std::string& path) {
    emit importSettingsConfigRequested(path);
}
void SettingsPageModel::exportSettingsConfig(const std::string& path) {
    emit exportSettingsConfigRequested(path);
}
void SettingsPageModel::regenerateLocalApiKey() {
    emit regenerateLocalApiKeyRequested();
}
void SettingsPageModel::copyToPasteboard(const std::string& text) {
    emit copyToPasteboardRequested(text);
}
void SettingsPageModel::openURL(const std::string& address) {
    emit openURLRequested(address);
}
void SettingsPageModel::saveSettings() {
    emit saveSettingsRequested();
}

}  // namespace corvane
