#pragma once
#include <memory>

#include "core/lifecycle/LaunchAtLoginServiceProtocol.hpp"

namespace corvane {

// The launch-at-login switch as the dashboard sees it.
class LaunchAtLoginControlling {
  public:
    virtual ~LaunchAtLoginControlling() = default;
    // Throws the service's error.
    virtual void setEnabled(bool enabled) = 0;
};

// Registers or unregisters only when the status says it is needed, so a repeated call or an
// item waiting for approval is left alone. Logs nothing; the caller reports failures.
class LaunchAtLoginController final : public LaunchAtLoginControlling {
  public:
    // The default service is the XDG autostart file.
    explicit LaunchAtLoginController(std::shared_ptr<LaunchAtLoginServiceProtocol> service = nullptr);
    void setEnabled(bool enabled) override;

    const std::shared_ptr<LaunchAtLoginServiceProtocol> service;
};

}  // namespace corvane
