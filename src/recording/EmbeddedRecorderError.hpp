#pragma once

#include <string_view>

#include "core/common/Error.hpp"

namespace corvane {

// Failures of the embedded recorders; compared by `code`, described for people by `what()`.
class EmbeddedRecorderError : public CorvaneError {
  public:
    enum class Code {
        microphoneAccessDenied,
        microphoneFormatConversionFailed,
        microphoneRestartUnsupported,
        microphoneSilencePaddingFailed,
        noDisplayFound,
        systemAudioRestartUnsupported,
    };

    explicit EmbeddedRecorderError(Code code);

    Code code() const { return code_; }

    static std::string_view description(Code code);

    friend bool operator==(const EmbeddedRecorderError& a, const EmbeddedRecorderError& b) {
        return a.code_ == b.code_;
    }

  private:
    Code code_;
};

}  // namespace corvane
