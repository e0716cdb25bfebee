/*
 * Loads, rechecks and requests the permissions and keeps the rows the pane shows. A refresh runs
 * loadPermissions() through runLoad(), then stores the rows, moves the activity section's refresh
 * time and announces both. Continuations run at dashboard::settlingPoint() and not on this object,
 * so each one checks a QPointer before it touches a member. A generation copied at the start tells
 * whether a result still belongs to the current run. A request is followed by a reload of the
 * rows, not by an edit of one.
 */
#include "dashboard/DashboardPermissionsSection.hpp"

#include "core/localization/Localized.hpp"
#include "dashboard/DashboardActivitySection.hpp"
#include "dashboard/DashboardWorkers.hpp"

namespace corvane {

namespace {

using Kind = PermissionService::PermissionKind;
using Status = PermissionService::PermissionStatus;

struct RowText {
    Kind kind;
    // Matched as text in missingRequiredPermissions() and requestScreenRecording() and passed to
    // the settings hooks, so all of them have to change together.
    const char* id;
    const char* title;
    const char* detail;
    // When the permission is missing: what to do, in place of the detail, and the word for the
    // status; none keeps the detail and "Missing".
    const char* missingHint = nullptr;
    const char* missingStatus = nullptr;
    // The hover text when the permission is missing; none repeats the shown detail.
    const char* missingHelp = nullptr;
};

// On Linux the microphone is granted when the audio server has an input source, system audio
// when it has a monitor source, and notifications when the notification service is on the
// session bus: the permission service answers that. Nothing is withheld, so a missing
// microphone is a missing device, and its row says so and how to get one; no settings page
// starts a missing notification service, so that row says what does.
constexpr RowText kRows[] = {
    {Kind::microphone, "microphone", "Microphone", "Required to record your own voice during the call.",
     "No microphone found: plug one in or choose an input.", "Not found",
     "The audio server has no input to record from. Plug in a microphone or choose an input in the "
     "system's sound settings, then press Recheck."},
    {Kind::screenRecording, "screenRecording", "Screen Recording",
     "Required so recorder can capture system audio from the call."},
    {Kind::notifications, "notifications", "Notifications",
     "Required for recording and summary alerts from Corvane.",
     "No notification service on D-Bus: start one (e.g. dunst, mako) and check again."},
};

}  // namespace

// The activity section is held by reference and must outlive this one.
DashboardPermissionsSection::DashboardPermissionsSection(
    std::shared_ptr<const DashboardDependencies> dependencies, const std::uint64_t& generation,
    DashboardActivitySection& activity)
    : DashboardSection(std::move(dependencies), generation), activity_(activity) {}

std::vector<PermissionRow> DashboardPermissionsSection::missingRequiredPermissions() const {
    std::vector<PermissionRow> missing;
    for (const auto& row : rows_) {
        // Anything but granted counts, so notDetermined is included as well as denied. The
        // notifications row is left out whatever its status. Before the first load rows_ is empty,
        // and so is the result.
        if ((row.id == "microphone" || row.id == "screenRecording") &&
            row.rawStatus != PermissionService::PermissionStatus::granted) {
            missing.push_back(row);
        }
    }
    return missing;
}

std::string DashboardPermissionsSection::label(Status status) {
    switch (status) {
        case Status::granted:
            return localized("Granted");
        case Status::denied:
            return localized("Missing");
        case Status::notDetermined:
            return localized("Not requested");
    }
    // Gives a value outside the enumerators a defined answer, as the switch has no default.
    return localized("Not requested");
}

std::vector<PermissionRow> DashboardPermissionsSection::loadPermissions(PermissionService& service,
                                                                        Look look) {
    // A recheck asks the system afresh, not the answer of a look made a moment ago.
    if (look == Look::afresh) service.forgetAnswers();
    std::vector<PermissionRow> rows;
    for (const RowText& text : kRows) {
        const Status status = service.check(text.kind);
        // Only denied counts as missing here: notDetermined keeps the ordinary detail and the
        // label "Not requested".
        const bool missing = status == Status::denied;
        // Each replacement text may be null, so it is tested before it is passed to localized().
        // When denied, the microphone row shows its hint, "Not found" and its own help;
        // screenRecording keeps its detail, says "Missing" and repeats the detail as help;
        // notifications shows its hint, "Missing" and the hint again as help.
        const std::string detail = localized(missing && text.missingHint ? text.missingHint : text.detail);
        const std::string shownStatus =
            missing && text.missingStatus ? localized(text.missingStatus) : label(status);
        std::string help = missing && text.missingHelp ? localized(text.missingHelp) : detail;
        rows.push_back(
            PermissionRow{text.id, localized(text.title), detail, status, shownStatus, std::move(help)});
    }
    return rows;
}

QFuture<void> DashboardPermissionsSection::refreshPermissions(Look look) {
    const std::uint64_t started = generation();
    // The load captures the service and not this, so it does not need the section to exist while
    // it runs.
    return dashboard::runLoad(
               std::vector<PermissionRow>{},
               [service = dependencies_->permissionService, look] { return loadPermissions(*service, look); })
        .then(dashboard::settlingPoint(),
              [this, alive = QPointer(this), started](std::vector<PermissionRow> rows) {
                  // This test has to come first: isCurrent() is itself a member call and must not
                  // be made on a destroyed section.
                  if (!alive) return;
                  if (!isCurrent(started)) return;
                  rows_ = std::move(rows);
                  activity_.setLastRefreshAt(dependencies_->clock->now());
                  emit changed();
                  // Emitted only after both the rows and the time are set, so listeners of either
                  // section find the two in step.
                  emit activity_.changed();
              });
}

void DashboardPermissionsSection::recheckPermissions() {
    isRecheckingPermissions_ = true;
    emit changed();
    const std::uint64_t started = generation();
    // Chained to the refresh's own continuation, so rows_ is already new when the flag drops. If
    // the generation has moved on, the flag is left alone here and stop() is what clears it.
    refreshPermissions(Look::afresh)
        .then(dashboard::settlingPoint(), [this, alive = QPointer(this), started] {
            if (!alive) return;
            if (!isCurrent(started)) return;
            isRecheckingPermissions_ = false;
            emit changed();
        });
}

void DashboardPermissionsSection::requestMicrophone() {
    dashboard::runLoad(Status::denied, [service = dependencies_->permissionService] {
        return service->request(Kind::microphone);
    }).then(dashboard::settlingPoint(), [this, alive = QPointer(this)](Status) {
        if (!alive) return;
        // The generation is taken inside this call, after the answer, so a request that outlasts a
        // change of generation still updates the rows.
        refreshPermissions();
    });
}

void DashboardPermissionsSection::requestNotifications() {
    dashboard::runLoad(Status::denied, [service = dependencies_->permissionService] {
        return service->request(Kind::notifications);
    }).then(dashboard::settlingPoint(), [this, alive = QPointer(this)](Status) {
        if (!alive) return;
        // The answer itself is ignored: the row turns granted only when check() says so in this
        // reload.
        refreshPermissions();
    });
}

void DashboardPermissionsSection::requestScreenRecording() {
    // Taken before the request, unlike in the other two requests, because a late answer must not
    // open a settings page for an earlier run.
    const std::uint64_t started = generation();
    dashboard::runLoad(Status::denied, [service = dependencies_->permissionService] {
        return service->request(Kind::screenRecording);
    }).then(dashboard::settlingPoint(), [this, alive = QPointer(this), started](Status status) {
        if (!alive) return;
        refreshPermissions().then(dashboard::settlingPoint(),
                                  [this, alive = QPointer(this), started, status] {
                                      // Tested again with a new QPointer, since the section can
                                      // also be destroyed during the reload.
                                      if (!alive) return;
                                      // The status is the request's answer, not the reloaded one.
                                      // If the reload left no screenRecording row, nothing opens.
                                      if (!isCurrent(started) || status == Status::granted) return;
                                      for (const auto& row : rows_) {
                                          if (row.id == "screenRecording") openSystemSettings(row);
                                      }
                                  });
    });
}

bool DashboardPermissionsSection::canOpenSystemSettings(const PermissionRow& row) const {
    if (!dependencies_->openSystemSettings) return false;
    // Without a hasSystemSettings hook to ask, an opener is taken to have a page for every row.
    return !dependencies_->hasSystemSettings || dependencies_->hasSystemSettings(row.id);
}

void DashboardPermissionsSection::openSystemSettings(const PermissionRow& row) {
    if (dependencies_->openSystemSettings) {
        dependencies_->openSystemSettings(row.id);
        return;
    }
    // Reached only when there is no opener. The hasSystemSettings hook is not asked here, so a
    // caller that needs to know beforehand asks canOpenSystemSettings().
    log("No settings page to open for the permission " + row.id + ".", LoggingService::LogLevel::info,
        "Dashboard");
}

void DashboardPermissionsSection::stop() {
    // Returning early keeps a stop with no recheck under way from announcing a change.
    if (!isRecheckingPermissions_) return;
    isRecheckingPermissions_ = false;
    emit changed();
}

}  // namespace corvane
