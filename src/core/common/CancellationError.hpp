#pragma once
#include "core/common/Error.hpp"

namespace corvane {

// Thrown when a wait or a transfer ends because its caller asked it to stop, so callers can
// tell a stop apart from a failure.
class CancellationError : public CorvaneError {
  public:
    CancellationError() : CorvaneError("The operation was cancelled.") {}
};

}  // namespace corvane
