#pragma once
#include <string>

#include "core/permissions/PermissionService.hpp"

namespace corvane {

// One row of the permissions pane.
struct PermissionRow {
    std::string id;  // "microphone", "screenRecording" or "notifications"
    std::string title;
    std::string detail;  // why the permission is needed
    PermissionService::PermissionStatus rawStatus = PermissionService::PermissionStatus::notDetermined;
    std::string status;  // the shown word for rawStatus
    std::string help;    // the hover text: what the status means and what to do

    bool operator==(const PermissionRow&) const = default;
};

}  // namespace corvane
