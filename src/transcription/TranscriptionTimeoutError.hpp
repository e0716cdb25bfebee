#pragma once
#include <cmath>
#include <string>

#include "core/common/Error.hpp"

namespace corvane {

// The stt tool ran past its time limit and was stopped; the pipeline records it as a
// transcription failure like any other.
class TranscriptionTimeoutError : public CorvaneError {
  public:
    TranscriptionTimeoutError(double timeout, std::string wavPath)
        : CorvaneError(describe(timeout, wavPath)), timeout_(timeout), wavPath_(std::move(wavPath)) {}

    double timeout() const { return timeout_; }
    const std::string& wavPath() const { return wavPath_; }

  private:
    // The limit is named in whole seconds, its fraction dropped.
    static std::string describe(double timeout, const std::string& wavPath) {
        const double whole = std::isfinite(timeout) ? std::trunc(timeout) : 0.0;
        return "stt timed out after " + std::to_string(static_cast<long long>(whole)) + " seconds for " +
               wavPath + ".";
    }

    double timeout_;
    std::string wavPath_;
};

}  // namespace corvane
