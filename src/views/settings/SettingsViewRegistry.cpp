/*
 * Keeps the functions that make settings views, in three maps keyed by provider or automation
 * source, and calls the right one on demand. The standard set is filled once and returned by
 * value; after that a settings group passes an id and what the view is to edit, and gets a new
 * view or null. The lookups are const and keep no view, so asking twice makes two.
 */
#include "views/settings/SettingsViewRegistry.hpp"

#include "views/settings/CLISettingsView.hpp"
#include "views/settings/CalDAVSettingsView.hpp"
#include "views/settings/OllamaSettingsView.hpp"
#include "views/settings/OpenAICompatibleSettingsView.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"
#include "views/settings/WindowObserverSettingsView.hpp"

namespace corvane {

SettingsViewRegistry SettingsViewRegistry::standard(
    std::shared_ptr<const OllamaModelDiscoveryService> ollama) {
    SettingsViewRegistry registry;
    registry.add(SummaryProvider::openAICompatible, [](SummaryProviderSettingsViewContext context) {
        return new OpenAICompatibleSettingsView(std::move(context));
    });
    // The maker holds its own share of the service, so the service lives as long as the registry
    // or a copy of it, even when the caller of standard lets go.
    registry.add(SummaryProvider::localOllama, [ollama](SummaryProviderSettingsViewContext context) {
        return new OllamaSettingsView(std::move(context), ollama);
    });
    registry.add(SummaryProvider::commandLine, [](SummaryProviderSettingsViewContext context) {
        return new CLISettingsView(std::move(context));
    });
    registry.add(AutomationSourceID::windowObserver, [](AutomationSourceSettingsViewContext context) {
        return new WindowObserverSettingsView(std::move(context));
    });
    registry.addDashboardView(AutomationSourceID::calDAV,
                              [](SettingsPageModel& model) { return new CalDAVSettingsView(model); });
    return registry;
}

// One maker per provider: adding again for the same provider replaces the earlier maker, and views
// already made are not touched.
void SettingsViewRegistry::add(SummaryProvider provider, SummaryProviderViewMaker maker) {
    summaryProviderViews_[provider] = std::move(maker);
}

void SettingsViewRegistry::add(AutomationSourceID source, AutomationSourceViewMaker maker) {
    automationSourceViews_[source] = std::move(maker);
}

void SettingsViewRegistry::addDashboardView(AutomationSourceID source, DashboardViewMaker maker) {
    dashboardViews_[source] = std::move(maker);
}

// A provider without a maker gives null, which the caller has to handle. The context is moved into
// the maker and is used up by the call.
SummaryProviderSettingsView* SettingsViewRegistry::makeSummaryProviderView(
    SummaryProvider provider, SummaryProviderSettingsViewContext context) const {
    const auto maker = summaryProviderViews_.find(provider);
    return maker == summaryProviderViews_.end() ? nullptr : maker->second(std::move(context));
}

QWidget* SettingsViewRegistry::makeAutomationSourceView(AutomationSourceID source,
                                                        AutomationSourceSettingsViewContext context) const {
    const auto maker = automationSourceViews_.find(source);
    return maker == automationSourceViews_.end() ? nullptr : maker->second(std::move(context));
}

QWidget* SettingsViewRegistry::makeDashboardView(AutomationSourceID source, SettingsPageModel& model) const {
    const auto maker = dashboardViews_.find(source);
    return maker == dashboardViews_.end() ? nullptr : maker->second(model);
}

}  // namespace corvane
