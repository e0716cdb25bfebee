/*
 * Builds the pane from the tab strip, one group per settings category and the save footer, and
 * keeps one group in view at a time. A click on a tab goes to the navigation, not to the pane; the
 * navigation's change signal then comes back and switches the group, so a change of tab from
 * elsewhere takes the same path. All groups are made at once and stay alive while hidden, so
 * switching tabs only changes their visibility.
 */
#include "views/settings/SettingsPane.hpp"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "dashboard/DashboardNavigation.hpp"
#include "dashboard/SettingsPageModel.hpp"
#include "views/settings/AppSettingsGroup.hpp"
#include "views/settings/AutomationSettingsGroup.hpp"
#include "views/settings/SettingsCategoryTabs.hpp"
#include "views/settings/SettingsSaveFooter.hpp"
#include "views/settings/SettingsViewRegistry.hpp"
#include "views/settings/SettingsWidgets.hpp"
#include "views/settings/SummarySettingsGroup.hpp"
#include "views/settings/TranscriptionSettingsGroup.hpp"

namespace corvane {

SettingsPane::SettingsPane(DashboardNavigation& navigation, SettingsPageModel& model,
                           const SettingsViewRegistry& views, QWidget* parent)
    : SectionCard(std::nullopt, parent),
      tabs_(new SettingsCategoryTabs(navigation.selectedSettingsCategory())),
      footer_(new SettingsSaveFooter(model)) {
    contentLayout()->setSpacing(22);
    addWidget(tabs_);
    groups_[SettingsCategory::summary] = new SummarySettingsGroup(model, views);
    groups_[SettingsCategory::transcription] = new TranscriptionSettingsGroup(model);
    QWidget* calendar = calendarAutopilotSettingsGroup(model, views);
    // An empty widget stands in for a missing page, so showCategory can call every entry of the
    // map without a null check.
    groups_[SettingsCategory::calendar] = calendar ? calendar : new QWidget;
    groups_[SettingsCategory::app] = new AppSettingsGroup(model);
    groups_[SettingsCategory::automation] = new AutomationSettingsGroup(model, views);
    // The layout order follows allCategories, not the map. A category listed there without a group
    // above makes at() throw while the pane is built.
    for (const auto category : DashboardPanes::allCategories()) addWidget(groups_.at(category));
    addWidget(footer_);
    contentLayout()->addStretch(1);

    connect(tabs_, &SettingsCategoryTabs::categorySelected, &navigation,
            &DashboardNavigation::setSelectedSettingsCategory);
    // The status line tells how the last action ended; on another tab it would describe what
    // is no longer in view.
    connect(&navigation, &DashboardNavigation::selectedSettingsCategoryChanged, this,
            [this, &model](SettingsCategory category) {
                model.dismissStatusLine();
                showCategory(category);
            });
    // The connection above acts on later changes only; without this first call all the groups
    // would show at once, one under another.
    showCategory(navigation.selectedSettingsCategory());
}

QWidget* SettingsPane::calendarAutopilotSettingsGroup(SettingsPageModel& model,
                                                      const SettingsViewRegistry& views) {
    const auto ids = model.automationSourceRegistryIDs();
    if (std::find(ids.begin(), ids.end(), AutomationSourceID::calDAV) == ids.end()) return nullptr;
    return views.makeDashboardView(AutomationSourceID::calDAV, model);
}

void SettingsPane::showCategory(SettingsCategory category) {
    tabs_->setSelected(category);
    for (const auto& [each, group] : groups_) group->setVisible(each == category);
    // A tab opens at its top, with the tab strip in view, however far the last one was scrolled.
    if (auto* scroll = SettingsWidgets::scrollArea(*this)) scroll->verticalScrollBar()->setValue(0);
}

}  // namespace corvane
