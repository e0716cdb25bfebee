/*
 * Turns an on/off wish into at most one call on the login-item service, chosen from the status
 * read just before.
 */
#include "core/lifecycle/LaunchAtLoginController.hpp"

#include "core/lifecycle/XDGAutostartLaunchAtLoginService.hpp"

namespace corvane {

std::string_view toString(LaunchAtLoginServiceStatus status) {
    switch (status) {
        case LaunchAtLoginServiceStatus::enabled:
            return "enabled";
        case LaunchAtLoginServiceStatus::requiresApproval:
            return "requiresApproval";
        case LaunchAtLoginServiceStatus::notRegistered:
            return "notRegistered";
        case LaunchAtLoginServiceStatus::notFound:
            return "notFound";
    }
    // Reached only by a value outside the enumerators.
    return "notFound";
}

// In the initializer `service` means the parameter, so a null argument selects the autostart file.
LaunchAtLoginController::LaunchAtLoginController(std::shared_ptr<LaunchAtLoginServiceProtocol> service)
    : service(service ? std::move(service) : std::make_shared<XDGAutostartLaunchAtLoginService>()) {}

void LaunchAtLoginController::setEnabled(bool enabled) {
    const auto status = service->status();
    // An item waiting for approval counts as registered: enabling leaves it alone, disabling
    // removes it.
    const bool registered = status == LaunchAtLoginServiceStatus::enabled ||
                            status == LaunchAtLoginServiceStatus::requiresApproval;
    if (enabled && !registered) service->registerService();
    if (!enabled && registered) service->unregister();
}

}  // namespace corvane
