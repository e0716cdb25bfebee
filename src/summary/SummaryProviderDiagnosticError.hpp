#pragma once
#include <string>

#include "core/common/Error.hpp"

namespace corvane {

// Why a provider health check failed; what() is the finished message shown to the user.
class SummaryProviderDiagnosticError : public CorvaneError {
  public:
    enum class Kind { invalidConfiguration, invalidResponse, network, http, timeout, cli };

    SummaryProviderDiagnosticError(Kind kind, const std::string& message)
        : CorvaneError(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

}  // namespace corvane
