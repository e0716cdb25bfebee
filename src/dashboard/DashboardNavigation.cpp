/*
 * Changes the shown pane, settings tab and log-follow flag, and tells listeners only when a value
 * really differs. Both ways of changing the pane meet in setSelectedPane(); selectPane() adds the
 * calls to the notification store, which must not be null as it is used unchecked.
 */
#include "dashboard/DashboardNavigation.hpp"

#include "core/notifications/InAppNotificationStore.hpp"

namespace corvane {

DashboardNavigation::DashboardNavigation(std::shared_ptr<InAppNotificationStore> notificationStore,
                                         DashboardPane selectedPane,
                                         SettingsCategory selectedSettingsCategory,
                                         bool logAutoScrollDisabled, QObject* parent)
    : QObject(parent),
      notificationStore_(std::move(notificationStore)),
      selectedPane_(selectedPane),
      selectedSettingsCategory_(selectedSettingsCategory),
      logAutoScrollDisabled_(logAutoScrollDisabled) {}

DashboardNavigation::~DashboardNavigation() = default;

void DashboardNavigation::selectPane(DashboardPane pane) {
    // Tested before the pane changes, while selectedPane_ still holds the pane being left.
    // Selecting Notifications again while it is shown removes nothing, so entries marked read
    // during this visit are kept.
    if (selectedPane_ != DashboardPane::notifications && pane == DashboardPane::notifications)
        notificationStore_->removeReadNotifications();
    setSelectedPane(pane);
    markNotificationsAsReadIfNeeded();
}

void DashboardNavigation::showPaneWithoutBookkeeping(DashboardPane pane) {
    setSelectedPane(pane);
}

void DashboardNavigation::markNotificationsAsReadIfNeeded() {
    if (selectedPane_ != DashboardPane::notifications) return;
    // Marking entries as read can change the unread count and so lead back here; the test for at
    // least one unread entry ends that round.
    if (notificationStore_->unreadCount() >= 1) notificationStore_->markAllAsRead();
}

void DashboardNavigation::setSelectedSettingsCategory(SettingsCategory category) {
    if (category == selectedSettingsCategory_) return;
    selectedSettingsCategory_ = category;
    emit selectedSettingsCategoryChanged(category);
}

void DashboardNavigation::setLogAutoScrollDisabled(bool disabled) {
    if (disabled == logAutoScrollDisabled_) return;
    logAutoScrollDisabled_ = disabled;
    emit logAutoScrollDisabledChanged(disabled);
}

void DashboardNavigation::setSelectedPane(DashboardPane pane) {
    if (pane == selectedPane_) return;
    // Stored before the signal, so a slot that asks selectedPane() gets the new pane.
    selectedPane_ = pane;
    emit selectedPaneChanged(pane);
}

}  // namespace corvane
