/*
 * Builds the settings a summary would run with from the dashboard's unsaved edits. The providers
 * are normalized through the registry, then the three summary fields are laid over the stored
 * settings, which are loaded off the GUI thread.
 */
#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "summary/SummaryProviderRegistry.hpp"

namespace corvane {

std::vector<SummaryProviderConfiguration> DashboardViewModel::normalizedSummaryProviderConfigurations()
    const {
    std::vector<SummaryProviderConfiguration> entries;
    entries.reserve(settingsCopy_.summaryProviderEntries.size());
    for (const auto& entry : settingsCopy_.summaryProviderEntries) {
        // Order and number of entries are kept, so the user's sequence of providers survives.
        entries.push_back(dependencies_->summaryProviderRegistry->normalize(entry));
    }
    return entries;
}

QFuture<AppSettings> DashboardViewModel::currentSummarySettings() const {
    SummarySettings summary;
    summary.enabled = settingsCopy_.summaryEnabled;
    summary.speakerContext = settingsCopy_.summarySpeakerContext;
    summary.providers = normalizedSummaryProviderConfigurations();
    std::shared_ptr<const DashboardDependencies> dependencies = dependencies_;
    // Captures a copy of the edits and not the view model, so later edits do not reach a load
    // already under way and the worker touches no GUI state.
    const auto applied = [summary = std::move(summary)](AppSettings settings) {
        settings.summary.enabled = summary.enabled;
        settings.summary.speakerContext = summary.speakerContext;
        settings.summary.providers = summary.providers;
        return settings;
    };
    return dashboard::runLoad(applied(AppSettings{}), [dependencies, applied] {
        return applied(dependencies->appSettingsStore->load(*dependencies->loggingService));
    });
}

}  // namespace corvane
