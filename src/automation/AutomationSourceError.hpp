#pragma once
#include <string>

#include "core/common/Error.hpp"

namespace corvane {

// Raised by the source registry ("Missing automation source <raw id>."); what() is the message.
class AutomationSourceError : public CorvaneError {
  public:
    explicit AutomationSourceError(const std::string& message) : CorvaneError(message) {}
    std::string message() const { return what(); }
};

}  // namespace corvane
