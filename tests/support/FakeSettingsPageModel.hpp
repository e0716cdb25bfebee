/*
 * Most overrides return a public field as it stands, so a test arranges a state by assigning
 * fields and then calls `publish()` to make the pages read them again. Assigning a field sends no
 * signal by itself. The two overrides that change state, `setSettingsCopy` and
 * `dismissStatusLine`, emit `changed()` on their own.
 */
#pragma once
// A settings page model over plain fields, for the settings pages' tests and pictures: a test
// sets what the pages read and hears what they ask for through the request signals.
#include <set>

#include "dashboard/SettingsPageModel.hpp"
#include "summary/SummaryProviderRegistry.hpp"

namespace corvane::test {

class FakeSettingsPageModel : public SettingsPageModel {
  public:
    SettingsWorkingCopy copy;
    SummaryProviderListState providers;
    CalendarCheckState calendar;
    TranscriptionModelsState models;
    std::vector<AutomationSourceID> registryIDs{AutomationSourceID::calDAV, AutomationSourceID::localHTTPAPI,
                                                AutomationSourceID::windowObserver};
    // Independent of `registryIDs`: by default two of the registry's three sources have no entry
    // here.
    std::vector<AutomationSourceID> sourceViewIDs{AutomationSourceID::windowObserver};
    std::string docsURL = "https://corvane.app/api-contract.md";
    StatusLine status;
    bool unsaved = false;
    bool canSave = true;
    // Counts calls of `setSettingsCopy`, including those that write an equal value; a test
    // assigning `copy` directly is not counted.
    int copyWrites = 0;
    // Can only take providers away: one that the base class refuses stays refused even when it is
    // not listed here.
    std::set<SummaryProvider> notAddable;

    // Tells the pages that the fields changed.
    void publish() { emit changed(); }

    const SettingsWorkingCopy& settingsCopy() const override { return copy; }
    void setSettingsCopy(SettingsWorkingCopy value) override {
        // Count and copy are updated before the signal, so a slot that reads the model back sees
        // the new state.
        ++copyWrites;
        copy = std::move(value);
        emit changed();
    }
    // The real default registry, not a fake one.
    const SummaryProviderRegistry& summaryProviderRegistry() const override {
        return SummaryProviderRegistry::defaultRegistry();
    }
    const SummaryProviderListState& summaryProviderList() const override { return providers; }
    bool canAddSummaryProviderConfiguration(SummaryProvider provider) const override {
        return !notAddable.contains(provider) &&
               SettingsPageModel::canAddSummaryProviderConfiguration(provider);
    }
    const CalendarCheckState& calendarCheck() const override { return calendar; }
    const TranscriptionModelsState& transcriptionModels() const override { return models; }
    std::vector<AutomationSourceID> automationSourceRegistryIDs() const override { return registryIDs; }
    std::vector<AutomationSourceID> automationSourceModuleIDs() const override { return sourceViewIDs; }
    std::string apiDocsURL() const override { return docsURL; }
    const StatusLine& statusLine() const override { return status; }
    void dismissStatusLine() override {
        status = {};
        emit changed();
    }
    bool hasUnsavedSettings() const override { return unsaved; }
    bool canSaveSettings() const override { return canSave; }
};

}  // namespace corvane::test
