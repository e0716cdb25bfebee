#pragma once
#include <string>

#include "core/common/Error.hpp"

namespace corvane {

// The transcription subsystem's general error: its message is what people and the job see.
class TranscriptionError : public CorvaneError {
  public:
    explicit TranscriptionError(const std::string& message) : CorvaneError(message) {}
    std::string message() const { return what(); }
    friend bool operator==(const TranscriptionError& a, const TranscriptionError& b) {
        return std::string(a.what()) == b.what();
    }
};

}  // namespace corvane
