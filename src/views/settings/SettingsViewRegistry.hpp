#pragma once
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "core/settings/AutomationSourceID.hpp"
#include "core/settings/SummaryProvider.hpp"
#include "dashboard/AutomationSourceSettingsViewContext.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

namespace corvane {

class OllamaModelDiscoveryService;
class SettingsPageModel;
class SummaryProviderSettingsView;

// The settings views of the modules, found by the module's id, so the modules themselves stay
// free of widgets. Each maker returns a new view the caller owns.
class SettingsViewRegistry {
  public:
    using SummaryProviderViewMaker =
        std::function<SummaryProviderSettingsView*(SummaryProviderSettingsViewContext)>;
    using AutomationSourceViewMaker = std::function<QWidget*(AutomationSourceSettingsViewContext)>;
    // A page bound to the whole dashboard model (the calendar's).
    using DashboardViewMaker = std::function<QWidget*(SettingsPageModel&)>;

    // The application's views; the Ollama view asks the given server (null: the local one).
    static SettingsViewRegistry standard(std::shared_ptr<const OllamaModelDiscoveryService> ollama = nullptr);

    void add(SummaryProvider provider, SummaryProviderViewMaker maker);
    void add(AutomationSourceID source, AutomationSourceViewMaker maker);
    void addDashboardView(AutomationSourceID source, DashboardViewMaker maker);

    // Null when the module has no view here.
    SummaryProviderSettingsView* makeSummaryProviderView(SummaryProvider provider,
                                                         SummaryProviderSettingsViewContext context) const;
    QWidget* makeAutomationSourceView(AutomationSourceID source,
                                      AutomationSourceSettingsViewContext context) const;
    QWidget* makeDashboardView(AutomationSourceID source, SettingsPageModel& model) const;

  private:
    std::map<SummaryProvider, SummaryProviderViewMaker> summaryProviderViews_;
    std::map<AutomationSourceID, AutomationSourceViewMaker> automationSourceViews_;
    std::map<AutomationSourceID, DashboardViewMaker> dashboardViews_;
};

}  // namespace corvane
