#pragma once
#include <memory>
#include <mutex>

#include "localapi/HTTPRequest.hpp"
#include "localapi/HTTPResponse.hpp"
#include "localapi/LocalAPISettingsMapper.hpp"

namespace corvane {
class PermissionService;
}
namespace corvane::localapi {

class LocalAPIHandlers;

// Reads and changes the whole configuration. A change is all or nothing: the document is
// checked whole before anything is touched, new secrets are stored before the settings and
// taken back when the settings cannot be saved, old ones are deleted only after, and one
// change runs at a time from load to save.
class LocalAPISettingsRoutes {
  public:
    LocalAPISettingsRoutes(LocalAPIHandlers& handlers, std::shared_ptr<PermissionService> permissionService);

    HTTPResponse handleSettingsGet(const HTTPRequest& request);
    HTTPResponse handleSettingsPut(const HTTPRequest& request);

  private:
    LocalAPIHandlers& handlers_;
    std::shared_ptr<PermissionService> permissionService_;
    LocalAPISettingsMapper mapper_;
    std::mutex mutex_;  // held from load to save
};

}  // namespace corvane::localapi
