/*
 * Reads the permission rows for the view model and carries out the requests, the recheck and the
 * opening of settings pages. Service calls are handed to runLoad(), and their results come back
 * through then(this, ...), which runs on the view model's thread and is dropped if the view model
 * is destroyed first. A request does not edit its row: refreshPermissions() follows it and reads
 * all rows again. The generation taken before a load decides whether its result may still be
 * applied.
 */
#include "core/localization/Localized.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

namespace {

using Kind = PermissionService::PermissionKind;
using Status = PermissionService::PermissionStatus;

struct RowText {
    Kind kind;
    // Goes into the row, is matched again in requestScreenRecording() and is handed to the
    // settings hooks, so it cannot be changed here alone.
    const char* id;
    const char* title;
    const char* detail;
};

// On Linux the microphone is granted when the audio server has an input source, system audio
// when it has a monitor source, and notifications when the notification service is on the
// session bus: the permission service answers that.
constexpr RowText kRows[] = {
    {Kind::microphone, "microphone", "Microphone", "Required to record your own voice during the call."},
    {Kind::screenRecording, "screenRecording", "Screen Recording",
     "Required so recorder can capture system audio from the call."},
    {Kind::notifications, "notifications", "Notifications",
     "Required for recording and summary alerts from Corvane."},
};

}  // namespace

std::string DashboardViewModel::label(Status status) {
    switch (status) {
        case Status::granted:
            return localized("Granted");
        case Status::denied:
            return localized("Missing");
        case Status::notDetermined:
            return localized("Not requested");
    }
    // Reached only for a value outside the enumerators, which then counts as not requested.
    return localized("Not requested");
}

std::vector<PermissionRow> DashboardViewModel::loadPermissions(PermissionService& service) {
    std::vector<PermissionRow> rows;
    for (const RowText& text : kRows) {
        const Status status = service.check(text.kind);
        rows.push_back(
            PermissionRow{text.id, localized(text.title), localized(text.detail), status, label(status)});
    }
    return rows;
}

QFuture<void> DashboardViewModel::refreshPermissions() {
    const std::uint64_t generation = generation_;
    return dashboard::runLoad(
               std::vector<PermissionRow>{},
               [service = dependencies_->permissionService] { return loadPermissions(*service); })
        .then(this, [this, generation](std::vector<PermissionRow> rows) {
            if (!isCurrent(generation)) return;
            permissions_ = std::move(rows);
            lastRefreshAt_ = dependencies_->clock->now();
            emit permissionsChanged();
            // The refresh time moved along with the rows, and it is announced with the activity.
            emit activityChanged();
        });
}

void DashboardViewModel::recheckPermissions() {
    isRecheckingPermissions_ = true;
    emit permissionsChanged();
    const std::uint64_t generation = generation_;
    // Chained to the refresh's own continuation, so the new rows are in permissions_ before the
    // flag drops. That future also finishes when the refresh discarded its rows as out of date,
    // hence the second isCurrent() check.
    refreshPermissions().then(this, [this, generation] {
        if (!isCurrent(generation)) return;
        isRecheckingPermissions_ = false;
        emit permissionsChanged();
    });
}

void DashboardViewModel::requestMicrophone() {
    dashboard::runLoad(Status::denied, [service = dependencies_->permissionService] {
        // The status this returns is not used; the reload shows what check() reports afterwards.
        return service->request(Kind::microphone);
    }).then(this, [this](Status) { refreshPermissions(); });
}

void DashboardViewModel::requestNotifications() {
    dashboard::runLoad(Status::denied, [service = dependencies_->permissionService] {
        return service->request(Kind::notifications);
    }).then(this, [this](Status) { refreshPermissions(); });
}

void DashboardViewModel::requestScreenRecording() {
    // Taken before the request, so no settings page opens if the generation moves on during the
    // request or the reload.
    const std::uint64_t generation = generation_;
    dashboard::runLoad(Status::denied, [service = dependencies_->permissionService] {
        return service->request(Kind::screenRecording);
    }).then(this, [this, generation](Status status) {
        refreshPermissions().then(this, [this, generation, status] {
            // The request's own answer decides here; the reloaded rows only supply the row to
            // open.
            if (!isCurrent(generation) || status == Status::granted) return;
            for (const auto& row : permissions_) {
                if (row.id == "screenRecording") openSystemSettings(row);
            }
        });
    });
}

bool DashboardViewModel::canOpenSystemSettings(const PermissionRow& row) const {
    if (!dependencies_->openSystemSettings) return false;
    // An opener without a hasSystemSettings hook counts as having a page for every row.
    return !dependencies_->hasSystemSettings || dependencies_->hasSystemSettings(row.id);
}

void DashboardViewModel::openSystemSettings(const PermissionRow& row) {
    if (dependencies_->openSystemSettings) {
        dependencies_->openSystemSettings(row.id);
        return;
    }
    log("No settings page to open for the permission " + row.id + ".", LoggingService::LogLevel::info,
        "Dashboard");
}

}  // namespace corvane
