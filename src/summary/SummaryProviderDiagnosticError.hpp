#pragma once
#include <optional>
#include <string>

#include "core/common/Error.hpp"

namespace corvane {

// Why a provider health check failed; what() is the finished message shown to the user.
class SummaryProviderDiagnosticError : public CorvaneError {
  public:
    enum class Kind { invalidConfiguration, invalidResponse, network, http, timeout, cli };

    SummaryProviderDiagnosticError(Kind kind, const std::string& message, std::optional<int> statusCode = {})
        : CorvaneError(message), kind_(kind), statusCode_(statusCode) {}
    Kind kind() const { return kind_; }
    // The reply's status, for `http`.
    std::optional<int> statusCode() const { return statusCode_; }

  private:
    Kind kind_;
    std::optional<int> statusCode_;
};

}  // namespace corvane
