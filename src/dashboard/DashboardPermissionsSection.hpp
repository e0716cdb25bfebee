#pragma once
#include <QFuture>
#include <string>
#include <vector>

#include "core/permissions/PermissionService.hpp"
#include "dashboard/DashboardSection.hpp"
#include "dashboard/PermissionRow.hpp"

namespace corvane {

class DashboardActivitySection;

// The permissions pane: the three permission rows, their requests and the recheck.
class DashboardPermissionsSection : public DashboardSection {
    Q_OBJECT

  public:
    // A reload of the rows counts as a look at the system: it moves the activity's refresh time.
    DashboardPermissionsSection(std::shared_ptr<const DashboardDependencies> dependencies,
                                const std::uint64_t& generation, DashboardActivitySection& activity);

    const std::vector<PermissionRow>& rows() const { return rows_; }
    bool isRecheckingPermissions() const { return isRecheckingPermissions_; }
    // The microphone and system-audio rows that are not granted, in their order.
    std::vector<PermissionRow> missingRequiredPermissions() const;

    // A look may take an answer the system gave a moment ago (the periodic refresh), or ask
    // afresh (the user's recheck).
    enum class Look { recent, afresh };
    // The rows of the three permissions, in order; blocks (worker thread).
    static std::vector<PermissionRow> loadPermissions(PermissionService& service, Look look = Look::recent);
    static std::string label(PermissionService::PermissionStatus status);

    QFuture<void> refreshPermissions(Look look = Look::recent);
    void recheckPermissions();
    void requestMicrophone();
    void requestScreenRecording();
    void requestNotifications();
    void openSystemSettings(const PermissionRow& row);
    // Whether openSystemSettings() would open a page for the row.
    bool canOpenSystemSettings(const PermissionRow& row) const;

    // A refresh's reading, assigned without announcing it.
    void assign(std::vector<PermissionRow> rows) { rows_ = std::move(rows); }
    // The dashboard stopped: a recheck under way ends with it.
    void stop();

  private:
    DashboardActivitySection& activity_;
    std::vector<PermissionRow> rows_;
    bool isRecheckingPermissions_ = false;
};

}  // namespace corvane
