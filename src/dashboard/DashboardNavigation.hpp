#pragma once
#include <QObject>
#include <memory>

#include "dashboard/DashboardPane.hpp"

namespace corvane {

class InAppNotificationStore;

// The dashboard's view state: which pane and settings tab are shown and whether the log follows
// its end. One instance lives as long as one dashboard window, so every opening starts again
// from the defaults. It also keeps the in-app notification list in step with the Notifications
// pane: entering the pane drops what was read before, and while it is shown everything is read.
class DashboardNavigation : public QObject {
    Q_OBJECT

  public:
    explicit DashboardNavigation(std::shared_ptr<InAppNotificationStore> notificationStore,
                                 DashboardPane selectedPane = DashboardPane::status,
                                 SettingsCategory selectedSettingsCategory = SettingsCategory::summary,
                                 bool logAutoScrollDisabled = false, QObject* parent = nullptr);
    ~DashboardNavigation() override;

    DashboardPane selectedPane() const { return selectedPane_; }
    SettingsCategory selectedSettingsCategory() const { return selectedSettingsCategory_; }
    bool logAutoScrollDisabled() const { return logAutoScrollDisabled_; }

    // The sidebar's rows and the toolbar's "Permissions" button.
    void selectPane(DashboardPane pane);
    // The Status pane's "More" button: the pane changes with no notification bookkeeping.
    void showPaneWithoutBookkeeping(DashboardPane pane);
    void setSelectedSettingsCategory(SettingsCategory category);
    void setLogAutoScrollDisabled(bool disabled);

    // Called on every change of the unread count as well.
    void markNotificationsAsReadIfNeeded();

  signals:
    void selectedPaneChanged(corvane::DashboardPane pane);
    void selectedSettingsCategoryChanged(corvane::SettingsCategory category);
    void logAutoScrollDisabledChanged(bool disabled);

  private:
    void setSelectedPane(DashboardPane pane);

    std::shared_ptr<InAppNotificationStore> notificationStore_;
    DashboardPane selectedPane_;
    SettingsCategory selectedSettingsCategory_;
    bool logAutoScrollDisabled_;
};

}  // namespace corvane
