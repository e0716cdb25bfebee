#pragma once

#include <QAbstractButton>
#include <string_view>
#include <vector>

#include "dashboard/PermissionRow.hpp"
#include "views/components/SectionCard.hpp"

namespace corvane {

class DashboardViewModel;
class OutlinedList;

// The Permissions pane: why the application asks, one row per permission with its status and
// a button that asks for it or opens the desktop's settings page, and a privacy note with
// "Recheck". It reads the view model's rows and recheck flag and calls its operations.
class PermissionsPane : public SectionCard {
    Q_OBJECT

  public:
    static constexpr int contentMaximumWidth = 760;
    static constexpr int actionButtonWidth = 190;

    enum class Action { requestMicrophone, requestScreenRecording, requestNotifications, openSystemSettings };

    explicit PermissionsPane(DashboardViewModel& viewModel, QWidget* parent = nullptr);

    // The symbol of a permission id; "shield" for any other.
    static std::string_view permissionIconName(std::string_view id);
    // What the row's button does, and its text: a request only while asking can still help.
    static Action permissionAction(const PermissionRow& row);
    static QString permissionActionTitle(const PermissionRow& row);

    QWidget* rows() const;
    int rowCount() const;
    int dividerCount() const;
    QAbstractButton* recheckButton() const { return recheck_; }
    // Shown over the Recheck button's end while a recheck runs.
    QWidget* recheckSpinner() const { return spinner_; }

  private:
    void showPermissions();
    void act(const PermissionRow& row);

    DashboardViewModel& viewModel_;
    std::vector<PermissionRow> shown_;
    bool shownOnce_ = false;
    OutlinedList* list_;
    QAbstractButton* recheck_;
    QWidget* spinner_;
};

}  // namespace corvane
