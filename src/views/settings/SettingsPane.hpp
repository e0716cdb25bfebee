#pragma once
#include <map>

#include "dashboard/DashboardPane.hpp"
#include "views/components/SectionCard.hpp"

namespace corvane {

class DashboardNavigation;
class SettingsCategoryTabs;
class SettingsPageModel;
class SettingsSaveFooter;
class SettingsViewRegistry;

// The Settings pane: the tab strip, the group of the selected tab and the one save footer
// that saves the edits of every tab. The navigation keeps the selected tab.
class SettingsPane : public SectionCard {
    Q_OBJECT

  public:
    SettingsPane(DashboardNavigation& navigation, SettingsPageModel& model, const SettingsViewRegistry& views,
                 QWidget* parent = nullptr);

    SettingsCategoryTabs* tabs() const { return tabs_; }
    // The tab's group; the Calendar tab's is an empty widget when no CalDAV page is found.
    QWidget* group(SettingsCategory category) const { return groups_.at(category); }
    SettingsSaveFooter* saveFooter() const { return footer_; }

    // The CalDAV module's own page when the registry has a CalDAV source and a page for it;
    // null otherwise.
    static QWidget* calendarAutopilotSettingsGroup(SettingsPageModel& model,
                                                   const SettingsViewRegistry& views);

  private:
    void showCategory(SettingsCategory category);

    SettingsCategoryTabs* tabs_;
    std::map<SettingsCategory, QWidget*> groups_;
    SettingsSaveFooter* footer_;
};

}  // namespace corvane
