#pragma once
#include <string_view>

#include "core/common/Error.hpp"

namespace corvane {

enum class LaunchAtLoginServiceStatus {
    enabled,           // registered and active
    requiresApproval,  // registered, waiting for the user's approval (an autostart entry never is)
    notRegistered,
    notFound,  // the system has no such login item to register
};

std::string_view toString(LaunchAtLoginServiceStatus status);

// A failed registration or unregistration; what() is meant for people.
class LaunchAtLoginError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// The system's login-item service for this application.
class LaunchAtLoginServiceProtocol {
  public:
    virtual ~LaunchAtLoginServiceProtocol() = default;
    // Read afresh on every call.
    virtual LaunchAtLoginServiceStatus status() const = 0;
    // `register` is a reserved word in C++. Throws on failure.
    virtual void registerService() = 0;
    virtual void unregister() = 0;
};

}  // namespace corvane
