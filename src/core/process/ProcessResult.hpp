#pragma once

#include <optional>
#include <string>

namespace corvane {

// How a child process ended.
struct ProcessResult {
    std::optional<int> exitStatus;         ///< set when it exited by itself
    std::optional<int> terminatingSignal;  ///< set when a signal ended it
    bool timedOut = false;                 ///< the time limit ran out and it was stopped
    bool cancelled = false;                ///< the caller's stop request ended it
    bool outputLimitExceeded = false;      ///< a captured stream passed the request's limit
    std::string standardOutput;            ///< only when asked to capture it
    std::string standardError;             ///< only when asked to capture it

    bool succeeded() const { return exitStatus == 0 && !timedOut && !cancelled && !outputLimitExceeded; }
};

}  // namespace corvane
