#pragma once
// The readiness check of one speech-to-text engine.
#include <string>

#include "core/settings/AppSettings.hpp"
#include "core/settings/TranscriptionProviderConfiguration.hpp"

namespace corvane {

struct TranscriptionDiagnosticResult {
    enum class Status { success, failure };
    Status status = Status::success;
    std::string message;

    bool operator==(const TranscriptionDiagnosticResult&) const = default;
};

// Handed to diagnostics; as with the runtime context, there is no file manager to carry.
struct TranscriptionDiagnosticsContext {};

class TranscriptionDiagnostics {
  public:
    virtual ~TranscriptionDiagnostics() = default;
    // Never throws.
    virtual TranscriptionDiagnosticResult diagnose(const TranscriptionProviderConfiguration& configuration,
                                                   const AppSettings& settings) = 0;
};

}  // namespace corvane
